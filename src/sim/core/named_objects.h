// Named kernel objects of the simulated machine, shared across processes as
// Windows shares them: an object exists while any handle to it is open (in
// any process), and creating a name that exists opens the existing object
// and says so (ERROR_ALREADY_EXISTS). Built on real POSIX objects: a lock
// file per name that every handle holds a shared lock on (so a process that
// dies lets go), POSIX shared memory for file mappings and a named
// semaphore for events. Errors are Win32 codes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orvo::sim {

// Objects of different namespaces never meet: tests give each process tree
// its own. The default is the environment variable ORVO_SIM_NAMESPACE, or
// "default"; a child process inherits it through the environment.
void set_object_namespace(std::string name);
std::string object_namespace();

// One open handle's hold on a named object. The end of the process closes
// the holds still open, as Windows closes a process's handles: the last
// one out removes the name's POSIX objects.
class NamedHold {
public:
    NamedHold() = default;
    ~NamedHold() { release(); }
    NamedHold(NamedHold&& other) noexcept;
    NamedHold& operator=(NamedHold&& other) noexcept;
    NamedHold(const NamedHold&) = delete;
    NamedHold& operator=(const NamedHold&) = delete;

    bool held() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    void release();

private:
    friend struct NamedAccess;
    int fd_ = -1;
    std::uint64_t id_ = 0;  // in the process's list of open holds
    std::string name_;
    std::string namespace_;  // the one it was made in
};

// Whether a named object of this name exists (some handle holds it).
bool named_object_exists(std::string_view name);

// What the current namespace has left on the system: its POSIX shared
// memory blocks and semaphores (as /dev/shm names) and its names' lock
// files. Empty once every handle is closed.
std::vector<std::string> object_namespace_leftovers();
// Removes what nobody holds in the current namespace (the blocks of a
// process that died holding them too), then the namespace's folder when
// nothing in it is held any more. For the end of a test.
void remove_object_namespace();

// A named mutex handle (CreateMutexW): `already_existed` when the name was
// held when it was made.
struct NamedMutex {
    NamedHold hold;
    bool already_existed = false;
};
Result<NamedMutex, std::uint32_t> create_named_mutex(std::string_view name);

// A named file mapping (CreateFileMappingW / OpenFileMappingW) and its view.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool already_existed() const { return already_existed_; }
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    void close();

private:
    friend struct NamedAccess;
    NamedHold hold_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool already_existed_ = false;
};

// Creates (zero-filled) or, when the name exists, opens the mapping at its
// existing size.
Result<SharedMemory, std::uint32_t> create_shared_memory(std::string_view name, std::size_t size);
// Opens an existing mapping; 2 (ERROR_FILE_NOT_FOUND) when there is none.
Result<SharedMemory, std::uint32_t> open_shared_memory(std::string_view name);

// A named auto-reset event (CreateEventW / OpenEventW / SetEvent / wait).
class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool already_existed() const { return already_existed_; }
    // Signals the event; one waiter (now or later) consumes the signal.
    Result<void, std::uint32_t> set();
    // Waits up to `timeout` (real time) for the signal; true when it came.
    bool wait_for(std::chrono::milliseconds timeout);
    void close();

private:
    friend struct NamedAccess;
    NamedHold hold_;
    void* semaphore_ = nullptr;
    bool already_existed_ = false;
};

Result<NamedEvent, std::uint32_t> create_named_event(std::string_view name);
// 2 (ERROR_FILE_NOT_FOUND) when no handle holds the name.
Result<NamedEvent, std::uint32_t> open_named_event(std::string_view name);

}  // namespace orvo::sim

/*
 * Builds named mutexes, shared memory and events in the manner of Win32 out of POSIX objects, with
 * a lock file per name that tells whether the name is in use. acquire tests that file under the
 * namespace's guard, prepares the object and keeps a shared lock. The descriptor goes into a
 * NamedHold and a table of the process. Releasing a hold takes it out of the table, and the last
 * holder removes the objects; the exit does the same for what is left. File locks vanish with
 * their process, so a dead holder doesn't keep a name in use.
 */
#include "sim/core/named_objects.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace orvo::sim {
namespace {

// Guards the namespace name below, which is empty until it is set or first asked for.
std::mutex g_namespace_mutex;
std::string g_namespace;

// Makes one plain file name out of an object name: "Global\My App" becomes "global_my_app". A
// slash turns into an underscore too, so a name can't add a folder level.
std::string sanitize(std::string_view text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '.')
            out += c;
        else if (u >= 'A' && u <= 'Z')
            out += static_cast<char>(u - 'A' + 'a');  // kernel object names ignore case
        else
            out += '_';
    }
    // The cut leaves room for the suffixes within the 255 bytes of a file name.
    return out.substr(0, 120);
}

std::uint32_t win32_from_errno(int err) {
    switch (err) {
        case ENOENT: return platform::win32::kFileNotFound;
        case EACCES:
        case EPERM: return platform::win32::kAccessDenied;
        case ENOMEM: return platform::win32::kNotEnoughMemory;
        case EINVAL: return platform::win32::kInvalidParameter;
        default: return 31;  // ERROR_GEN_FAILURE
    }
}

// The guard is one lock file for the whole namespace and the holder is one per name. Shared memory
// uses posix as it stands; an event adds ".ev".
struct Names {
    std::string dir, guard, holder, posix;
};

// For user 1000, namespace "Test" and name "Foo" this gives the folder /tmp/orvo-sim-1000/test,
// the holder foo.hold in it and the object /orvo-sim-1000-test-foo.
Names names_for(std::string_view object_ns, std::string_view name) {
    const std::string ns = sanitize(object_ns);
    const std::string uid = std::to_string(static_cast<unsigned long>(getuid()));
    Names n;
    n.dir = "/tmp/orvo-sim-" + uid;
    // The result is ignored because the folder usually exists; if it can't be made, opening the
    // guard in it fails later.
    mkdir(n.dir.c_str(), 0700);
    n.dir += "/" + ns;
    mkdir(n.dir.c_str(), 0700);
    n.guard = n.dir + "/.guard";
    n.holder = n.dir + "/" + sanitize(name) + ".hold";
    n.posix = "/orvo-sim-" + uid + "-" + ns + "-" + sanitize(name);
    return n;
}

Names names_for(std::string_view name) { return names_for(object_namespace(), name); }

// Holds the namespace's guard lock: every creation, opening and last close
// runs under it, so "is anyone holding this name" is answered atomically.
class Guard {
public:
    // The lock belongs to this one opening of the file, so it shuts out other threads as well as
    // other processes. For the same reason a second Guard on the same namespace in one thread
    // would wait for itself forever.
    explicit Guard(const std::string& path) {
        fd_ = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~Guard() {
        // Closing the descriptor also gives up the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Takes a hold on `name`. `init` runs under the guard with whether the name
// already existed; it may fail with a Win32 code, which drops the hold.
Result<int, std::uint32_t> acquire(const Names& n, bool create, bool& existed,
                                   const std::function<std::uint32_t(bool)>& init) {
    Guard guard(n.guard);
    if (!guard.ok()) return fail(win32_from_errno(errno));
    const int fd = ::open(n.holder.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return fail(win32_from_errno(errno));
    // An exclusive lock is refused while another descriptor holds a shared one, in this process
    // too. The refusal is the answer to whether the name exists.
    existed = flock(fd, LOCK_EX | LOCK_NB) != 0;
    // Opening must not create a name. The file was made by the open above or left by a dead
    // holder, so it goes away again.
    if (!existed && !create) {
        ::unlink(n.holder.c_str());
        ::close(fd);
        return fail(platform::win32::kFileNotFound);
    }
    // The object is prepared before the guard is released, so nobody else can find the name held
    // but its object unfinished. On failure the close gives up the lock as well.
    if (const std::uint32_t code = init(existed); code != 0) {
        ::close(fd);
        return fail(code);
    }
    // Other holders keep shared locks only, so this never blocks for long.
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    // The open descriptor is the hold itself: the name counts as in use until it is closed.
    return fd;
}

// Drops a hold; the last one out removes the name's POSIX objects.
void release_hold(int fd, const std::string& object_ns, const std::string& name,
                  const std::function<void(const Names&)>& cleanup) {
    // Built from the namespace stored with the hold, since the current one may have changed since
    // then.
    const Names n = names_for(object_ns, name);
    Guard guard(n.guard);
    ::close(fd);
    // Opened after the hold's own descriptor was closed, whose shared lock would otherwise refuse
    // the test below. There is no O_CREAT: a missing file means that nothing is left to remove.
    const int probe = ::open(n.holder.c_str(), O_RDWR | O_CLOEXEC);
    if (probe < 0) return;
    if (flock(probe, LOCK_EX | LOCK_NB) == 0) {
        // The objects go before the lock file, all under the guard, so a new holder can't meet a
        // half-removed name.
        if (cleanup) cleanup(n);
        ::unlink(n.holder.c_str());
    }
    ::close(probe);
}

// Tries both kinds, because a hold doesn't know which it belongs to; unlinking an object that
// isn't there just fails.
void remove_posix_objects(const Names& n) {
    shm_unlink(n.posix.c_str());
    sem_unlink((n.posix + ".ev").c_str());
}

// The holds this process has open. Never destroyed: a detached thread may
// close its handle while the process ends.
struct OpenHold {
    int fd = -1;
    std::string object_ns;
    std::string name;
};
struct OpenHolds {
    std::mutex mutex;
    std::map<std::uint64_t, OpenHold> holds;
    // Counts up without reuse, unlike descriptors, whose numbers come back after a close. An old
    // id therefore can't hit a newer hold.
    std::uint64_t next_id = 1;
};
OpenHolds& open_holds() {
    static OpenHolds* holds = new OpenHolds;
    return *holds;
}

std::uint64_t remember_hold(int fd, const std::string& object_ns, const std::string& name) {
    OpenHolds& open = open_holds();
    std::lock_guard lock(open.mutex);
    const std::uint64_t id = open.next_id++;
    open.holds.emplace(id, OpenHold{fd, object_ns, name});
    return id;
}

// False when the process's end has closed the hold already.
bool forget_hold(std::uint64_t id) {
    // Erasing under the lock decides who closes a hold: either its owner or the exit gets the
    // entry, not both.
    OpenHolds& open = open_holds();
    std::lock_guard lock(open.mutex);
    return open.holds.erase(id) == 1;
}

// A process that ends, by returning from main or by exit(), closes what it
// still holds: a handle left to a detached thread (a listener that never
// heard its signal) or never closed. Without it the names' semaphores and
// shared memory would stay in /dev/shm after every such process. It runs
// with the static objects' destructors, after the exit handlers that the
// process registered once it had started (a final report of the machine
// still sees what the process held).
struct CloseHoldsAtExit {
    ~CloseHoldsAtExit() {
        std::map<std::uint64_t, OpenHold> left;
        {
            OpenHolds& open = open_holds();
            std::lock_guard lock(open.mutex);
            // Emptied in one step and closed outside the lock. A thread that releases its handle
            // meanwhile finds no entry and leaves the descriptor alone.
            left.swap(open.holds);
        }
        for (const auto& [id, hold] : left) release_hold(hold.fd, hold.object_ns, hold.name, remove_posix_objects);
    }
};
const CloseHoldsAtExit g_close_holds_at_exit;

}  // namespace

// Gives the free functions here access to the fields of the handle classes, so that holds, data
// and semaphores are set in one place.
struct NamedAccess {
    static void set(NamedHold& hold, int fd, std::string name) {
        hold.fd_ = fd;
        hold.name_ = std::move(name);
        // Kept with the hold, so that the release finds the same files even after
        // set_object_namespace.
        hold.namespace_ = object_namespace();
        hold.id_ = remember_hold(fd, hold.namespace_, hold.name_);
    }
    static const std::string& object_ns(const NamedHold& hold) { return hold.namespace_; }
    static NamedHold& hold(SharedMemory& m) { return m.hold_; }
    static NamedHold& hold(NamedEvent& e) { return e.hold_; }
    static void set_memory(SharedMemory& m, std::uint8_t* data, std::size_t size, bool existed) {
        m.data_ = data;
        m.size_ = size;
        m.already_existed_ = existed;
    }
    static void set_event(NamedEvent& e, void* sem, bool existed) {
        e.semaphore_ = sem;
        e.already_existed_ = existed;
    }
};

void set_object_namespace(std::string name) {
    std::lock_guard lock(g_namespace_mutex);
    g_namespace = std::move(name);
}

std::string object_namespace() {
    std::lock_guard lock(g_namespace_mutex);
    // The environment is read on first use and the answer kept. Setting an empty name brings this
    // choice back; a variable that is unset or empty gives "default".
    if (g_namespace.empty()) {
        const char* env = std::getenv("ORVO_SIM_NAMESPACE");
        g_namespace = (env && *env) ? env : "default";
    }
    return g_namespace;
}

NamedHold::NamedHold(NamedHold&& other) noexcept
    : fd_(other.fd_), id_(other.id_), name_(std::move(other.name_)), namespace_(std::move(other.namespace_)) {
    // -1 marks a handle without a hold. The table entry keeps its id, which has moved along, so
    // nothing is registered again.
    other.fd_ = -1;
}

NamedHold& NamedHold::operator=(NamedHold&& other) noexcept {
    // Without this test a move onto itself would release the hold that it is meant to keep.
    if (this != &other) {
        release();
        fd_ = other.fd_;
        id_ = other.id_;
        name_ = std::move(other.name_);
        namespace_ = std::move(other.namespace_);
        other.fd_ = -1;
    }
    return *this;
}

void NamedHold::release() {
    if (fd_ < 0) return;
    const int fd = fd_;
    // Cleared first, so a second release does nothing.
    fd_ = -1;
    // The number may belong to another file by now, so closing it again would hit a stranger.
    if (!forget_hold(id_)) return;  // the process's end has closed it
    release_hold(fd, namespace_, name_, remove_posix_objects);
}

bool named_object_exists(std::string_view name) {
    const Names n = names_for(name);
    // This test takes the lock for a moment itself; without the guard an acquire at that time
    // would count it as a holder.
    Guard guard(n.guard);
    const int fd = ::open(n.holder.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

namespace {

// The namespace's POSIX objects live in /dev/shm on Linux: shared memory
// under its own name, semaphores as "sem." and the name.
constexpr const char* kShmFolder = "/dev/shm";

// Reads the whole folder before returning, so callers can delete entries while they go through the
// list. A missing folder gives an empty one.
std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// "/orvo-sim-<uid>-<namespace>-" without its slash: what every POSIX
// object of the namespace starts with.
std::string posix_prefix(const Names& any) {
    // The name asked for is "x", which has no dash, so the last dash ends the namespace even if
    // that contains dashes: "/orvo-sim-1000-a-b-x" gives "orvo-sim-1000-a-b-".
    const std::size_t end = any.posix.rfind('-');
    return any.posix.substr(1, end);
}

bool is_namespace_object(const std::string& entry, const std::string& prefix) {
    return entry.rfind(prefix, 0) == 0 || entry.rfind("sem." + prefix, 0) == 0;
}

}  // namespace

std::vector<std::string> object_namespace_leftovers() {
    // The name serves only to build the paths; no object called "x" is made.
    const Names n = names_for("x");
    const std::string prefix = posix_prefix(n);
    std::vector<std::string> left;
    for (const auto& entry : folder_entries(kShmFolder))
        if (is_namespace_object(entry, prefix)) left.push_back(std::string(kShmFolder) + "/" + entry);
    for (const auto& entry : folder_entries(n.dir))
        if (entry != ".guard") left.push_back(n.dir + "/" + entry);
    return left;
}

void remove_object_namespace() {
    const Names n = names_for("x");
    const std::string prefix = posix_prefix(n);
    // One live holder is enough to keep the guard file and the folder, which it needs for its own
    // release.
    bool held = false;
    {
        Guard guard(n.guard);
        if (!guard.ok()) return;
        for (const auto& entry : folder_entries(n.dir)) {
            const std::string suffix = ".hold";
            // Takes only files that end in ".hold" with something before it; the guard file is
            // passed over.
            if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string path = n.dir + "/" + entry;
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) continue;
            // Getting the lock proves that no one holds the name, so what lies behind it was left
            // by a dead process.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Turns the file name back into the object's: "foo.hold" loses 5 characters and
                // gives "/orvo-sim-1000-test-foo".
                const std::string posix = "/" + prefix + entry.substr(0, entry.size() - suffix.size());
                shm_unlink(posix.c_str());
                sem_unlink((posix + ".ev").c_str());
                ::unlink(path.c_str());
            } else {
                held = true;
            }
            ::close(fd);
        }
        // Comes after the whole loop, so the unused names are cleared even when another is held.
        if (held) return;
        // Nothing is held: blocks without a lock file are a dead holder's too.
        for (const auto& entry : folder_entries(kShmFolder)) {
            if (!is_namespace_object(entry, prefix)) continue;
            const std::string path = std::string(kShmFolder) + "/" + entry;
            ::unlink(path.c_str());
        }
        ::unlink(n.guard.c_str());
    }
    ::rmdir(n.dir.c_str());
}

Result<NamedMutex, std::uint32_t> create_named_mutex(std::string_view name) {
    const Names n = names_for(name);
    bool existed = false;
    // A mutex has no object behind it, so there is nothing to prepare: the hold alone makes the
    // name exist, and already_existed tells a second creator about the first.
    auto fd = acquire(n, true, existed, [](bool) { return 0u; });
    if (!fd) return fail(fd.error());
    NamedMutex mutex;
    NamedAccess::set(mutex.hold, *fd, std::string(name));
    mutex.already_existed = existed;
    return mutex;
}

// ---- shared memory ----

SharedMemory::~SharedMemory() { close(); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : hold_(std::move(other.hold_)), data_(other.data_), size_(other.size_),
      already_existed_(other.already_existed_) {
    // The source must forget the mapping, or both objects would unmap it.
    other.data_ = nullptr;
    other.size_ = 0;
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        close();
        hold_ = std::move(other.hold_);
        data_ = other.data_;
        size_ = other.size_;
        already_existed_ = other.already_existed_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void SharedMemory::close() {
    // Unmapped before the hold is released, so the name counts as in use as long as this process
    // can reach the memory.
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    hold_.release();
}

namespace {

// The first creator decides the size. If a block of 4096 bytes is held, a second creation asking
// for 8192 gets 4096 mapped and is told that it existed.
Result<SharedMemory, std::uint32_t> map_memory(std::string_view name, bool create, std::size_t size) {
    const Names n = names_for(name);
    std::uint8_t* data = nullptr;
    std::size_t mapped = 0;
    bool existed = false;
    auto fd = acquire(n, create, existed, [&](bool exists) -> std::uint32_t {
        // A name that is held but has no block, such as a mutex's, fails here with kFileNotFound,
        // because O_CREAT is left out for existing names.
        int shm = shm_open(n.posix.c_str(), exists ? O_RDWR : (O_RDWR | O_CREAT), 0600);
        if (shm < 0) return win32_from_errno(errno);
        if (!exists) {
            // A process that died holding the name may have left its block.
            if (ftruncate(shm, 0) != 0 || ftruncate(shm, static_cast<off_t>(size)) != 0) {
                // Saved first, since the close may overwrite errno.
                const int err = errno;
                ::close(shm);
                return win32_from_errno(err);
            }
            mapped = size;
        } else {
            struct stat st {};
            if (fstat(shm, &st) != 0) {
                const int err = errno;
                ::close(shm);
                return win32_from_errno(err);
            }
            mapped = static_cast<std::size_t>(st.st_size);
        }
        // mmap refuses a length of zero, so an empty block gives a null pointer and a size of 0.
        if (mapped > 0) {
            void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, shm, 0);
            if (p == MAP_FAILED) {
                const int err = errno;
                ::close(shm);
                return win32_from_errno(err);
            }
            data = static_cast<std::uint8_t*>(p);
        }
        ::close(shm);
        // The mapping stays valid after the descriptor is closed.
        return 0;
    });
    if (!fd) return fail(fd.error());
    SharedMemory memory;
    NamedAccess::set(NamedAccess::hold(memory), *fd, std::string(name));
    NamedAccess::set_memory(memory, data, mapped, existed);
    return memory;
}

}  // namespace

Result<SharedMemory, std::uint32_t> create_shared_memory(std::string_view name, std::size_t size) {
    // Refused before a hold is taken, so nothing needs undoing.
    if (size == 0) return fail(platform::win32::kInvalidParameter);
    return map_memory(name, true, size);
}

Result<SharedMemory, std::uint32_t> open_shared_memory(std::string_view name) {
    // The size is not used: a name that nobody holds fails in acquire before the block is touched.
    return map_memory(name, false, 0);
}

// ---- events ----

NamedEvent::~NamedEvent() { close(); }

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : hold_(std::move(other.hold_)), semaphore_(other.semaphore_),
      already_existed_(other.already_existed_) {
    other.semaphore_ = nullptr;
}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        close();
        hold_ = std::move(other.hold_);
        semaphore_ = other.semaphore_;
        already_existed_ = other.already_existed_;
        other.semaphore_ = nullptr;
    }
    return *this;
}

void NamedEvent::close() {
    // Closes this process's use of the semaphore; removing its name is left to the last release.
    if (semaphore_) sem_close(static_cast<sem_t*>(semaphore_));
    semaphore_ = nullptr;
    hold_.release();
}

Result<void, std::uint32_t> NamedEvent::set() {
    if (!semaphore_) return fail(platform::win32::kInvalidHandle);
    const Names n = names_for(NamedAccess::object_ns(hold_), hold_.name());
    Guard guard(n.guard);  // keeps the count at one: an event is set or not
    // Two sets in a row leave the count at 1, so they let one wait through and not two.
    int value = 0;
    sem_t* sem = static_cast<sem_t*>(semaphore_);
    if (sem_getvalue(sem, &value) != 0) return fail(win32_from_errno(errno));
    if (value == 0 && sem_post(sem) != 0) return fail(win32_from_errno(errno));
    return {};
}

// A successful wait takes the count back to zero, so one set lets one waiter go. False stands for
// a timeout, a closed event or another error.
bool NamedEvent::wait_for(std::chrono::milliseconds timeout) {
    if (!semaphore_) return false;
    timespec deadline{};
    // sem_timedwait wants a point in time on this clock and not a duration. A retry after a signal
    // keeps the same deadline, so interruptions don't lengthen the wait.
    clock_gettime(CLOCK_REALTIME, &deadline);
    // Nanoseconds must stay below one second, so the rest is carried: 1500 ms from 0.7 s past the
    // second gives 1.2 billion, which adds 1 + 1 seconds and leaves 200 million.
    const long long ns = deadline.tv_nsec + (timeout.count() % 1000) * 1'000'000LL;
    deadline.tv_sec += static_cast<time_t>(timeout.count() / 1000 + ns / 1'000'000'000LL);
    deadline.tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
    for (;;) {
        if (sem_timedwait(static_cast<sem_t*>(semaphore_), &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

namespace {

Result<NamedEvent, std::uint32_t> event_for(std::string_view name, bool create) {
    const Names n = names_for(name);
    sem_t* sem = nullptr;
    bool existed = false;
    auto fd = acquire(n, create, existed, [&](bool exists) -> std::uint32_t {
        // O_CREAT is given for opening as well; acquire has by then turned down an open of a name
        // that nobody holds. The starting count 0 means not set.
        sem = sem_open((n.posix + ".ev").c_str(), O_CREAT, 0600, 0);
        if (sem == SEM_FAILED) {
            sem = nullptr;
            return win32_from_errno(errno);
        }
        if (!exists) {
            // A dead process may have left the semaphore with a count. A new event starts unset,
            // so it is drained; with another holder present the count is kept, as it may be a set
            // still waiting to be seen.
            while (sem_trywait(sem) == 0) {
            }
        }
        return 0;
    });
    if (!fd) return fail(fd.error());
    NamedEvent event;
    NamedAccess::set(NamedAccess::hold(event), *fd, std::string(name));
    NamedAccess::set_event(event, sem, existed);
    return event;
}

}  // namespace

Result<NamedEvent, std::uint32_t> create_named_event(std::string_view name) {
    return event_for(name, true);
}

Result<NamedEvent, std::uint32_t> open_named_event(std::string_view name) {
    return event_for(name, false);
}

}  // namespace orvo::sim

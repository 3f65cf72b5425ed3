// The seam for files, environment and process: thin wrappers over the OS
// calls (CreateFileW, MoveFileExW, ReplaceFileW, FlushFileBuffers, ... on
// Windows; POSIX on host). Paths are UTF-8; UTF-16 only at the Win32 calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/fault.h"
#include "platform/os_error.h"

namespace orvo::platform {

template <class T>
using OsResult = Result<T, OsError>;

class File {
public:
    virtual ~File() = default;
    // Writes every byte (one WriteFile call unless the system writes less).
    virtual OsResult<void> write_all(std::string_view bytes) = 0;
    // FlushFileBuffers: the data reaches the disk.
    virtual OsResult<void> flush_to_disk() = 0;
    virtual OsResult<std::uint64_t> size() = 0;
};

// A file held for one holder alone; released when destroyed (and when the
// process ends, however it ends).
class FileLock {
public:
    virtual ~FileLock() = default;
};

// What a look at a file finds without reading it: its size, last-write
// and change times and identity (the volume and the file's number on it).
// The change time is the system's own (no program sets it back as it can
// the last-write time), so a write behind a restored last-write time shows. A file found
// as it was when last read holds the bytes read then.
struct FileLook {
    enum class Found : std::uint8_t {
        // The file system cannot tell, or the file was written so recently
        // that a write within the same tick of its clock would not show:
        // the file is read.
        unknown,
        absent,
        present,
    };
    Found found = Found::unknown;
    std::uint64_t size = 0;
    // Only compared: nanoseconds since 1970 on host, FILETIME on Windows.
    std::uint64_t last_write = 0;
    // The same units; 0 where the file system does not give it.
    std::uint64_t change_time = 0;
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;
    friend bool operator==(const FileLook&, const FileLook&) = default;
};
// True when both looks found the same file unchanged, or both no file;
// never when either could not tell.
bool same_file_look(const FileLook& a, const FileLook& b);
// A last write within this span before the look leaves it unknown: wider
// than any file system's clock tick (FAT's two seconds).
inline constexpr std::int64_t kFileLookSettleMs = 2000;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens for appending only, creating it if missing, never truncating;
    // shared for reading, writing and deleting.
    virtual OsResult<std::unique_ptr<File>> open_append(const std::string& path) = 0;
    // Creates a new file for writing; fails with an already-exists error
    // when the name is taken.
    virtual OsResult<std::unique_ptr<File>> create_new(const std::string& path) = 0;
    virtual OsResult<std::string> read_all(const std::string& path) = 0;
    // True when the file's attributes can be read.
    virtual bool exists(const std::string& path) = 0;
    virtual OsResult<void> create_directories(const std::string& path) = 0;
    virtual OsResult<void> remove_file(const std::string& path) = 0;
    // MoveFileExW with MOVEFILE_REPLACE_EXISTING (| MOVEFILE_WRITE_THROUGH).
    virtual OsResult<void> move_replace(const std::string& from, const std::string& to,
                                        bool write_through) = 0;
    // ReplaceFileW(target, replacement): the target must exist.
    virtual OsResult<void> replace_file(const std::string& target,
                                        const std::string& replacement) = 0;
    // The names of a folder's entries (FindFirstFileW/FindNextFileW),
    // without "." and "..".
    virtual OsResult<std::vector<std::string>> list_folder(const std::string& folder) = 0;
    // Opens `path`, creating it, for this holder alone (CreateFileW without
    // sharing; flock on host): while another holder, in this process or
    // another, has it, fails at once with kSharingViolation. The file
    // stays when released. By default the system's file system takes it.
    virtual OsResult<std::unique_ptr<FileLock>> try_lock(const std::string& path);
    // Whether another holder has the lock file `path` now (see try_lock),
    // looked at without creating or writing it, so that a watch of its
    // folder sees nothing; false when there is no such file. By default
    // the system's file system looks.
    virtual OsResult<bool> lock_taken(const std::string& path);
    // Fails with kSharingViolation while another program holds `path` open
    // so that a replace of it would be refused (on Windows, without delete
    // sharing); writes nothing. A missing file is no refusal. By default
    // the system's file system looks.
    virtual OsResult<void> check_replaceable(const std::string& path);
    // The file's size, last-write time and identity (stat on host;
    // GetFileInformationByHandle on a handle opened without access on
    // Windows), or absent; unknown unless a file system can tell.
    virtual FileLook look(const std::string& path);
};

class Environment {
public:
    virtual ~Environment() = default;
    // GetEnvironmentVariableW; nullopt when unset.
    virtual std::optional<std::string> get(const std::string& name) = 0;
};

FileSystem& default_file_system();
Environment& default_environment();

// The folder that holds the user's "ORVO" folder (the log and the
// configuration). On Windows %LOCALAPPDATA%. On host the same variable when
// it is set, else $XDG_DATA_HOME, else ~/.local/share, since a Linux user
// does not set LOCALAPPDATA. Empty values (on host relative ones too) count
// as unset; nullopt when none can be had.
std::optional<std::string> local_app_data_folder(Environment& environment);
// What else local_app_data_folder looked at when it found nothing, said
// after "LOCALAPPDATA is not available" in a message: nothing on Windows;
// on host ", and neither XDG_DATA_HOME nor HOME names an absolute folder".
std::string_view app_data_fallbacks_tried();
std::uint32_t current_process_id();
// Whether a process with this id runs.
bool process_exists(std::uint32_t process_id);

char path_separator();
// Joins with the platform's separator unless `base` already ends in one.
std::string join_path(std::string_view base, std::string_view name);
// The last component of a path ("" when the path ends in a separator).
std::string file_name_of(std::string_view path);
std::string parent_of(std::string_view path);

// A file system that passes every call to another one, except those the
// plan says must fail. Call names: "open_append", "create_new", "read_all",
// "exists", "create_directories", "remove_file", "move_replace",
// "replace_file", "list_folder", "try_lock", "lock_taken", "check_replaceable",
// "look" (a fault makes the
// look unknown), and for open files "write", "flush", "size".
class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
    FaultPlan& faults() { return faults_; }

    OsResult<std::unique_ptr<File>> open_append(const std::string& path) override;
    OsResult<std::unique_ptr<File>> create_new(const std::string& path) override;
    OsResult<std::string> read_all(const std::string& path) override;
    bool exists(const std::string& path) override;
    OsResult<void> create_directories(const std::string& path) override;
    OsResult<void> remove_file(const std::string& path) override;
    OsResult<void> move_replace(const std::string& from, const std::string& to,
                                bool write_through) override;
    OsResult<void> replace_file(const std::string& target,
                                const std::string& replacement) override;
    OsResult<std::vector<std::string>> list_folder(const std::string& folder) override;
    OsResult<std::unique_ptr<FileLock>> try_lock(const std::string& path) override;
    OsResult<bool> lock_taken(const std::string& path) override;
    OsResult<void> check_replaceable(const std::string& path) override;
    FileLook look(const std::string& path) override;

private:
    FileSystem& inner_;
    FaultPlan faults_;
};

// An environment with fixed values, for tests.
class FakeEnvironment final : public Environment {
public:
    void set(const std::string& name, std::optional<std::string> value);
    std::optional<std::string> get(const std::string& name) override;

private:
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> values_;
};

}  // namespace orvo::platform

// POSIX implementation of the file seam, for the host build. Errors carry
// the Win32 code that Windows would report for the same errno, so the code
// above the seam classifies them the same way in both builds.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/fs.h"

namespace orvo::platform {
namespace {

// The default value marks an errno without a counterpart; errno_error tests for it and never
// passes it on as a code.
std::uint32_t win32_code_from_errno(int err) {
    switch (err) {
        case ENOENT: return win32::kFileNotFound;
        case ENOTDIR: return win32::kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS: return win32::kAccessDenied;
        case EEXIST: return win32::kFileExists;
        case ENOSPC: return win32::kDiskFull;
        case EINVAL: return win32::kInvalidParameter;
        case EBADF: return win32::kInvalidHandle;
        default: return 0xFFFFFFFFu;
    }
}

// The code is a Win32 code where a mapping exists and the bare errno otherwise, so an unmapped one
// such as EIO gets kind `other` to keep its number from being classified as a Win32 error. The
// text names the errno in both cases.
OsError errno_error(int err) {
    OsError e;
    const std::uint32_t code = win32_code_from_errno(err);
    e.kind = code == 0xFFFFFFFFu ? ErrorKind::other : kind_from_win32(code);
    e.code = code == 0xFFFFFFFFu ? static_cast<std::uint32_t>(err) : code;
    e.text = std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
    return e;
}

// Owns the descriptor from construction on and closes it exactly once, in the destructor.
class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    OsResult<void> write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            // write may take fewer bytes than offered: if it accepts 4 of 10, the loop offers the
            // other 6. A signal that interrupts it before any byte is written only causes a retry.
            // On a later error, the bytes already accepted stay in the file.
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno_error(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }
    OsResult<void> flush_to_disk() override {
        if (::fsync(fd_) != 0) return fail(errno_error(errno));
        return {};
    }
    OsResult<std::uint64_t> size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return fail(errno_error(errno));
        return static_cast<std::uint64_t>(st.st_size);
    }

private:
    int fd_;
};

class PosixFileLock final : public FileLock {
public:
    explicit PosixFileLock(int fd) : fd_(fd) {}
    ~PosixFileLock() override { ::close(fd_); }  // closing releases the flock

private:
    int fd_;
};

class PosixFileSystem final : public FileSystem {
public:
    OsResult<std::unique_ptr<FileLock>> try_lock(const std::string& path) override {
        // O_CLOEXEC matters for the lock: a program started by this process would otherwise
        // inherit the descriptor and keep the lock held after the holder has closed it.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) return fail(errno_error(errno));
        // flock ties the lock to this particular open, so a second try_lock in the same process is
        // refused just like one from another process. LOCK_NB makes it fail at once where it would
        // otherwise wait.
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            // Saved because the close may overwrite errno.
            const int err = errno;
            ::close(fd);
            // Held elsewhere: the code Windows gives a file opened without sharing.
            if (err == EWOULDBLOCK) return fail(win32_error(win32::kSharingViolation));
            return fail(errno_error(err));
        }
        return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(fd));
    }
    OsResult<bool> lock_taken(const std::string& path) override {
        // Read only: its close is no write an inotify watch reports.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            // Without a lock file there can be no holder, so this counts as free and not as an
            // error.
            if (errno_error(errno).is_not_found()) return false;
            return fail(errno_error(errno));
        }
        // What try_lock cannot open (a folder in its place) is no free lock.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(win32_error(win32::kAccessDenied));
        }
        int got = 0;
        // Learns the state by trying to take the lock itself. Success means nobody held it, and
        // the close below gives it straight back.
        while ((got = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        // errno has a meaning only when flock failed, and it has to be read before the close.
        const int err = got != 0 ? errno : 0;
        ::close(fd);
        if (got == 0) return false;
        if (err == EWOULDBLOCK) return true;
        return fail(errno_error(err));
    }
    // A rename replaces a file however others hold it open.
    OsResult<void> check_replaceable(const std::string&) override { return {}; }
    OsResult<std::unique_ptr<File>> open_append(const std::string& path) override {
        // As for reading: a FIFO in the log's place must not hold start-up.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        // Opening a FIFO for writing without blocking gives ENXIO when nobody reads it. It is
        // reported with the same code only_regular uses for a FIFO that could be opened.
        if (fd < 0) return fail(errno == ENXIO ? win32_error(win32::kAccessDenied) : errno_error(errno));
        // only_regular has already closed the descriptor when it fails, so closing it here would
        // be a second close.
        if (auto regular = only_regular(fd); !regular) return fail(std::move(regular.error()));
        return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
    }
    OsResult<std::unique_ptr<File>> create_new(const std::string& path) override {
        // O_EXCL makes the check for the name and the creation one step, so of two callers racing
        // for it only one succeeds. The other gets EEXIST, mapped to kFileExists.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return fail(errno_error(errno));
        return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
    }
    OsResult<std::string> read_all(const std::string& path) override {
        // Without O_NONBLOCK the open of a FIFO waits for a writer; only a
        // regular file is read, the rest is refused as Windows refuses to
        // read a device or folder as a file.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return fail(errno_error(errno));
        if (auto regular = only_regular(fd); !regular) return fail(std::move(regular.error()));
        std::string out;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                ::close(fd);
                return fail(errno_error(err));
            }
            // Zero bytes mark the end of the file. The size is not asked beforehand, so a file
            // that grows during the read is followed to its end.
            if (n == 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    }
    bool exists(const std::string& path) override {
        struct stat st {};
        // stat follows symbolic links, so a link whose target is gone counts as missing.
        return ::stat(path.c_str(), &st) == 0;
    }
    FileLook look(const std::string& path) override {
        FileLook look;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // Only a missing file is reported as absent. After any other error the look stays
            // unknown, so that a file that could not be examined is not taken for a deleted one.
            if (errno_error(errno).is_not_found()) look.found = FileLook::Found::absent;
            return look;
        }
        // Only a regular file is read; the rest is refused by the read.
        if (!S_ISREG(st.st_mode)) return look;
        timespec now {};
        if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return look;
        const auto age_ms = [&](const timespec& t) {
            // The nanosecond part may be negative and then borrows from the seconds: from 3.9 s to
            // 5.1 s is 2 * 1000 - 800 = 1200 ms.
            return (static_cast<std::int64_t>(now.tv_sec) - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
        };
        // A last write in the future gives a negative age, which also ends here as unknown.
        if (age_ms(st.st_mtim) < kFileLookSettleMs) return look;
        const auto ns = [](const timespec& t) {
            return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
        };
        // Set only after all checks have passed, so each early return above leaves the look
        // unknown.
        look.found = FileLook::Found::present;
        look.size = static_cast<std::uint64_t>(st.st_size);
        look.last_write = ns(st.st_mtim);
        look.change_time = ns(st.st_ctim);
        look.volume = static_cast<std::uint64_t>(st.st_dev);
        look.file_id = static_cast<std::uint64_t>(st.st_ino);
        return look;
    }
    OsResult<void> create_directories(const std::string& path) override {
        std::string current;
        std::size_t pos = 0;
        // Creates one prefix after another. For "/a/b" the first prefix is empty and skipped, then
        // come "/a" and "/a/b"; after that pos is 5, past the size of 4, and the loop ends.
        while (pos <= path.size()) {
            std::size_t next = path.find('/', pos);
            if (next == std::string::npos) next = path.size();
            current = path.substr(0, next);
            // EEXIST also comes back when a plain file has the name, so the check after the loop
            // decides whether the full path really is a folder.
            if (!current.empty() && ::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST)
                return fail(errno_error(errno));
            pos = next + 1;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return fail(errno_error(errno));
        if (!S_ISDIR(st.st_mode)) return fail(errno_error(ENOTDIR));
        return {};
    }
    OsResult<void> remove_file(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return fail(errno_error(errno));
        return {};
    }
    OsResult<void> move_replace(const std::string& from, const std::string& to,
                                bool write_through) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno_error(errno));
        // The rename has already taken effect here, so the outcome of the sync is not reported; a
        // failure would wrongly suggest that the old file is still in place.
        if (write_through) sync_parent(to);
        return {};
    }
    OsResult<void> replace_file(const std::string& target,
                                const std::string& replacement) override {
        // ReplaceFileW needs an existing target.
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0) return fail(errno_error(errno));
        // The replaced file's permissions stay, as ReplaceFileW keeps the
        // target's ACL: a private 0600 file must not come back as 0644.
        if (::chmod(replacement.c_str(), st.st_mode & 07777) != 0) return fail(errno_error(errno));
        // Comes after the chmod, so the new content never appears under the target's name with
        // other permissions. Should the chmod fail, the target is still untouched.
        if (::rename(replacement.c_str(), target.c_str()) != 0) return fail(errno_error(errno));
        sync_parent(target);
        return {};
    }

    OsResult<std::vector<std::string>> list_folder(const std::string& folder) override {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return fail(errno_error(errno));
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error. Only errno tells them apart, and
        // readdir leaves it alone at the end, so it must be zero beforehand.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            // Copied because the entry's storage may be reused by the next readdir.
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        // Taken before closedir, which may change errno.
        const int err = errno;
        ::closedir(dir);
        if (err != 0) return fail(errno_error(err));
        return names;
    }

private:
    // Keeps a descriptor opened without blocking only when it is a regular
    // file, and makes it blocking again; otherwise closes it.
    static OsResult<void> only_regular(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            return fail(errno_error(err));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(win32_error(win32::kAccessDenied));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return {};
    }
    // A rename changes the folder and not the file, so it is the folder that must be synced for
    // the new name to survive a power loss. This is best effort: a folder that cannot be opened or
    // synced is passed over silently.
    static void sync_parent(const std::string& path) {
        std::string dir = parent_of(path);
        // A bare file name has no parent in its text and lies in the current folder.
        if (dir.empty()) dir = ".";
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
};

class PosixEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        // Copied, since a later change of the environment may invalidate the pointer. A variable
        // set to nothing gives an empty string and not nullopt; local_app_data_folder sorts those
        // out itself.
        return std::string(value);
    }
};

}  // namespace

// Built on first use and shared from then on. Its class overrides the lock calls and
// check_replaceable, whose base versions forward to this function.
FileSystem& default_file_system() {
    static PosixFileSystem fs;
    return fs;
}

Environment& default_environment() {
    static PosixEnvironment env;
    return env;
}

std::optional<std::string> local_app_data_folder(Environment& environment) {
    // LOCALAPPDATA is kept first so tests and scripts can root the folder
    // the same way in both builds.
    if (auto root = environment.get("LOCALAPPDATA"); root && !root->empty()) return root;
    // The XDG base-directory rules ignore a relative value.
    if (auto data = environment.get("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/') return data;
    // The last resort: a HOME of "/home/u" gives "/home/u/.local/share".
    if (auto home = environment.get("HOME"); home && !home->empty() && home->front() == '/')
        return join_path(join_path(*home, ".local"), "share");
    return std::nullopt;
}

std::string_view app_data_fallbacks_tried() { return ", and neither XDG_DATA_HOME nor HOME names an absolute folder"; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_exists(std::uint32_t process_id) {
    // kill treats 0 and negative ids as process groups. An id above the largest pid_t would turn
    // negative in the cast below, so both are refused first.
    if (process_id == 0 || process_id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
    // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists
    // but may not be signalled by this user, so it counts as running.
    return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

char path_separator() { return '/'; }

}  // namespace orvo::platform

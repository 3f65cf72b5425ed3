// Win32 implementation of the file seam.
#include <windows.h>

#include "common/text.h"
#include "platform/kernel_handle_win32.h"
#include "platform/fs.h"

namespace orvo::platform {
namespace {

// Converts UTF-8 to the UTF-16 that the W calls take. Code units are copied one for one, which
// works because wchar_t is 16 bits on Windows. Callers pass c_str() of the temporary, which lives
// until the end of the full expression and so outlasts the call.
std::wstring wide(const std::string& text) {
    const std::u16string w = utf8_to_utf16(text);
    return std::wstring(w.begin(), w.end());
}

// Call this directly after the failing call: the next Win32 call on the thread may overwrite the
// last error.
OsError last_os_error() { return win32_error(GetLastError()); }

// An open file that owns its handle. Where writes land is decided by how it was opened:
// open_append grants append access only, while create_new starts at the beginning of an empty
// file.
class Win32File final : public File {
public:
    explicit Win32File(HANDLE h) : handle_(h) {}
    OsResult<void> write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            // WriteFile takes a 32-bit count, so a larger view goes out in pieces of at most
            // 0x40000000 bytes (1 GiB). A view of 2.5 GiB takes at least three calls: 1, 1 and
            // 0.5.
            const DWORD chunk =
                bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
            // Pieces written before a failure stay in the file; nothing is rolled back.
            if (!WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr))
                return fail(last_os_error());
            // A write that succeeds with zero bytes would leave the view unchanged and the loop
            // endless, so it is reported as a write fault.
            if (written == 0) return fail(win32_error(win32::kWriteFault));
            // Advances by what was written, not by what was asked, so a partial write continues at
            // the right byte.
            bytes.remove_prefix(written);
        }
        return {};
    }
    OsResult<void> flush_to_disk() override {
        // A successful write_all only means the system took the bytes; this call makes it push its
        // buffers to the device.
        if (!FlushFileBuffers(handle_.get())) return fail(last_os_error());
        return {};
    }
    OsResult<std::uint64_t> size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_.get(), &size)) return fail(last_os_error());
        return static_cast<std::uint64_t>(size.QuadPart);
    }

private:
    KernelHandle handle_;
};

// The lock is the open handle itself, so it lasts as long as this object. Releasing it leaves the
// lock file on disk. The system also closes the handle when the process ends, so a crash leaves no
// stale lock.
class Win32FileLock final : public FileLock {
public:
    explicit Win32FileLock(HANDLE h) : h_(h) {}
    ~Win32FileLock() override { CloseHandle(h_); }

private:
    HANDLE h_;
};

class Win32FileSystem final : public FileSystem {
public:
    OsResult<std::unique_ptr<FileLock>> try_lock(const std::string& path) override {
        // No sharing: a second open, from any process, fails with
        // ERROR_SHARING_VIOLATION until this handle is closed.
        HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN, nullptr);
        // The handle decides, not the last error, which OPEN_ALWAYS sets even on success when the
        // file was there before. A held lock and a denied access both come back as
        // permission_denied; only the code tells them apart.
        if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
        return std::unique_ptr<FileLock>(std::make_unique<Win32FileLock>(h));
    }
    OsResult<bool> lock_taken(const std::string& path) override {
        // Read only and never created: nothing a watch of the folder reports.
        KernelHandle h(CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        // The open shares nothing, so it succeeds only when no one holds the lock. The probe
        // handle closes on return and the answer is true for that moment only; owning the lock
        // takes try_lock.
        if (h) return false;
        const OsError error = last_os_error();
        // Compares the code, since kind_from_win32 puts a sharing violation and a plain access
        // denial under the same kind. The denial must go out as an error, not as a taken lock.
        if (error.code == win32::kSharingViolation) return true;
        if (error.is_not_found()) return false;
        return fail(error);
    }
    OsResult<void> check_replaceable(const std::string& path) override {
        // Delete access is what a replace needs; every sharing is offered,
        // so only a handle that refuses delete sharing keeps it out.
        KernelHandle h(CreateFileW(wide(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h) return {};
        const OsError error = last_os_error();
        // A missing target has no handle in the way, so it counts as replaceable.
        if (error.is_not_found()) return {};
        return fail(error);
    }
    OsResult<std::unique_ptr<File>> open_append(const std::string& path) override {
        // Generic write without FILE_WRITE_DATA: every write lands at the end.
        const DWORD access = (FILE_GENERIC_WRITE & ~FILE_WRITE_DATA);
        // OPEN_ALWAYS keeps existing content and creates the file when it is absent. Sharing
        // delete lets others rename or remove the file while it is open here.
        HANDLE h = CreateFileW(wide(path).c_str(), access,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
        return std::unique_ptr<File>(std::make_unique<Win32File>(h));
    }
    OsResult<std::unique_ptr<File>> create_new(const std::string& path) override {
        // CREATE_NEW checks and creates in one step, so of two racing callers just one succeeds.
        // The other gets ERROR_FILE_EXISTS, which maps to already_exists.
        HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
        return std::unique_ptr<File>(std::make_unique<Win32File>(h));
    }
    OsResult<std::string> read_all(const std::string& path) override {
        HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
        std::string out;
        char buf[65536];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
                // The error is taken before CloseHandle, which could overwrite it.
                OsError e = last_os_error();
                CloseHandle(h);
                return fail(e);
            }
            // A successful read of zero bytes marks the end of the file. An empty file therefore
            // gives an empty string, not an error.
            if (n == 0) break;
            out.append(buf, n);
        }
        CloseHandle(h);
        return out;
    }
    // True for folders as well as files. Any failure to read the attributes, a denied access
    // included, gives false.
    bool exists(const std::string& path) override {
        return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    FileLook look(const std::string& path) override {
        FileLook look;
        // Attributes only: the look neither waits for nor keeps out a writer.
        KernelHandle h(CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h) {
            // Only a not-found error proves absence. After any other failure the look goes back
            // with its default state.
            if (last_os_error().is_not_found()) look.found = FileLook::Found::absent;
            return look;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        // Devices, pipes and folders are left undescribed. The order matters: info is filled by
        // the second test and read by the third.
        if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return look;
        const auto join = [](DWORD high, DWORD low) {
            // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1
            // and low 5 give 4294967301.
            return (static_cast<std::uint64_t>(high) << 32) | low;
        };
        const std::uint64_t written =
            join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
        // The change time where the file system gives it (0 otherwise: the
        // look then goes by the last-write time alone).
        FILE_BASIC_INFO basic{};
        const std::uint64_t changed =
            GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) && basic.ChangeTime.QuadPart > 0
                ? static_cast<std::uint64_t>(basic.ChangeTime.QuadPart)
                : 0;
        // A file written too recently is not described. Dividing by 10000 gives milliseconds: a
        // difference of 25,000,000 is 2500 ms, which is compared with kFileLookSettleMs. A last
        // write later than now is refused first, as the unsigned subtraction would wrap to a huge
        // age.
        FILETIME now_time{};
        GetSystemTimeAsFileTime(&now_time);
        const std::uint64_t now = join(now_time.dwHighDateTime, now_time.dwLowDateTime);
        // FILETIME counts 100 ns.
        if (now < written || (now - written) / 10000 < static_cast<std::uint64_t>(kFileLookSettleMs))
            return look;
        look.found = FileLook::Found::present;
        look.size = join(info.nFileSizeHigh, info.nFileSizeLow);
        look.last_write = written;
        look.change_time = changed;
        look.volume = info.dwVolumeSerialNumber;
        // With the volume serial this identifies the file rather than its path, so another file
        // moved onto the same path can be told apart.
        look.file_id = join(info.nFileIndexHigh, info.nFileIndexLow);
        return look;
    }
    // Creates each prefix in turn: for "C:\a\b" it skips "C:", then tries "C:\a" and "C:\a\b". A
    // trailing separator only repeats the last folder.
    OsResult<void> create_directories(const std::string& path) override {
        std::size_t pos = 0;
        // Skip a drive ("C:\") or UNC root; creating those fails harmlessly.
        while (pos <= path.size()) {
            std::size_t next = path.find_first_of("\\/", pos);
            if (next == std::string::npos) next = path.size();
            const std::string current = path.substr(0, next);
            if (!current.empty() && current.back() != ':' &&
                !CreateDirectoryW(wide(current).c_str(), nullptr)) {
                const DWORD err = GetLastError();
                if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) {
                    // A failure on a parent is passed over, since the parent may exist yet refuse
                    // creation; only the full path's failure is returned.
                    if (next >= path.size()) return fail(win32_error(err));
                }
            }
            pos = next + 1;
        }
        // Settles the errors ignored above: the path must now exist and be a folder. A plain file
        // of that name passes the loop as already existing and is caught here.
        const DWORD attrs = GetFileAttributesW(wide(path).c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) return fail(last_os_error());
        if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return fail(win32_error(ERROR_DIRECTORY));
        return {};
    }
    OsResult<void> remove_file(const std::string& path) override {
        if (!DeleteFileW(wide(path).c_str())) return fail(last_os_error());
        return {};
    }
    OsResult<void> move_replace(const std::string& from, const std::string& to,
                                bool write_through) override {
        DWORD flags = MOVEFILE_REPLACE_EXISTING;
        if (write_through) flags |= MOVEFILE_WRITE_THROUGH;
        // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a
        // copy and a delete.
        if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), flags)) return fail(last_os_error());
        return {};
    }
    OsResult<void> replace_file(const std::string& target,
                                const std::string& replacement) override {
        // Unlike move_replace, this needs an existing target, whose attributes and access list
        // carry over to the new content. No backup is kept.
        if (!ReplaceFileW(wide(target).c_str(), wide(replacement).c_str(), nullptr, 0, nullptr,
                          nullptr))
            return fail(last_os_error());
        return {};
    }
    OsResult<std::vector<std::string>> list_folder(const std::string& folder) override {
        WIN32_FIND_DATAW found{};
        HANDLE h = FindFirstFileW(wide(join_path(folder, "*")).c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
        std::vector<std::string> names;
        // FindFirstFileW has already delivered the first entry, so the body runs before the next
        // one is asked for.
        do {
            const std::wstring w(found.cFileName);
            std::string name = utf16_to_utf8(std::u16string(w.begin(), w.end()));
            if (name != "." && name != "..") names.push_back(std::move(name));
        } while (FindNextFileW(h, &found));
        // The loop ends the same way at the end of the folder and on an error; only this code
        // separates them. It is read before FindClose can change it.
        const DWORD err = GetLastError();
        FindClose(h);
        if (err != ERROR_NO_MORE_FILES) return fail(win32_error(err));
        return names;
    }
};

class Win32Environment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) override {
        const std::wstring wname = wide(name);
        // An empty variable also yields length 0, so an old ERROR_ENVVAR_NOT_FOUND left on the
        // thread would make it look unset.
        SetLastError(0);
        DWORD needed = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
        if (needed == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // The first call counts the terminator and the second does not: "abc" needs 4 and returns
        // 3, and the resize drops the extra character.
        std::wstring value(needed, L'\0');
        const DWORD len = GetEnvironmentVariableW(wname.c_str(), value.data(), needed);
        value.resize(len);
        return utf16_to_utf8(std::u16string(value.begin(), value.end()));
    }
};

}  // namespace

FileSystem& default_file_system() {
    // Built on the first call, thread-safe by the language rules, and shared by all callers.
    static Win32FileSystem fs;
    return fs;
}

Environment& default_environment() {
    static Win32Environment env;
    return env;
}

std::optional<std::string> local_app_data_folder(Environment& environment) {
    auto root = environment.get("LOCALAPPDATA");
    // An empty value is treated like an unset one, so callers never build paths from an empty
    // root.
    if (!root || root->empty()) return std::nullopt;
    return root;
}

// Empty because local_app_data_folder asks for a single variable and tries nothing after it.
std::string_view app_data_fallbacks_tried() { return {}; }

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

// Process ids are reused, so true means that some process has this id now, not that it is the one
// the caller once saw.
bool process_exists(std::uint32_t process_id) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
    DWORD code = 0;
    // A process object outlives its process while anyone holds a handle to it, so a successful
    // open is no proof; the exit code decides. A failed query counts as not running.
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

char path_separator() { return '\\'; }

}  // namespace orvo::platform

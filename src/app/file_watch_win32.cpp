// The folder watch on Windows: a change notification on the folder, one on
// its parent for the folder's return once it was deleted or moved away,
// and an event that ends the wait.
#include <windows.h>

#include <map>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/file_watch.h"
#include "common/text.h"
#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/thread_name.h"

namespace orvo::app {
namespace {

std::string call_error(std::string_view call) {
    return fmt::format("{} failed: {}", call, platform::win32_error(GetLastError()).text);
}

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

constexpr DWORD kFolderChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

// Which folder a name stands for: one deleted and made again is another.
struct FolderId {
    DWORD volume = 0, index_high = 0, index_low = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

// None when the folder is gone, also while its deletion waits for the
// last handle on it to close.
std::optional<FolderId> folder_id(const std::u16string& folder) {
    HANDLE h = CreateFileW(wide(folder), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
    return FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// A file's size and last write as the folder lists it.
using FileStamp = std::pair<ULONGLONG, ULONGLONG>;

// The folder's files by name, without its folders and the dot-named files
// of the saves (their lock, held open while they write, and temporaries).
std::map<std::u16string, FileStamp> listed_files(const std::u16string& folder) {
    std::map<std::u16string, FileStamp> files;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileExW(wide(folder + u"\\*"), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || found.cFileName[0] == L'.') continue;
        const auto joined = [](DWORD high, DWORD low) { return (static_cast<ULONGLONG>(high) << 32) | low; };
        files.emplace(std::u16string(reinterpret_cast<const char16_t*>(found.cFileName)),
                      FileStamp{joined(found.nFileSizeHigh, found.nFileSizeLow),
                                joined(found.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwLowDateTime)});
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return files;
}

// Whether the file can be opened with no writer on it and read to its end:
// a writer still holding it open (a copy, an editor's save in place)
// refuses the open, one holding a range locked refuses the read. A file
// gone or unreadable otherwise is for the reader to find.
bool readable_whole(const std::u16string& path) {
    HANDLE h = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
    bool whole = true;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
            whole = GetLastError() != ERROR_LOCK_VIOLATION;
            break;
        }
        if (got == 0) break;
    }
    CloseHandle(h);
    return whole;
}

class ChangeNotificationWatch final : public FolderWatch {
public:
    ChangeNotificationWatch(std::u16string folder, HANDLE parent, HANDLE stop, std::function<void()> changed)
        : folder_(std::move(folder)), parent_(parent), stop_(stop) {
        (void)rearm();
        try {
            thread_ = std::thread([this, changed = std::move(changed)] { run(changed); });
        } catch (...) {
            close_change();
            throw;
        }
    }
    ~ChangeNotificationWatch() override {
        SetEvent(stop_);
        thread_.join();
        close_change();
        FindCloseChangeNotification(parent_);
        CloseHandle(stop_);
    }
    // The first arming's error; 0 when the folder is watched.
    DWORD arm_error() const { return change_ != INVALID_HANDLE_VALUE ? 0 : arm_error_ ? arm_error_ : ERROR_PATH_NOT_FOUND; }

private:
    void run(const std::function<void()>& changed) noexcept {
        platform::set_current_thread_name("orvo-file-watch");
        for (;;) {
            const HANDLE handles[3] = {stop_, parent_, change_};
            const DWORD count = change_ != INVALID_HANDLE_VALUE ? 3 : 2;
            const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
            bool told = false;
            if (woke == WAIT_OBJECT_0 + 1) {
                if (!FindNextChangeNotification(parent_)) return;
                told = rearm();
            } else if (woke == WAIT_OBJECT_0 + 2) {
                told = true;
                if (folder_id(folder_) != armed_id_ || !FindNextChangeNotification(change_)) (void)rearm();
            } else {
                return;
            }
            if (!told) continue;
            if (!wait_until_whole()) return;
            try {
                changed();
            } catch (...) {
                // A failed look at the files is retried by the next change.
            }
        }
    }

    // Waits, up to kWholeFileWaitMs, until every file of the folder can be
    // read whole; false when the watch is to stop. A file that stayed held
    // open past the wait is not waited for again until it changes.
    bool wait_until_whole() {
        const ULONGLONG until = GetTickCount64() + kWholeFileWaitMs;
        for (;;) {
            std::map<std::u16string, FileStamp> held;
            bool waiting = false;
            for (const auto& [name, stamp] : listed_files(folder_)) {
                const auto was = held_open_.find(name);
                if (was != held_open_.end() && was->second == stamp) {
                    held.emplace(name, stamp);
                } else if (!readable_whole(folder_ + u"\\" + name)) {
                    held.emplace(name, stamp);
                    waiting = true;
                }
            }
            if (!waiting || GetTickCount64() >= until) {
                held_open_ = std::move(held);
                return true;
            }
            if (WaitForSingleObject(stop_, 10) != WAIT_TIMEOUT) return false;
        }
    }

    // Watches the folder the name stands for now; whether that is another
    // than before (gone, or made again: what a new folder holds counts as
    // a change). The old handle is closed first, so that a deletion
    // waiting for it completes and the name can be made again.
    bool rearm() {
        const std::optional<FolderId> now = folder_id(folder_);
        if (now && now == armed_id_ && change_ != INVALID_HANDLE_VALUE) return false;
        const bool had = change_ != INVALID_HANDLE_VALUE;
        close_change();
        if (!now) return had;
        change_ = FindFirstChangeNotificationW(wide(folder_), FALSE, kFolderChanges);
        if (change_ == INVALID_HANDLE_VALUE) {
            arm_error_ = GetLastError();
            return had;
        }
        armed_id_ = now;
        return true;
    }
    void close_change() {
        if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
        change_ = INVALID_HANDLE_VALUE;
        armed_id_.reset();
    }

    std::u16string folder_;
    HANDLE parent_;
    HANDLE stop_;
    HANDLE change_ = INVALID_HANDLE_VALUE;
    std::optional<FolderId> armed_id_;
    DWORD arm_error_ = 0;
    // Files still held open by a writer when a wait for them ended.
    std::map<std::u16string, FileStamp> held_open_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::string& folder,
                                                                std::function<void()> changed) {
    (void)platform::default_file_system().create_directories(folder);
    const std::u16string name = utf8_to_utf16(folder);
    // The parent's folder names: the folder's deletion and its return.
    const std::string parent = platform::parent_of(folder);
    HANDLE parent_change = FindFirstChangeNotificationW(wide(utf8_to_utf16(parent.empty() ? "." : parent)), FALSE,
                                                        FILE_NOTIFY_CHANGE_DIR_NAME);
    if (parent_change == INVALID_HANDLE_VALUE) return fail(call_error("FindFirstChangeNotificationW(parent)"));
    if (!folder_id(name)) {
        std::string error = call_error("CreateFileW(file watch folder)");
        FindCloseChangeNotification(parent_change);
        return fail(std::move(error));
    }
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr) {
        std::string error = call_error("CreateEventW(file watch)");
        FindCloseChangeNotification(parent_change);
        return fail(std::move(error));
    }
    try {
        auto watch = std::make_unique<ChangeNotificationWatch>(name, parent_change, stop, std::move(changed));
        if (const DWORD error = watch->arm_error())
            return fail(fmt::format("FindFirstChangeNotificationW failed: {}", platform::win32_error(error).text));
        return std::unique_ptr<FolderWatch>(std::move(watch));
    } catch (const std::exception& e) {
        // Not made: the handles are still this function's.
        FindCloseChangeNotification(parent_change);
        CloseHandle(stop);
        return fail(fmt::format("failed to start the file watch: {}", e.what()));
    }
}

}  // namespace orvo::app

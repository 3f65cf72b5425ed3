// The folder watch on Windows: a change notification on the folder and an
// event that ends the wait.
#include <windows.h>

#include <thread>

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

class ChangeNotificationWatch final : public FolderWatch {
public:
    ChangeNotificationWatch(HANDLE change, HANDLE stop, std::function<void()> changed) : change_(change), stop_(stop) {
        thread_ = std::thread([this, changed = std::move(changed)] { run(changed); });
    }
    ~ChangeNotificationWatch() override {
        SetEvent(stop_);
        thread_.join();
        FindCloseChangeNotification(change_);
        CloseHandle(stop_);
    }

private:
    void run(const std::function<void()>& changed) noexcept {
        platform::set_current_thread_name("orvo-file-watch");
        const HANDLE handles[2] = {stop_, change_};
        for (;;) {
            const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0 + 1) return;
            try {
                changed();
            } catch (...) {
                // A failed look at the files is retried by the next change.
            }
            if (!FindNextChangeNotification(change_)) return;
        }
    }

    HANDLE change_;
    HANDLE stop_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::string& folder,
                                                                std::function<void()> changed) {
    (void)platform::default_file_system().create_directories(folder);
    const std::u16string name = utf8_to_utf16(folder);
    HANDLE change = FindFirstChangeNotificationW(
        reinterpret_cast<const wchar_t*>(name.c_str()), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    if (change == INVALID_HANDLE_VALUE) return fail(call_error("FindFirstChangeNotificationW"));
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr) {
        std::string error = call_error("CreateEventW(file watch)");
        FindCloseChangeNotification(change);
        return fail(std::move(error));
    }
    try {
        return std::unique_ptr<FolderWatch>(std::make_unique<ChangeNotificationWatch>(change, stop, std::move(changed)));
    } catch (const std::exception& e) {
        FindCloseChangeNotification(change);
        CloseHandle(stop);
        return fail(fmt::format("failed to start the file watch: {}", e.what()));
    }
}

}  // namespace orvo::app

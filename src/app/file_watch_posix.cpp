// The folder watch on host: inotify, and a pipe that ends the wait.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "app/file_watch.h"
#include "platform/fs.h"
#include "platform/thread_name.h"

namespace orvo::app {
namespace {

std::string errno_text(std::string_view call) { return fmt::format("{} failed: {}", call, std::strerror(errno)); }

class InotifyWatch final : public FolderWatch {
public:
    InotifyWatch(int notify, int stop_read, int stop_write, std::function<void()> changed)
        : notify_(notify), stop_read_(stop_read), stop_write_(stop_write) {
        thread_ = std::thread([this, changed = std::move(changed)] { run(changed); });
    }
    ~InotifyWatch() override {
        const char byte = 0;
        while (::write(stop_write_, &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::close(notify_);
        ::close(stop_read_);
        ::close(stop_write_);
    }

private:
    void run(const std::function<void()>& changed) noexcept {
        platform::set_current_thread_name("orvo-file-watch");
        for (;;) {
            pollfd fds[2] = {{notify_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents == 0) continue;
            alignas(inotify_event) char buffer[4096];
            while (::read(notify_, buffer, sizeof buffer) > 0) {
            }
            try {
                changed();
            } catch (...) {
                // A failed look at the files is retried by the next change.
            }
        }
    }

    int notify_, stop_read_, stop_write_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::string& folder,
                                                                std::function<void()> changed) {
    (void)platform::default_file_system().create_directories(folder);
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0) return fail(errno_text("inotify_init1"));
    constexpr std::uint32_t kChanges =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF;
    if (::inotify_add_watch(notify, folder.c_str(), kChanges) < 0) {
        std::string error = errno_text("inotify_add_watch");
        ::close(notify);
        return fail(std::move(error));
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        std::string error = errno_text("pipe2");
        ::close(notify);
        return fail(std::move(error));
    }
    try {
        return std::unique_ptr<FolderWatch>(std::make_unique<InotifyWatch>(notify, stop[0], stop[1], std::move(changed)));
    } catch (const std::exception& e) {
        ::close(notify);
        ::close(stop[0]);
        ::close(stop[1]);
        return fail(fmt::format("failed to start the file watch: {}", e.what()));
    }
}

}  // namespace orvo::app

// The folder watch on host: inotify on the folder and on its parent (for
// the folder's return once it was deleted or moved away), and a pipe that
// ends the wait.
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

// A file is told once it is whole: when its writer closes it or it is
// renamed in, never when it is made (it is empty then) or while it is
// written.
constexpr std::uint32_t kFolderChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// In the parent only the folder's own name matters: made, moved in, gone.
constexpr std::uint32_t kParentChanges = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;

class InotifyWatch final : public FolderWatch {
public:
    InotifyWatch(int notify, int folder_wd, int parent_wd, std::string folder, int stop_read, int stop_write,
                 std::function<void()> changed)
        : notify_(notify),
          folder_wd_(folder_wd),
          parent_wd_(parent_wd),
          folder_(std::move(folder)),
          name_(platform::file_name_of(folder_)),
          stop_read_(stop_read),
          stop_write_(stop_write) {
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
            if (!take_events()) continue;
            try {
                changed();
            } catch (...) {
                // A failed look at the files is retried by the next change.
            }
        }
    }

    // Reads the pending events; whether the folder's content may have
    // changed. The folder deleted, moved away or made again is watched
    // anew: what a new folder holds counts as a change, since files may
    // have been written there before its watch was set.
    bool take_events() {
        bool changed = false;
        bool rearm = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(notify_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    changed = rearm = true;
                } else if (event->wd == folder_wd_) {
                    changed = true;
                    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) rearm = true;
                } else if (event->wd == parent_wd_ && event->len > 0 && name_ == event->name) {
                    changed = rearm = true;
                }
            }
        }
        if (rearm) arm_folder();
        return changed;
    }

    void arm_folder() {
        // A folder moved away keeps its watch: it is no longer ours.
        if (folder_wd_ >= 0) ::inotify_rm_watch(notify_, folder_wd_);
        folder_wd_ = ::inotify_add_watch(notify_, folder_.c_str(), kFolderChanges);
    }

    int notify_;
    int folder_wd_;
    int parent_wd_;
    std::string folder_;
    std::string name_;
    int stop_read_, stop_write_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::string& folder,
                                                                std::function<void()> changed) {
    (void)platform::default_file_system().create_directories(folder);
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0) return fail(errno_text("inotify_init1"));
    const auto close_with = [&](std::string error) {
        ::close(notify);
        return fail(std::move(error));
    };
    // The parent first, so that the folder's return is seen however soon it comes.
    const std::string named_parent = platform::parent_of(folder);
    const std::string parent = named_parent.empty() ? std::string(1, '.') : named_parent;
    const int parent_wd = ::inotify_add_watch(notify, parent.c_str(), kParentChanges);
    if (parent_wd < 0) return close_with(errno_text("inotify_add_watch(parent)"));
    const int folder_wd = ::inotify_add_watch(notify, folder.c_str(), kFolderChanges);
    if (folder_wd < 0) return close_with(errno_text("inotify_add_watch"));
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) return close_with(errno_text("pipe2"));
    try {
        return std::unique_ptr<FolderWatch>(
            std::make_unique<InotifyWatch>(notify, folder_wd, parent_wd, folder, stop[0], stop[1], std::move(changed)));
    } catch (const std::exception& e) {
        ::close(stop[0]);
        ::close(stop[1]);
        return close_with(fmt::format("failed to start the file watch: {}", e.what()));
    }
}

}  // namespace orvo::app

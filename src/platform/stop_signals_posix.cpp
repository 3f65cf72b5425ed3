/*
 * A stop signal passes from the handler through a pipe to a detached watcher thread, which calls
 * the newest live route. The watcher is started once and kept between routes, while the handlers
 * are installed with the first live route and the earlier actions put back with the last. g_mutex
 * guards the route list and the saved actions.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_name.h"

namespace orvo::platform {
namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int g_signal_pipe[2] = {-1, -1};
std::once_flag g_watcher_once;
std::mutex g_mutex;
// The live routes, oldest first; the newest is called.
std::vector<std::shared_ptr<const std::function<void()>>> g_routes;
struct sigaction g_previous[sizeof kStopSignals / sizeof kStopSignals[0]];

// Runs in signal context, where locking or allocating could deadlock, so it only writes a byte.
// errno is put back because the interrupted code may be about to read it.
void on_stop_signal(int) {
    const int saved = errno;
    const char byte = 1;
    if (g_signal_pipe[1] >= 0) {
        [[maybe_unused]] const auto n = ::write(g_signal_pipe[1], &byte, 1);
    }
    errno = saved;
}

void start_watcher() {
    if (::pipe(g_signal_pipe) != 0) return;
    ::fcntl(g_signal_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signal_pipe[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread([] {
        set_current_thread_name("orvo-signals");
        char byte = 0;
        for (;;) {
            const ssize_t n = ::read(g_signal_pipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            // The copy keeps the function alive if its route is destroyed meanwhile, and the lock
            // is released before the call so that the function may itself create or destroy a
            // route.
            std::shared_ptr<const std::function<void()>> target;
            {
                std::lock_guard lock(g_mutex);
                if (!g_routes.empty()) target = g_routes.back();
            }
            try {
                if (target && *target) (*target)();
            } catch (...) {
                // a failed call leaves the signal unanswered, as without a route
            }
        }
    }).detach();
}

}  // namespace

StopSignalRoute::StopSignalRoute(std::function<void()> on_signal)
    : target_(std::make_shared<const std::function<void()>>(std::move(on_signal))) {
    std::call_once(g_watcher_once, start_watcher);
    std::lock_guard lock(g_mutex);
    g_routes.push_back(target_);
    // With a second route the current action is already on_stop_signal; saving it again would lose
    // the action to restore.
    if (g_routes.size() > 1) return;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], nullptr, &g_previous[i]);
        // A signal the process was started to ignore stays ignored.
        if (g_previous[i].sa_handler == SIG_IGN) continue;
        ::sigaction(kStopSignals[i], &action, nullptr);
    }
}

StopSignalRoute::~StopSignalRoute() {
    std::lock_guard lock(g_mutex);
    // Matches by pointer, so routes may end in any order: with A then B live, ending A leaves B
    // called.
    std::erase(g_routes, target_);
    if (!g_routes.empty()) return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace orvo::platform

// Host console: POSIX descriptors and signals.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "cli/console.h"

namespace orvo::cli {
namespace {

std::mutex g_output_mutex;

void write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

class PosixConsole final : public Console {
public:
    void out_line(std::string_view line) override { write_line(STDOUT_FILENO, line); }
    void err_line(std::string_view line) override { write_line(STDERR_FILENO, line); }
    void err_text(std::string_view text) override {
        std::lock_guard lock(g_output_mutex);
        write_fd(STDERR_FILENO, text);
    }
    Result<void, platform::OsError> read_line() override {
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n == 0) return {};
            if (n < 0) {
                if (errno == EINTR) continue;
                const int code = errno;
                return fail(platform::OsError{platform::ErrorKind::other, static_cast<std::uint32_t>(code),
                                              fmt_errno(code)});
            }
            if (c == '\n') return {};
        }
    }

private:
    static std::string fmt_errno(int code) {
        return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
    }
    static void write_line(int fd, std::string_view line) {
        std::string whole;
        whole.reserve(line.size() + 1);
        whole.append(line);
        whole.push_back('\n');
        std::lock_guard lock(g_output_mutex);
        write_fd(fd, whole);
    }
};

// The signal handler only writes to a pipe; a watcher thread turns that
// into a stop request.
int g_signal_pipe[2] = {-1, -1};
std::mutex g_signal_mutex;
std::shared_ptr<StopSignal> g_signal_target;
std::once_flag g_watcher_once;

void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    if (g_signal_pipe[1] >= 0) {
        [[maybe_unused]] const auto n = ::write(g_signal_pipe[1], &byte, 1);
    }
    errno = saved;
}

void start_watcher() {
    if (::pipe(g_signal_pipe) != 0) return;
    ::fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread([] {
        char byte = 0;
        for (;;) {
            const ssize_t n = ::read(g_signal_pipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            std::shared_ptr<StopSignal> target;
            {
                std::lock_guard lock(g_signal_mutex);
                target = g_signal_target;
            }
            if (target) target->request(StopCause::console_event);
        }
    }).detach();
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

Console& default_console() {
    static PosixConsole console;
    return console;
}

std::vector<std::string> process_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

ConsoleStopGuard::ConsoleStopGuard(std::shared_ptr<StopSignal> signal) : signal_(std::move(signal)) {
    std::call_once(g_watcher_once, start_watcher);
    {
        std::lock_guard lock(g_signal_mutex);
        g_signal_target = signal_;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int s : kStopSignals) ::sigaction(s, &action, nullptr);
}

ConsoleStopGuard::~ConsoleStopGuard() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int s : kStopSignals) ::sigaction(s, &action, nullptr);
    std::lock_guard lock(g_signal_mutex);
    g_signal_target.reset();
}

}  // namespace orvo::cli

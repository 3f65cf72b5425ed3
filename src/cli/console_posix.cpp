// Host console: POSIX descriptors and signals.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/console.h"
#include "platform/stop_signals.h"

namespace orvo::cli {
namespace {

// One lock for both streams, since standard output and standard error often share a terminal.
std::mutex g_output_mutex;

// The system may accept only part of the text: if 4 of 10 bytes are written, the loop goes on with
// the other 6. An interrupted call is repeated; any other error drops the rest silently. Callers
// hold g_output_mutex.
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
    // Reads single bytes so that nothing after the line feed is consumed. The line's content is
    // discarded, and input that ends without a line feed succeeds too.
    Result<void, platform::OsError> read_line() override {
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n == 0) return {};
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved first, because later library calls may change errno.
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
    // Joins line and line feed before taking the lock, so the lock covers only the writing.
    static void write_line(int fd, std::string_view line) {
        std::string whole;
        whole.reserve(line.size() + 1);
        whole.append(line);
        whole.push_back('\n');
        std::lock_guard lock(g_output_mutex);
        write_fd(fd, whole);
    }
};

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

// The route copies the member signal_, which is declared and so set before route_; the parameter
// has already been moved from.
ConsoleStopGuard::ConsoleStopGuard(std::shared_ptr<StopSignal> signal)
    : signal_(std::move(signal)),
      route_(std::make_shared<platform::StopSignalRoute>(
          [target = signal_] { target->request(StopCause::console_event); })) {}

ConsoleStopGuard::~ConsoleStopGuard() = default;

}  // namespace orvo::cli

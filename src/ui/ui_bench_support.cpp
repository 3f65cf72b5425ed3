#include "ui/ui_bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sim/core/named_objects.h"

extern char** environ;

namespace orvo::ui::bench {
namespace {

std::string unique_name() {
    static std::atomic<int> counter{0};
    return "ui-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

Session::Session() {
    const std::string name = unique_name();
    root_ = (std::filesystem::temp_directory_path() / ("orvo-" + name)).string();
    std::filesystem::create_directories(root_ + "/appdata");
    std::filesystem::create_directories(root_ + "/runtime");
    std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    env_ = {
        {"LOCALAPPDATA", root_ + "/appdata"},
        {"XDG_RUNTIME_DIR", root_ + "/runtime"},
        {"ORVO_SIM_NAMESPACE", name},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QT_LOGGING_RULES", kFrameLoggingRule},
    };
    // The session's named objects are this process's too, so they can be
    // removed at the end.
    sim::set_object_namespace(name);
}

Session::~Session() {
    // A program's threads may hold its objects for a moment after it ended.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!sim::object_namespace_leftovers().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim::remove_object_namespace();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void Session::apply_here() const {
    for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
}

Program::Program(const std::string& path, const std::vector<std::string>& args, const Session& session) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!session.env().count(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : session.env()) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{path};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int err[2];
    if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err[1], 2);
        ::close(null);
        ::close(err[0]);
        ::close(err[1]);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(err[1]);
    err_fd_ = err[0];
}

Program::~Program() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) ::close(err_fd_);
}

bool Program::pump(int timeout_ms) {
    if (err_fd_ < 0) return false;
    pollfd fd{err_fd_, POLLIN, 0};
    const int r = ::poll(&fd, 1, timeout_ms);
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    char buf[4096];
    const ssize_t got = ::read(err_fd_, buf, sizeof buf);
    if (got > 0) {
        err_.append(buf, static_cast<std::size_t>(got));
        return true;
    }
    ::close(err_fd_);
    err_fd_ = -1;
    return false;
}

std::optional<Clock::time_point> Program::wait_for_error_line(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (const auto at = err_.find(text, searched_); at != std::string::npos) {
            searched_ = at + text.size();
            return Clock::now();
        }
        // The text may arrive split over two reads.
        searched_ = err_.size() >= text.size() ? std::max(searched_, err_.size() - text.size() + 1) : searched_;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (!pump(static_cast<int>(left.count()))) {
            if (err_.find(text, searched_) != std::string::npos) continue;
            return std::nullopt;
        }
    }
}

int Program::count_error_lines(std::string_view text, std::chrono::milliseconds duration) {
    const std::size_t from = err_.size();
    const auto deadline = Clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !pump(static_cast<int>(left.count()))) break;
    }
    int n = 0;
    for (auto at = err_.find(text, from); at != std::string::npos; at = err_.find(text, at + text.size())) ++n;
    searched_ = err_.size();
    return n;
}

int Program::wait() {
    while (pump(-1)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_program(const std::string& path, const std::vector<std::string>& args, const Session& session) {
    return Program(path, args, session).wait();
}

double process_cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name is in parentheses and may hold spaces: fields count
    // from the last ')'. utime and stime are fields 14 and 15.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    return -1;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void time_cold_starts(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
                      std::string_view marker, const std::string& console) {
    using namespace std::chrono_literals;
    std::vector<double> times;
    for (auto _ : state) {
        Session session;
        Program started(program, args, session);
        const auto seen = started.wait_for_error_line(marker, 60s);
        if (!seen) {
            state.SkipWithError(("never came to \"" + std::string(marker) + "\": " + started.error_output()).c_str());
            break;
        }
        times.push_back(milliseconds(*seen - started.started()));
        state.SetIterationTime(times.back() / 1000.0);
        const int shutdown = run_program(console, {"shutdown"}, session);
        if (shutdown != 0 || started.wait() != 0) {
            state.SkipWithError(("did not end cleanly on `orvo shutdown`: " + started.error_output()).c_str());
            break;
        }
    }
    state.counters["median_ms"] = median(times);
}

void report_idle(benchmark::State& state, double cpu_ms, double idle_ms, int frames_drawn) {
    state.SetIterationTime(idle_ms / 1000.0);
    state.counters["cpu_ms"] = cpu_ms;
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu_ms / idle_ms;
    state.counters["frames_drawn"] = frames_drawn;
}

}  // namespace orvo::ui::bench

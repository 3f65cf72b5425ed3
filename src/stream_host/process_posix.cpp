// The host side of the seam: posix_spawn with only the three standard
// descriptors left open in the child, and poll over both pipes. Each child
// leads a process group of its own, so what it starts can be ended with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "stream_host/process.h"

extern char** environ;

namespace orvo::stream_host {
namespace {

OsError errno_os_error(int err) {
    switch (err) {
        case ENOENT: return platform::win32_error(platform::win32::kFileNotFound);
        case ENOTDIR: return platform::win32_error(platform::win32::kPathNotFound);
        case EACCES:
        case EPERM: return platform::win32_error(platform::win32::kAccessDenied);
        case ENOMEM: return platform::win32_error(platform::win32::kNotEnoughMemory);
        default: {
            OsError e;
            e.code = static_cast<std::uint32_t>(err);
            e.text = std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
            return e;
        }
    }
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int* out() { return &fd_; }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

int make_pipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    *pipe.read_end.out() = fds[0];
    *pipe.write_end.out() = fds[1];
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return 0;
}

// Reads what is there; false once the writer side is closed.
bool drain(int fd, std::string& into) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

std::int32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The process groups of the calls under way. A group leaves the list before
// its leader is reaped, while the id still names it and nothing else.
struct RunningGroups {
    std::mutex mutex;
    std::vector<pid_t> groups;
    bool ended = false;
};
// Never destroyed: the exit ends the groups after static objects may be gone.
RunningGroups& running_groups() {
    static auto* groups = new RunningGroups();
    return *groups;
}

void let_go(pid_t group) {
    auto& running = running_groups();
    std::lock_guard lock(running.mutex);
    running.groups.erase(std::remove(running.groups.begin(), running.groups.end(), group), running.groups.end());
}

// True once the child has ended; it is then let go and reaped.
bool child_ended(pid_t pid, int& status, bool block) {
    siginfo_t info{};
    int rc;
    while ((rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG))) < 0 &&
           errno == EINTR) {
    }
    if (rc == 0 && info.si_pid != pid) return false;  // still running
    let_go(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        // A group of its own, led by the child.
        ::posix_spawnattr_setpgroup(&attributes_, 0);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

OsResult<ChildOutput> run_child_process(const ChildCommand& command,
                                        std::chrono::milliseconds drain_after_exit) {
    Pipe out_pipe, err_pipe;
    if (const int err = make_pipe(out_pipe)) return fail(errno_os_error(err));
    if (const int err = make_pipe(err_pipe)) return fail(errno_os_error(err));

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe.write_end.get(), 1);
    ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe.write_end.get(), 2);
    // Nothing else of ours reaches the child, close-on-exec or not.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    pid_t pid = 0;
    int spawn_error = 0;
    {
        // Started and listed in one step: an exit that ends the running
        // groups sees this one, or it starts none.
        auto& running = running_groups();
        std::lock_guard lock(running.mutex);
        if (running.ended) {
            spawn_error = ECANCELED;
        } else {
            spawn_error = ::posix_spawn(&pid, command.program.c_str(), actions.get(), attributes.get(),
                                        argv.data(), environ);
            if (spawn_error == 0) running.groups.push_back(pid);
        }
    }
    out_pipe.write_end.reset();
    err_pipe.write_end.reset();
    if (spawn_error != 0) return fail(errno_os_error(spawn_error));

    ChildOutput result;
    bool out_open = true, err_open = true, exited = false;
    int status = 0;
    using clock = std::chrono::steady_clock;
    clock::time_point deadline{};
    for (;;) {
        if (!exited && child_ended(pid, status, false)) {
            exited = true;
            deadline = clock::now() + drain_after_exit;
        }
        if (!out_open && !err_open) {
            if (!exited) exited = child_ended(pid, status, true);
            break;
        }
        int timeout_ms = 20;  // while the child runs: look at its state again
        if (exited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                result.pipes_abandoned = true;
                break;
            }
            timeout_ms = static_cast<int>(std::min<long long>(left, 1000));
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (out_open) fds[count++] = {out_pipe.read_end.get(), POLLIN, 0};
        if (err_open) fds[count++] = {err_pipe.read_end.get(), POLLIN, 0};
        const int ready = ::poll(fds, count, timeout_ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == out_pipe.read_end.get()) {
                out_open = drain(fds[i].fd, result.output);
            } else {
                err_open = drain(fds[i].fd, result.error);
            }
        }
    }
    result.exit_code = exit_code_of(status);
    return result;
}

void end_running_children() noexcept {
    auto& running = running_groups();
    std::lock_guard lock(running.mutex);
    running.ended = true;
    for (const pid_t group : running.groups) ::kill(-group, SIGKILL);
}

#ifndef ORVO_STREAM_HOST_ON_SIM
// Without the simulated machine (a build of the readers alone) there is no
// system folder, so no stream host runs.
namespace {

class PosixStreamHostSystem final : public StreamHostSystem {
public:
    OsResult<std::string> executable_path() override {
        std::string path(4096, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n <= 0) return fail(errno_os_error(errno));
        path.resize(static_cast<std::size_t>(n));
        return path;
    }
    OsResult<std::string> system_directory() override {
        return fail(platform::win32_error(platform::win32::kPathNotFound));
    }
    bool is_file(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    OsResult<ChildOutput> run_child(const ChildCommand& command) override {
        return run_child_process(command);
    }
};

}  // namespace

StreamHostSystem& default_stream_host_system() {
    static PosixStreamHostSystem system;
    return system;
}
#endif

}  // namespace orvo::stream_host

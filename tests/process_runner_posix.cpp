/*
 * Runs a child program with its three standard streams on pipes and collects its output and exit
 * code. The constructor prepares arguments and environment, forks and sends the input. After that
 * all reading goes through pump, which wait_for_output calls with a time limit and wait without
 * one, both adding to the same result_. Polling both output pipes together keeps the child from
 * stalling on one while the parent waits for the other. There is no locking, so an object belongs
 * to one thread at a time.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "process_runner.h"

extern char** environ;

namespace orvo::testing {
namespace {

class PosixProcess final : public RunningProcess {
public:
    PosixProcess(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            const auto eq = entry.find('=');
            // A variable named in the options is dropped here whether it is to be replaced or
            // removed, and the loop below adds back those with a value. An inherited A=1 with A
            // set to 2 leaves just A=2.
            if (options.env.count(entry.substr(0, eq))) continue;
            env_strings.push_back(entry);
        }
        for (const auto& [name, value] : options.env)
            if (value) env_strings.push_back(name + "=" + *value);
        // These pointers lead into env_strings, which must not change from here until execve. The
        // same holds for argv and argv_strings.
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_strings{program};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_strings) argv.push_back(a.data());
        argv.push_back(nullptr);

        // The strings are all built before the fork, so the child needs nothing but plain system
        // calls before execve.
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        // If execve fails, the child exits with 127, so a missing program shows up as an exit code
        // and not as an exception. PATH is not searched.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // Above all in[1] must go: a child holding the write end of its own input would never
            // see that input end.
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent has just closed the child's ends. Had it kept the write ends, out_ and err_
        // would never report end of stream.
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        if (!options.input.empty()) write_input(options.input);
        if (!options.keep_stdin_open) close_input();
    }
    ~PosixProcess() override {
        close_input();
        // A reaped process id may already belong to another process, so it must not be signalled.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    void write_input(const std::string& text) override {
        if (in_ < 0) return;
        std::size_t done = 0;
        while (done < text.size()) {
            // A pipe can take just part of the text, so the loop goes on from done. An error ends
            // it without a report.
            const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    void close_input() override {
        if (in_ >= 0) ::close(in_);
        // The -1 makes a repeated call harmless; the constructor, wait and the destructor may each
        // close the input.
        in_ = -1;
    }
    void interrupt() override { ::kill(pid_, SIGINT); }
    unsigned long id() const override { return static_cast<unsigned long>(pid_); }
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Searches all output so far, so text that came earlier or was split between two reads is
        // found too.
        while (result_.out.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (!pump(static_cast<int>(left.count()))) return result_.out.find(text) != std::string::npos;
        }
        return true;
    }
    ProcessOutput wait() override {
        // A child that reads to the end of its input would otherwise never finish.
        close_input();
        // The pipes are drained before waitpid, since a child blocked on a full pipe cannot exit.
        while (pump(-1)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        // A death by signal follows the shell's convention: SIGKILL (9) gives 137.
        result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result_;
    }

private:
    // Reads what is there; false once both streams are closed.
    bool pump(int timeout_ms) {
        pollfd fds[2];
        int n = 0;
        if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
        if (n == 0) return false;
        const int r = ::poll(fds, static_cast<nfds_t>(n), timeout_ms);
        if (r < 0 && errno == EINTR) return true;
        // A timeout returns true because the streams are still open; the caller checks its own
        // deadline. Other poll errors return false.
        if (r <= 0) return r == 0;
        for (int i = 0; i < n; ++i) {
            // A hang-up can come without POLLIN, and the read is still needed to get the 0 that
            // closes the stream.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            // Once out_ is closed, err_ moves to index 0, so the descriptor and not the index
            // tells the streams apart.
            std::string& sink = fds[i].fd == out_ ? result_.out : result_.err;
            if (got > 0) {
                sink.append(buf, static_cast<std::size_t>(got));
            } else {
                int& fd = fds[i].fd == out_ ? out_ : err_;
                ::close(fd);
                fd = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
    ProcessOutput result_;
};

}  // namespace

std::unique_ptr<RunningProcess> start_process(const std::string& program, const std::vector<std::string>& args,
                                              const ProcessOptions& options) {
    return std::make_unique<PosixProcess>(program, args, options);
}

ProcessOutput run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    // The temporary process lives until its result has been returned by value. By then it is
    // reaped, so its destructor kills nothing.
    return start_process(program, args, options)->wait();
}

}  // namespace orvo::testing

/*
 * Runs a child process with its three standard streams on pipes and collects what it prints. The
 * constructor builds the environment and command line, launches the child, then starts one reader
 * thread per output pipe. Both readers append to result_ under mutex_ and signal cv_, which lets
 * wait_for_output watch standard output while the child runs. wait closes the input, waits for the
 * exit, joins the readers and returns a copy of the result. The input and process handles and
 * waited_ are not under the mutex, so calls that use them must not overlap.
 */
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "process_runner.h"
#include "common/text.h"

namespace orvo::testing {
namespace {

std::wstring wide(const std::string& s) {
    const auto u = utf8_to_utf16(s);
    return std::wstring(u.begin(), u.end());
}

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring quote_arg(const std::wstring& arg) {
    // An empty argument needs its quotes, or the child would not see it at all.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    // Held back until the next character is known, since backslashes are special only in front of
    // a quote.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            // One backslash before a quote becomes three: two read back as the backslash, the
            // third escapes the quote.
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(L'"');
            backslashes = 0;
        } else {
            out.append(backslashes, L'\\');
            out.push_back(c);
            backslashes = 0;
        }
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// Windows ignores case in variable names, so an override of PATH must also match Path.
bool same_name(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (towupper(a[i]) != towupper(b[i])) return false;
    return true;
}

class Win32Process final : public RunningProcess {
public:
    Win32Process(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options) {
        SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
        HANDLE in_read, out_write, err_write, out_read, err_read;
        if (!CreatePipe(&in_read, &in_, &sa, 0) || !CreatePipe(&out_read, &out_write, &sa, 0) ||
            !CreatePipe(&err_read, &err_write, &sa, 0))
            throw std::runtime_error("CreatePipe failed");
        // The child must not inherit the parent's ends: with its own copy of in_ it would never
        // see the end of its input.
        SetHandleInformation(in_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

        std::vector<std::wstring> entries;
        wchar_t* block = GetEnvironmentStringsW();
        for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            // Starts at 1 because Windows keeps entries such as =C:=C:\dir, whose name is =C: and
            // not empty.
            const auto eq = entry.find(L'=', 1);
            const std::wstring name = entry.substr(0, eq);
            bool replaced = false;
            for (const auto& [n, v] : options.env) replaced = replaced || same_name(wide(n), name);
            if (!replaced) entries.push_back(entry);
        }
        FreeEnvironmentStringsW(block);
        // An option without a value only removes the inherited variable.
        for (const auto& [n, v] : options.env)
            if (v) entries.push_back(wide(n) + L"=" + wide(*v));
        std::wstring env_block;
        for (const auto& e : entries) {
            env_block += e;
            env_block.push_back(L'\0');
        }
        // The block ends with an extra null: A=1\0B=2\0\0.
        env_block.push_back(L'\0');

        std::wstring command_line = quote_arg(wide(program));
        for (const auto& a : args) command_line += L" " + quote_arg(wide(a));

        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in_read;
        si.hStdOutput = out_write;
        si.hStdError = err_write;
        PROCESS_INFORMATION pi{};
        std::wstring app = wide(program);
        // The command line is passed as a writable buffer because CreateProcessW may modify it.
        if (!CreateProcessW(app.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                            env_block.data(), nullptr, &si, &pi))
            throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        id_ = pi.dwProcessId;
        // While the parent held these write ends, the readers would never find the pipes closed.
        CloseHandle(in_read);
        CloseHandle(out_write);
        CloseHandle(err_write);
        // Started after process_ is set, which read_all waits on, and before any input is written,
        // so a child that prints while it reads cannot stall on a full pipe.
        readers_.emplace_back([this, out_read] { read_all(out_read, true); });
        readers_.emplace_back([this, err_read] { read_all(err_read, false); });
        if (!options.input.empty()) write_input(options.input);
        if (!options.keep_stdin_open) close_input();
    }
    ~Win32Process() override {
        close_input();
        if (!waited_) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
        }
        for (auto& t : readers_)
            if (t.joinable()) t.join();
        CloseHandle(process_);
    }
    void write_input(const std::string& text) override {
        if (in_ == nullptr) return;
        DWORD written = 0;
        WriteFile(in_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    void close_input() override {
        if (in_ != nullptr) CloseHandle(in_);
        in_ = nullptr;
    }
    void interrupt() override {}
    unsigned long id() const override { return id_; }
    // Searches all standard output so far, including text from before the call. Once both readers
    // have ended it gives up without using the rest of the limit.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) override {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return result_.out.find(text) != std::string::npos || closed_ == 2; }) &&
               result_.out.find(text) != std::string::npos;
    }
    ProcessOutput wait() override {
        close_input();
        WaitForSingleObject(process_, INFINITE);
        waited_ = true;
        // Joined before mutex_ is taken, as the readers need it to finish.
        for (auto& t : readers_)
            if (t.joinable()) t.join();
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        std::lock_guard lock(mutex_);
        result_.exit_code = static_cast<int>(code);
        return result_;
    }

private:
    // Reads to the end of the output, or until the child has ended and the
    // pipe is drained: a program the child started (under Wine, the desktop's
    // explorer.exe) can hold the pipe's other end open long after.
    void read_all(HANDLE h, bool is_out) {
        char buf[4096];
        for (;;) {
            DWORD ready = 0;
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &ready, nullptr)) break;  // every writer closed it
            if (ready == 0) {
                // Doubles as the pause between polls, 5 ms at most.
                if (WaitForSingleObject(process_, 5) != WAIT_OBJECT_0) continue;
                // Catches bytes written between the first peek and the exit.
                if (!PeekNamedPipe(h, nullptr, 0, nullptr, &ready, nullptr) || ready == 0) break;
            }
            DWORD got = 0;
            // Asks for no more than is ready, so the read does not block: 5000 bytes arrive as
            // 4096, then 904.
            if (!ReadFile(h, buf, std::min<DWORD>(ready, sizeof buf), &got, nullptr) || got == 0) break;
            std::lock_guard lock(mutex_);
            (is_out ? result_.out : result_.err).append(buf, got);
            cv_.notify_all();
        }
        CloseHandle(h);
        std::lock_guard lock(mutex_);
        ++closed_;
        cv_.notify_all();
    }

    HANDLE in_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    bool waited_ = false;
    std::vector<std::thread> readers_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int closed_ = 0;
    ProcessOutput result_;
};

}  // namespace

std::unique_ptr<RunningProcess> start_process(const std::string& program, const std::vector<std::string>& args,
                                              const ProcessOptions& options) {
    return std::make_unique<Win32Process>(program, args, options);
}

ProcessOutput run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    // The temporary lives until the result is returned, and its destructor then finds waited_ set
    // and terminates nothing.
    return start_process(program, args, options)->wait();
}

}  // namespace orvo::testing

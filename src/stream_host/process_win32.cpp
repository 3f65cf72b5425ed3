// The Win32 side of the seam. The child's output and error go through two
// named pipes whose reading ends we open for overlapped I/O, so one thread
// waits on both reads and on the process at once. Each child runs in a job
// object of its own from its first instruction, so what it starts can be
// ended with it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "platform/kernel_handle_win32.h"
#include "stream_host/process.h"

namespace orvo::stream_host {
namespace {

std::wstring wide(const std::string& utf8) {
    const std::u16string u16 = utf8_to_utf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}

std::string narrow(const wchar_t* text, std::size_t length) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

OsError last_os_error() { return platform::win32_error(GetLastError()); }

using Handle = platform::KernelHandle;

std::atomic<unsigned long> g_pipe_serial{0};

// A pipe whose reading end is ours (overlapped, not inheritable) and whose
// writing end is inheritable, for the child.
bool make_pipe(Handle& read_end, Handle& write_end) {
    const std::wstring name = L"\\\\.\\pipe\\orvo-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(g_pipe_serial.fetch_add(1)) + L"-" +
                              std::to_wstring(GetTickCount64());
    // One instance only, created first and connected at once by us: nobody
    // else can take the other end.
    read_end.reset(CreateNamedPipeW(name.c_str(),
                                    PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                    1, 0, 65536, 0, nullptr));
    if (!read_end) return false;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    write_end.reset(CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inherit,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(write_end);
}

// One stream being read: an overlapped read kept pending until the end.
struct PipeReader {
    Handle pipe;
    Handle event;
    OVERLAPPED overlapped{};
    char buffer[16384];
    bool pending = false;
    bool open = true;
    std::string* into = nullptr;

    bool init(std::string* target) {
        into = target;
        event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        return static_cast<bool>(event);
    }

    // Starts reads until one stays pending or the stream ends.
    void start() {
        while (open && !pending) {
            overlapped = OVERLAPPED{};
            overlapped.hEvent = event.get();
            DWORD n = 0;
            if (ReadFile(pipe.get(), buffer, sizeof buffer, &n, &overlapped)) {
                // Completed at once; the count is final.
                if (GetOverlappedResult(pipe.get(), &overlapped, &n, FALSE)) into->append(buffer, n);
                continue;
            }
            if (GetLastError() == ERROR_IO_PENDING) {
                pending = true;
            } else {
                open = false;  // broken pipe: every writer is gone
            }
        }
    }

    // The pending read has completed.
    void finish() {
        DWORD n = 0;
        pending = false;
        if (GetOverlappedResult(pipe.get(), &overlapped, &n, FALSE)) {
            into->append(buffer, n);
        } else if (GetLastError() != ERROR_MORE_DATA) {
            open = false;
        } else {
            into->append(buffer, n);
        }
    }

    void abandon() {
        if (!pending) return;
        CancelIoEx(pipe.get(), &overlapped);
        DWORD n = 0;
        // The buffer must outlive the read: wait for the cancel to land.
        if (GetOverlappedResult(pipe.get(), &overlapped, &n, TRUE)) into->append(buffer, n);
        pending = false;
        open = false;
    }
};

class AttributeList {
public:
    bool init(HANDLE* handles, std::size_t count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<char[]>(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return false;
        }
        return UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                         count * sizeof(HANDLE), nullptr, nullptr) != FALSE;
    }
    ~AttributeList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::unique_ptr<char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The jobs of the calls under way. Never destroyed: the exit ends them
// after static objects may be gone.
struct RunningJobs {
    std::mutex mutex;
    std::vector<HANDLE> jobs;
    bool ended = false;
};
RunningJobs& running_jobs() {
    static auto* jobs = new RunningJobs();
    return *jobs;
}

bool set_kill_on_close(HANDLE job, bool kill) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != FALSE;
}

// The job of one call. While the call runs, closing it (as the end of this
// process does, however it comes) ends every process in it; once the child
// has ended, let_go() keeps what it started running when the job goes.
class ChildJob {
public:
    ChildJob() {
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (job_ && !set_kill_on_close(job_, true)) close();
    }
    ChildJob(const ChildJob&) = delete;
    ChildJob& operator=(const ChildJob&) = delete;
    ~ChildJob() { let_go(); }

    // Puts the suspended child in the job and lists the job; false when the
    // exit has already ended the running calls. A child that cannot be put
    // in a job runs without one.
    bool adopt(HANDLE process) {
        auto& running = running_jobs();
        std::lock_guard lock(running.mutex);
        if (running.ended) return false;
        if (job_ && AssignProcessToJobObject(job_, process)) {
            running.jobs.push_back(job_);
            listed_ = true;
        } else {
            close();
        }
        return true;
    }

    void let_go() {
        if (!job_) return;
        if (listed_) {
            auto& running = running_jobs();
            std::lock_guard lock(running.mutex);
            running.jobs.erase(std::remove(running.jobs.begin(), running.jobs.end(), job_), running.jobs.end());
            listed_ = false;
        }
        // Closing a job that keeps its kill flag would end the instances the
        // script started; one whose flag stays is kept open, not closed.
        if (set_kill_on_close(job_, false)) close();
        job_ = nullptr;
    }

private:
    void close() {
        CloseHandle(job_);
        job_ = nullptr;
    }
    HANDLE job_ = nullptr;
    bool listed_ = false;
};

}  // namespace

void end_running_children() noexcept {
    auto& running = running_jobs();
    std::lock_guard lock(running.mutex);
    running.ended = true;
    for (HANDLE job : running.jobs) TerminateJobObject(job, 1);
}

OsResult<ChildOutput> run_child_process(const ChildCommand& command,
                                        std::chrono::milliseconds drain_after_exit) {
    ChildOutput result;
    PipeReader out_reader, err_reader;
    Handle out_write, err_write;
    if (!out_reader.init(&result.output) || !err_reader.init(&result.error)) return fail(last_os_error());
    if (!make_pipe(out_reader.pipe, out_write) || !make_pipe(err_reader.pipe, err_write))
        return fail(last_os_error());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null_input) return fail(last_os_error());

    // Handles may be inherited at all, but only these three are.
    HANDLE inherited[3] = {null_input.get(), out_write.get(), err_write.get()};
    AttributeList attributes;
    if (!attributes.init(inherited, 3)) return fail(last_os_error());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input.get();
    startup.StartupInfo.hStdOutput = out_write.get();
    startup.StartupInfo.hStdError = err_write.get();
    startup.lpAttributeList = attributes.get();

    const std::wstring program = wide(command.program);
    std::wstring line = wide(windows_command_line(command.program, command.arguments));
    PROCESS_INFORMATION info{};
    ChildJob job;
    // The program is named by its full path: no search of any folder. It
    // starts suspended so that it is in its job before it can start anything.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        command.creation_flags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                            CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup.StartupInfo, &info))
        return fail(last_os_error());
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    if (!job.adopt(process.get())) {
        TerminateProcess(process.get(), 1);
        return fail(platform::win32_error(ERROR_OPERATION_ABORTED));
    }
    ResumeThread(thread.get());
    thread.reset();
    // Our copies of the child's ends go, so the pipes break when it is done.
    null_input.reset();
    out_write.reset();
    err_write.reset();

    out_reader.start();
    err_reader.start();
    bool exited = false;
    ULONGLONG deadline = 0;
    for (;;) {
        HANDLE waits[3];
        PipeReader* readers[2];
        DWORD count = 0;
        for (PipeReader* reader : {&out_reader, &err_reader}) {
            if (reader->pending) {
                readers[count] = reader;
                waits[count++] = reader->event.get();
            }
        }
        const DWORD reader_count = count;
        if (!exited) waits[count++] = process.get();
        if (count == 0) break;
        DWORD timeout = INFINITE;
        if (exited) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                result.pipes_abandoned = true;
                break;
            }
            timeout = static_cast<DWORD>(deadline - now);
        }
        const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, timeout);
        if (woke == WAIT_TIMEOUT) {
            result.pipes_abandoned = true;
            break;
        }
        if (woke >= WAIT_OBJECT_0 + count) {
            // A broken wait: give up on the streams but keep what we have.
            result.pipes_abandoned = true;
            if (!exited) WaitForSingleObject(process.get(), INFINITE);
            exited = true;
            break;
        }
        const DWORD index = woke - WAIT_OBJECT_0;
        if (index < reader_count) {
            readers[index]->finish();
            readers[index]->start();
        } else {
            exited = true;
            job.let_go();
            deadline = GetTickCount64() + static_cast<ULONGLONG>(drain_after_exit.count());
        }
    }
    out_reader.abandon();
    err_reader.abandon();
    if (!exited) WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    result.exit_code = static_cast<std::int32_t>(code);
    return result;
}

namespace {

class Win32StreamHostSystem final : public StreamHostSystem {
public:
    OsResult<std::string> executable_path() override {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n == 0) return fail(last_os_error());
            if (n < path.size()) return narrow(path.data(), n);
            if (path.size() >= 32768) return fail(platform::win32_error(platform::win32::kInsufficientBuffer));
            path.resize(path.size() * 2);
        }
    }
    OsResult<std::string> system_directory() override {
        wchar_t buffer[MAX_PATH + 1];
        const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
        if (n == 0) return fail(last_os_error());
        if (n > MAX_PATH) return fail(platform::win32_error(platform::win32::kInsufficientBuffer));
        return narrow(buffer, n);
    }
    bool is_file(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(wide(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    OsResult<ChildOutput> run_child(const ChildCommand& command) override {
        return run_child_process(command);
    }
};

}  // namespace

StreamHostSystem& default_stream_host_system() {
    static Win32StreamHostSystem system;
    return system;
}

}  // namespace orvo::stream_host

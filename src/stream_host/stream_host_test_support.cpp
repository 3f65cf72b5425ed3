#include "stream_host_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs.h"
#include "stream_host/script.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#include "common/text.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvo::stream_host::testing {
namespace fs = std::filesystem;
using platform::join_path;

namespace {

fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

#ifdef _WIN32
// The system as it runs, shared without being owned.
std::shared_ptr<StreamHostSystem> unowned(StreamHostSystem& system) {
    // The empty deleter lets the last shared_ptr go without destroying a system that this code
    // does not own.
    return std::shared_ptr<StreamHostSystem>(&system, [](StreamHostSystem*) {});
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not, so SetUp leaves a real Windows
    // system folder untouched.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Puts the stand-in at the prefix's own powershell.exe for the whole run and
// puts the original back at the end. Only ever inside a Wine prefix.
class PowershellStandIn final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!running_under_wine()) return;
        if (std::getenv(kChildRunVariable)) {
            // The run that started this one owns the stand-in and puts the
            // original back; this one only uses it.
            auto target = powershell_path(default_stream_host_system());
            std::error_code ec;
            installed_ = target && fs::exists(to_path(*target), ec);
            return;
        }
        auto folder = default_stream_host_system().system_directory();
        if (!folder) return;
        auto target = powershell_path(default_stream_host_system());
        if (!target) return;
        target_ = to_path(*target);
        backup_ = target_;
        backup_ += ".orvo-test-original";
        std::error_code ec;
        fs::create_directories(target_.parent_path(), ec);
        // The backup counts too: after an interrupted run the original may exist only under that
        // name.
        had_original_ = fs::exists(target_, ec) || fs::exists(backup_, ec);
        // A backup left by an interrupted run already holds the original.
        if (fs::exists(target_, ec) && !fs::exists(backup_, ec)) fs::rename(target_, backup_, ec);
        fs::copy_file(to_path(standin_path()), target_, fs::copy_options::overwrite_existing, ec);
        installed_ = !ec;
    }
    void TearDown() override {
        if (target_.empty()) return;
        std::error_code ec;
        if (had_original_ && fs::exists(backup_, ec)) {
            fs::rename(backup_, target_, ec);
        } else {
            fs::remove(target_, ec);
        }
    }
    static bool installed() { return installed_; }

private:
    fs::path target_, backup_;
    bool had_original_ = false;
    static inline bool installed_ = false;
};

// Registration happens during static initialization, before the tests run. GoogleTest takes
// ownership of the environment, and the comma expression merely supplies a value for the constant.
const bool g_registered = (::testing::AddGlobalTestEnvironment(new PowershellStandIn), true);
#else
class InstallSystem final : public StreamHostSystem {
public:
    InstallSystem(std::string executable, std::string system_folder)
        : executable_(std::move(executable)), system_folder_(std::move(system_folder)) {}
    OsResult<std::string> executable_path() override { return executable_; }
    OsResult<std::string> system_directory() override { return system_folder_; }
    bool is_file(const std::string& path) override { return default_stream_host_system().is_file(path); }
    OsResult<ChildOutput> run_child(const ChildCommand& command) override {
        return run_child_process(command);
    }

private:
    std::string executable_, system_folder_;
};
#endif

}  // namespace

std::string standin_path() {
#ifdef _WIN32
    return join_path(platform::parent_of(orvo::testing::own_executable()), "stream_host_standin.exe");
#else
    return join_path(platform::parent_of(orvo::testing::own_executable()), "stream_host_standin");
#endif
}

bool process_running(unsigned long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    // A zero timeout polls without blocking: a process handle is signalled once its process ends,
    // so a timeout means it still runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    // The state letter follows the parenthesized program name, which may itself contain ')', hence
    // the search from the end. In "42 (a) b) S 1" the last ')' is at index 8 and the state at 10.
    // Text without a ')' counts as ended.
    const std::string stat = orvo::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
#endif
}

void end_process(unsigned long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return;
    // Termination is only requested here, so the wait, at most 5 seconds, lets callers rely on the
    // process being gone.
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
#else
    // A failed signal, as for a process already gone, returns at once. Otherwise the loop polls
    // 500 times 10 ms, about 5 seconds; a killed child of ours stays a zombie, which
    // process_running reports as ended, until waitpid collects it without blocking.
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return;
    // Ours to reap when we started it; otherwise its parent does.
    for (int i = 0; i < 500 && process_running(pid); ++i) ::usleep(10000);
    ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
#endif
}

ScriptInstall::ScriptInstall() {
#ifdef _WIN32
    (void)g_registered;
    // SetUp decides this, so an install constructed before the environment is set up would read
    // false.
    available_ = PowershellStandIn::installed();
    const std::string folder = join_path(platform::parent_of(orvo::testing::own_executable()), kScriptFolder);
    std::error_code ec;
    fs::create_directories(to_path(folder), ec);
    script_path_ = join_path(folder, kScriptFileName);
    system_ = unowned(default_stream_host_system());
#else
    const std::string app = temp_.file("app");
    const std::string system32 = temp_.file("system32");
    const std::string powershell_folder = join_path(join_path(system32, "WindowsPowerShell"), "v1.0");
    fs::create_directories(to_path(join_path(app, kScriptFolder)));
    fs::create_directories(to_path(powershell_folder));
    fs::copy_file(to_path(standin_path()), to_path(join_path(powershell_folder, "powershell.exe")));
    script_path_ = join_path(join_path(app, kScriptFolder), kScriptFileName);
    // No file is created at app/orvo; the path serves to locate the script folder beside it.
    system_ = std::make_shared<InstallSystem>(join_path(app, "orvo"), system32);
    available_ = true;
#endif
}

// On Windows every install uses the same script path beside the test binary, so a script left
// behind would be found by the next one.
ScriptInstall::~ScriptInstall() {
    std::error_code ec;
    fs::remove(to_path(script_path_), ec);
}

void ScriptInstall::write_script(const std::string& directives) {
    orvo::testing::write_file(script_path_, directives);
}

CannedSystem::CannedSystem() {
#ifdef _WIN32
    executable = "C:\\Program Files\\ORVO\\orvo.exe";
    system_folder = "C:\\Windows\\system32";
#else
    executable = "/opt/ORVO Suite/orvo";
    system_folder = "/sim/system32";
#endif
    // Must follow the assignment of executable, from which the script path is derived. A test that
    // changes executable later has to update files as well.
    files.push_back(installed_script());
}

std::string CannedSystem::installed_script() const {
    return join_path(join_path(platform::parent_of(executable), kScriptFolder), kScriptFileName);
}

void CannedSystem::answer(std::string output, std::int32_t exit_code, std::string error) {
    ChildOutput child;
    child.output = std::move(output);
    child.error = std::move(error);
    child.exit_code = exit_code;
    outputs.push_back({std::move(child), std::nullopt});
}

void CannedSystem::refuse_start(OsError error) { outputs.push_back({{}, std::move(error)}); }

OsResult<std::string> CannedSystem::executable_path() {
    if (executable_error) return fail(*executable_error);
    return executable;
}

OsResult<std::string> CannedSystem::system_directory() {
    if (system_folder_error) return fail(*system_folder_error);
    return system_folder;
}

// Paths must match character for character; separators and case are not normalized.
bool CannedSystem::is_file(const std::string& path) {
    for (const auto& file : files)
        if (file == path) return true;
    return false;
}

OsResult<ChildOutput> CannedSystem::run_child(const ChildCommand& command) {
    // Recorded before the outcome is known, so refused starts and calls without a queued answer
    // show up too.
    commands.push_back(command);
    // A run nobody queued an answer for fails like a missing executable.
    if (outputs.empty()) return fail(platform::win32_error(platform::win32::kFileNotFound));
    Answer next = std::move(outputs.front());
    outputs.pop_front();
    if (next.start_error) return fail(std::move(*next.start_error));
    return std::move(next.output);
}

std::vector<std::string> script_actions(const CannedSystem& system) {
    std::vector<std::string> out;
    for (const auto& command : system.commands) {
        const auto& a = command.arguments;
        for (std::size_t i = 0; i + 1 < a.size(); ++i) {
            if (a[i] != "-Action") continue;
            std::string line = a[i + 1];
            // Arguments after the action are read as flag and value pairs, hence the step of two.
            // "-Action Start -GroupId g1 -Port 5000" gives "Start g1 5000"; other pairs are
            // skipped, and a last flag without a value is never read past.
            for (std::size_t j = i + 2; j + 1 < a.size(); j += 2)
                if (a[j] == "-GroupId" || a[j] == "-Port") line += " " + a[j + 1];
            out.push_back(line);
        }
    }
    return out;
}

}  // namespace orvo::stream_host::testing

// The child process runner, run against the stand-in program.
#include "stream_host/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stream_host_test_support.h"

#ifdef _WIN32
#include <windows.h>
#include "common/text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace orvo::stream_host::process_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using orvo::testing::read_file;
using orvo::testing::TempDir;
using orvo::testing::write_file;

// Ends the process the stand-in started to hold its pipes, so it does not
// outlive the test (under Wine it would keep the test's own output open).
void end_held_process(const std::string& pid_text) {
    const unsigned long pid = pid_text.empty() ? 0 : std::stoul(pid_text);
    ASSERT_NE(pid, 0u);
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

class Runner : public ::testing::Test {
protected:
    // Runs the stand-in on a script of directives.
    OsResult<ChildOutput> run(const std::string& directives, std::vector<std::string> extra = {},
                              std::chrono::milliseconds drain = kPipeDrainAfterExit) {
        write_file(temp_.file("script.ps1"), directives);
        ChildCommand command;
        command.program = testing::standin_path();
        command.arguments = {"-File", temp_.file("script.ps1")};
        command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
        command.creation_flags = kCreateNoWindow;
        return run_child_process(command, drain);
    }
    TempDir temp_;
};

TEST_F(Runner, CapturesBothStreamsAndTheExitCode) {
    auto result = run("out progress\\n\nerr warn\\r\\n\nout {\"ok\":true}\\n\nexit 7\n");
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(result->output, "progress\n{\"ok\":true}\n");
    EXPECT_EQ(result->error, "warn\r\n");
    EXPECT_EQ(result->exit_code, 7);
    EXPECT_FALSE(result->pipes_abandoned);
}

TEST_F(Runner, BothStreamsFullAtOnceDoNotDeadlock) {
    // Standard error first: a runner that read only standard output until
    // its end would leave the child blocked on a full error pipe.
    constexpr std::size_t size = 1 << 20;
    auto result = run("errfill " + std::to_string(size) + "\noutfill " + std::to_string(size) +
                      "\nerrfill 70000\nout \\n{\"ok\":true}\\n\n");
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(result->output.size(), size + 13);
    EXPECT_EQ(result->error.size(), size + 70000);
    EXPECT_EQ(result->error.find_first_not_of('e'), std::string::npos);
}

TEST_F(Runner, EveryArgumentArrivesUnchanged) {
    const std::vector<std::string> tricky = {"a b", "", "x\"y", "tr\\", "C:\\dir with space\\", "\\\\server\\share",
                                             "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", "\xC3\xBC" "ber", "-Port"};
    auto result = run("args " + temp_.file("args.json") + "\n", tricky);
    ASSERT_TRUE(result.ok()) << result.error().text;
    const auto reported = nlohmann::json::parse(read_file(temp_.file("args.json")));
    std::vector<std::string> expected = {"-File", temp_.file("script.ps1")};
    expected.insert(expected.end(), tricky.begin(), tricky.end());
    EXPECT_EQ(reported.at("arguments").get<std::vector<std::string>>(), expected);
}

TEST_F(Runner, StandardInputIsTheNullDevice) {
    // A child reading its input gets the end at once instead of waiting on
    // ours.
    auto result = run("stdin " + temp_.file("stdin.txt") + "\nout done\n");
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(result->output, "done");
    EXPECT_EQ(read_file(temp_.file("stdin.txt")), "eof after 0 bytes");
}

TEST_F(Runner, OnlyTheStandardHandlesAreInherited) {
    // An inheritable handle of ours on a file with a name of its own; the
    // child reports the file behind that handle value, if any.
    write_file(temp_.file("marker-7f3a.txt"), "x");
#ifdef _WIN32
    auto wide = [](const std::string& s) {
        const std::u16string u = utf8_to_utf16(s);
        return std::wstring(u.begin(), u.end());
    };
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE marker = CreateFileW(wide(temp_.file("marker-7f3a.txt")).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(marker, INVALID_HANDLE_VALUE);
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(marker));
    // The check itself sees an inherited handle: a child started the plain
    // way, inheriting everything, reports the marker.
    write_file(temp_.file("probe.ps1"), "handle " + value + " " + temp_.file("plain.txt") + "\n");
    const std::wstring program = wide(testing::standin_path());
    std::wstring line = wide(windows_command_line(testing::standin_path(), {"-File", temp_.file("probe.ps1")}));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_THAT(read_file(temp_.file("plain.txt")), HasSubstr("marker-7f3a"));
#else
    // High enough not to be taken by the files the stand-in opens itself.
    const int opened = ::open(temp_.file("marker-7f3a.txt").c_str(), O_RDONLY);  // no close-on-exec
    ASSERT_GE(opened, 0);
    const int fd = ::dup2(opened, 200);
    ::close(opened);
    ASSERT_EQ(fd, 200);
    const std::string value = std::to_string(fd);
#endif
    auto result = run("handle " + value + " " + temp_.file("other.txt") + "\n");
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_THAT(read_file(temp_.file("other.txt")), Not(HasSubstr("marker-7f3a")));
#ifdef _WIN32
    CloseHandle(marker);
#else
    ::close(fd);
#endif
}

TEST_F(Runner, PipesHeldByAStartedProcessAreLeftAfterTheLimit) {
    // The script starts a long-lived process that keeps our pipes: once the
    // script has ended, its reply is read and the wait ends at the limit.
    const auto start = std::chrono::steady_clock::now();
    auto result = run("out {\"ok\":true,\"port\":54321,\"pid\":1}\\n\nhold 20000 " + temp_.file("held.pid") +
                          "\nexit 0\n", {},
                      std::chrono::milliseconds(300));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_TRUE(result->pipes_abandoned);
    EXPECT_EQ(result->output, "{\"ok\":true,\"port\":54321,\"pid\":1}\n");
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    // What the script started is let go with it, not ended.
    const std::string held = read_file(temp_.file("held.pid"));
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(testing::process_running(std::stoul(held)));
    end_held_process(held);
}

TEST_F(Runner, AChildThatEndsSlowlyIsWaitedFor) {
    // No limit on the child itself: only on the pipes after its end. The
    // child outlives the limit twice over; the limit itself leaves a loaded
    // machine time to report the pipes' end after the child's.
    auto result = run("sleep 3000\nout late\n", {}, std::chrono::milliseconds(1500));
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(result->output, "late");
    EXPECT_FALSE(result->pipes_abandoned);
}

TEST_F(Runner, AMissingProgramIsAStartError) {
    ChildCommand command;
    command.program = temp_.file("no-such-program.exe");
    auto result = run_child_process(command);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is_not_found()) << result.error().text;
    EXPECT_FALSE(result.error().text.empty());
}

}  // namespace
}  // namespace orvo::stream_host::process_test

// Runs the built `orvo` as a user would and checks what it prints and how
// it exits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "cli/cli.h"
#include "cli/process_runner.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "sim/core/named_objects.h"
#endif

namespace orvo::cli {
namespace {

using testing::ProcessOptions;
using testing::ProcessOutput;

std::string orvo_program() {
    std::string path = ORVO_PROGRAM_PATH;
#ifdef _WIN32
    // Wine maps the Unix root to drive Z:.
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
#endif
    return path;
}

std::string unique_name(const char* what) {
    static std::atomic<int> counter{0};
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    return std::string(what) + "-" + std::to_string(pid) + "-" + std::to_string(counter++);
}

class OrvoProcess : public ::testing::Test {
protected:
    void SetUp() override {
        options_.env["LOCALAPPDATA"] = appdata_.path();
        options_.env["ORVO_SIM_NAMESPACE"] = unique_name("cli");
    }
    ProcessOutput run(const std::vector<std::string>& args, const std::string& input = "") {
        ProcessOptions o = options_;
        o.input = input;
        return testing::run_process(orvo_program(), args, o);
    }

    orvo::testing::TempDir appdata_;
    ProcessOptions options_;
};

TEST_F(OrvoProcess, UsageErrorsPrintTheUsageTextAndExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"LIST"}, {"bogus"}, {"--VERSION"}, {"list", "extra"}, {"--version", "extra"}, {"shutdown", "now"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const auto r = run(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kUsageText);
    }
    EXPECT_EQ(std::string(kUsageText).size(), 297u);
}

TEST_F(OrvoProcess, VersionIsOneLineEndedByOneLineFeed) {
    const auto r = run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "orvo 1.4.0\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(OrvoProcess, DiagnosticsFailureOnlyWarns) {
    options_.env["LOCALAPPDATA"] = std::nullopt;
    const auto r = run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "orvo 1.4.0\n");
    EXPECT_EQ(r.err,
              "warning: diagnostics initialization failed: LOCALAPPDATA is unavailable; cannot locate the ORVO "
              "log directory\n");
}

TEST_F(OrvoProcess, ShutdownWithoutUiIsNotRunning) {
    const auto r = run({"shutdown"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "shutdown=not-running\n");
}

TEST_F(OrvoProcess, ShutdownSignalsTheEventOfAnotherProcess) {
#ifdef _WIN32
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"Local\\ORVOShutdown-v1");
    ASSERT_NE(event, nullptr);
    const auto r = run({"shutdown"});
    EXPECT_EQ(r.out, "shutdown=signaled\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
#else
    sim::set_object_namespace(*options_.env["ORVO_SIM_NAMESPACE"]);
    auto event = sim::create_named_event("Local\\ORVOShutdown-v1");
    ASSERT_TRUE(event.ok());
    const auto r = run({"shutdown"});
    EXPECT_EQ(r.out, "shutdown=signaled\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(event->wait_for(std::chrono::milliseconds(2000)));
    event->close();
    EXPECT_EQ(run({"shutdown"}).out, "shutdown=not-running\n");
#endif
}

}  // namespace
}  // namespace orvo::cli

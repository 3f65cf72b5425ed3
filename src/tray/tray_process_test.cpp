// Runs the built `orvo_tray` (and `orvo` beside it) as a user would, on the
// simulated machine with the toolkit offscreen, and checks exit codes,
// standard error, the log and the saved files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "eventually.h"
#include "process_runner.h"
#include "sim/core/named_objects.h"
#include "test_support.h"

namespace orvo::tray::tray_process_test {
namespace {

using namespace std::chrono_literals;
using orvo::testing::ProcessOptions;

constexpr const char* kShutdownEvent = "Local\\ORVOShutdown-v1";

std::string unique_name() {
    static std::atomic<int> counter{0};
    return "tray-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class TrayProcess : public ::testing::Test {
protected:
    void SetUp() override {
        options_.env["LOCALAPPDATA"] = appdata_.path();
        options_.env["ORVO_SIM_NAMESPACE"] = unique_name();
        options_.env["QT_QPA_PLATFORM"] = "offscreen";
        options_.env["XDG_RUNTIME_DIR"] = runtime_.path();
        sim::set_object_namespace(*options_.env["ORVO_SIM_NAMESPACE"]);
    }
    // Every process of the test has ended and let go of its objects.
    void TearDown() override {
        EXPECT_EQ(sim::object_namespace_leftovers(), std::vector<std::string>{});
        sim::remove_object_namespace();
    }

    std::unique_ptr<orvo::testing::RunningProcess> start_tray(const std::vector<std::string>& args = {}) {
        return orvo::testing::start_process(ORVO_TRAY_PROGRAM, args, options_);
    }
    orvo::testing::ProcessOutput run_tray(const std::vector<std::string>& args = {}) {
        return orvo::testing::run_process(ORVO_TRAY_PROGRAM, args, options_);
    }
    orvo::testing::ProcessOutput run_orvo(const std::vector<std::string>& args) {
        return orvo::testing::run_process(ORVO_PROGRAM, args, options_);
    }
    // The running UI listens for the shutdown signal.
    static bool ui_listens() {
        return orvo::testing::eventually([] { return sim::named_object_exists(kShutdownEvent); }, 20000ms);
    }
    std::string log() const { return orvo::testing::read_file(appdata_.path() + "/ORVO/logs/orvo.log"); }
    std::string saved_config() const { return orvo::testing::read_file(appdata_.path() + "/ORVO/config-v2.json"); }

    orvo::testing::TempDir appdata_;
    orvo::testing::TempDir runtime_;
    ProcessOptions options_;
};

// A user's session: the tray starts, a second tray (with arguments, which
// it ignores) and `orvo ui` end at once without a UI of their own, and `orvo shutdown`
// ends the first after it saved the drafts.
TEST_F(TrayProcess, OneTrayPerSessionAndShutdownEndsItWithTheDraftsSaved) {
    auto tray = start_tray();
    ASSERT_TRUE(ui_listens());

    const auto second = run_tray({"--bogus", "ui"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(sim::named_object_exists(kShutdownEvent)) << "the first tray still runs";
    EXPECT_EQ(count_of(log(), "\"ORVO tray started\""), 2);
    const auto console_ui = run_orvo({"ui"});
    EXPECT_EQ(console_ui.exit_code, 0) << console_ui.err;
    EXPECT_EQ(console_ui.err, "");
    EXPECT_TRUE(sim::named_object_exists(kShutdownEvent)) << "the tray still runs after `orvo ui`";
    EXPECT_EQ(saved_config(), "") << "nothing saved before the exit";

    const auto shutdown = run_orvo({"shutdown"});
    EXPECT_EQ(shutdown.exit_code, 0);
    EXPECT_EQ(shutdown.out, "shutdown=signaled\n");
    const auto ended = tray->wait();
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_EQ(ended.err.find("Error"), std::string::npos) << ended.err;
    EXPECT_NE(saved_config().find("\"version\": 2"), std::string::npos) << saved_config();
    EXPECT_EQ(count_of(log(), "\"saving mapping groups\""), 1) << "one UI ran";
    EXPECT_EQ(run_orvo({"shutdown"}).out, "shutdown=not-running\n");
}

// A Linux user sets no LOCALAPPDATA: the log and the mapping groups go to
// ~/.local/share/ORVO, and nothing warns.
TEST_F(TrayProcess, WithoutLocalAppDataTheUiKeepsItsFilesInTheXdgDataFolder) {
    const std::string home = appdata_.file("home");
    options_.env["LOCALAPPDATA"] = std::nullopt;
    options_.env["XDG_DATA_HOME"] = std::nullopt;
    options_.env["HOME"] = home;
    auto tray = start_tray();
    ASSERT_TRUE(orvo::testing::eventually([] { return sim::named_object_exists(kShutdownEvent); }, 10000ms));
    EXPECT_EQ(run_orvo({"shutdown"}).exit_code, 0);
    const auto ended = tray->wait();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(ended.err.find("warning: "), std::string::npos) << ended.err;
    const std::string folder = home + "/.local/share/ORVO";
    EXPECT_NE(orvo::testing::read_file(folder + "/config-v2.json").find("\"version\": 2"), std::string::npos);
    EXPECT_EQ(count_of(orvo::testing::read_file(folder + "/logs/orvo.log"), "\"saving mapping groups\""), 1);
}

// Start-up goes on past the failed log: the UI still runs, and ends on
// `orvo shutdown` like any other.
TEST_F(TrayProcess, WithoutAnAppDataFolderTheWarningGoesToStandardErrorAndTheUiStillStarts) {
    options_.env["LOCALAPPDATA"] = std::nullopt;
    options_.env["XDG_DATA_HOME"] = std::nullopt;
    options_.env["HOME"] = std::nullopt;
    auto tray = start_tray();
    ASSERT_TRUE(orvo::testing::eventually([] { return sim::named_object_exists(kShutdownEvent); }, 10000ms));
    EXPECT_EQ(run_orvo({"shutdown"}).exit_code, 0);
    const auto ended = tray->wait();
    EXPECT_EQ(ended.err.rfind("warning: diagnostics initialization failed: LOCALAPPDATA is unavailable, and neither "
                              "XDG_DATA_HOME nor HOME names an absolute folder; cannot locate the ORVO log directory\n",
                              0),
              0u)
        << ended.err;
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(log(), "");
}

// Qt aborts when its platform cannot connect; both programs check first
// and end with an error, exit code 1 and an ERROR record instead.
TEST_F(TrayProcess, WithoutADisplayThatAnswersBothProgramsEndWithAnErrorRecord) {
    // In this test's range of display numbers, where no X server runs.
    const std::string display = ":169";
    options_.env["WAYLAND_DISPLAY"] = std::nullopt;
    options_.env["XDG_SESSION_TYPE"] = std::nullopt;
    const struct {
        std::optional<std::string> platform;
        std::optional<std::string> display;
        const char* reason;
    } cases[] = {
        {std::nullopt, std::nullopt, "no display: DISPLAY is not set"},
        {std::nullopt, display, "no display: no X server answers on DISPLAY :169"},
        {"xcb", display, "no display: no X server answers on DISPLAY :169"},
    };
    int records = 0;
    for (const auto& c : cases) {
        options_.env["QT_QPA_PLATFORM"] = c.platform;
        options_.env["DISPLAY"] = c.display;
        for (const bool tray : {true, false}) {
            SCOPED_TRACE(std::string(tray ? "orvo_tray" : "orvo ui") + " " + c.reason);
            const auto r = tray ? run_tray() : run_orvo({"ui"});
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << r.err;
            ++records;
            EXPECT_EQ(count_of(log(), "\"level\":\"ERROR\""), records) << log();
            EXPECT_NE(log().find(tray ? "\"module\":\"tray\",\"stage\":\"startup\"" : "\"module\":\"cli\",\"stage\":\"command\""),
                      std::string::npos)
                << log();
        }
    }
    EXPECT_EQ(saved_config(), "") << "no UI ran";
}

// Ctrl+C and SIGTERM end a running UI as `orvo shutdown` does: the groups
// are saved, the worker stopped and the exit recorded.
TEST_F(TrayProcess, StopSignalsEndTheUiAsShutdownDoes) {
    const struct {
        bool tray;
        int signal;
    } cases[] = {{true, SIGTERM}, {false, SIGINT}, {true, SIGINT}, {false, SIGTERM}};
    int runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tray ? "orvo_tray " : "orvo ui ") + std::to_string(c.signal));
        auto ui = c.tray ? start_tray() : orvo::testing::start_process(ORVO_PROGRAM, {"ui"}, options_);
        ASSERT_TRUE(ui_listens());
        ::kill(static_cast<pid_t>(ui->id()), c.signal);
        const auto ended = ui->wait();
        EXPECT_EQ(ended.exit_code, 0) << ended.err;
        EXPECT_EQ(ended.err.find("Error"), std::string::npos) << ended.err;
        ++runs;
        EXPECT_NE(saved_config().find("\"version\": 2"), std::string::npos) << saved_config();
        EXPECT_EQ(count_of(log(), "\"saving mapping groups\""), runs) << log();
        EXPECT_EQ(count_of(log(), "\"UI worker stopped\""), runs) << log();
        EXPECT_EQ(run_orvo({"shutdown"}).out, "shutdown=not-running\n");
    }
}

}  // namespace
}  // namespace orvo::tray::tray_process_test

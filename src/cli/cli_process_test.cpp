#include <algorithm>
// Runs the built `orvo` as a user would and checks what it prints and how
// it exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <utility>

#include "cli/cli.h"
#include "config/app_config.h"
#include "config/storage.h"
#include "eventually.h"
#include "process_runner.h"
#include "common/text.h"
#include "platform/fs.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "desktop_win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include "sim/core/named_objects.h"
#endif

namespace orvo::cli::cli_process_test {
namespace {

using orvo::testing::ProcessOptions;
using orvo::testing::ProcessOutput;

std::string orvo_program() { return orvo::testing::build_path(ORVO_PROGRAM_PATH); }

std::string unique_name(const char* what) {
    static std::atomic<int> counter{0};
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    return std::string(what) + "-" + std::to_string(pid) + "-" + std::to_string(counter++);
}

#ifdef _WIN32
const std::string kAppDataFallbacks;
#else
// On host LOCALAPPDATA is the first of three places looked at.
const std::string kAppDataFallbacks = ", and neither XDG_DATA_HOME nor HOME names an absolute folder";
#endif
const std::string kNoAppDataFolder = "LOCALAPPDATA is not available" + kAppDataFallbacks;

class OrvoProcess : public ::testing::Test {
protected:
    void SetUp() override {
        options_.env["LOCALAPPDATA"] = appdata_.path();
        options_.env["ORVO_SIM_NAMESPACE"] = unique_name("cli");
    }
#ifndef _WIN32
    // Every `orvo` of the test has ended and let go of its objects.
    void TearDown() override {
        sim::set_object_namespace(*options_.env["ORVO_SIM_NAMESPACE"]);
        EXPECT_EQ(sim::object_namespace_leftovers(), std::vector<std::string>{});
        sim::remove_object_namespace();
    }
#endif
    // No folder for the log and the configuration: on host neither
    // LOCALAPPDATA nor the XDG data folder nor a home.
    void no_app_data_folder() {
        options_.env["LOCALAPPDATA"] = std::nullopt;
#ifndef _WIN32
        options_.env["XDG_DATA_HOME"] = std::nullopt;
        options_.env["HOME"] = std::nullopt;
#endif
    }
    ProcessOutput run(const std::vector<std::string>& args, const std::string& input = "") {
        ProcessOptions o = options_;
        o.input = input;
        return orvo::testing::run_process(orvo_program(), args, o);
    }
#ifndef _WIN32
    // The simulated machine's report as a run that changes nothing leaves
    // it, and the file that the runs after this one report into.
    std::pair<std::string, std::string> machine_reports() {
        const std::string before = appdata_.file("before.json");
        const std::string after = appdata_.file("after.json");
        options_.env["ORVO_SIM_REPORT"] = before;
        EXPECT_EQ(run({"--version"}).exit_code, 0);
        options_.env["ORVO_SIM_REPORT"] = after;
        return {before, after};
    }
#endif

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
    no_app_data_folder();
    const auto r = run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "orvo 1.4.0\n");
    EXPECT_EQ(r.err, "warning: diagnostics initialization failed: LOCALAPPDATA is unavailable" + kAppDataFallbacks +
                         "; cannot locate the ORVO log directory\n");
}

#ifndef _WIN32
// The machine descriptions in examples/ are machines `orvo` runs on.
TEST_F(OrvoProcess, TheExampleMachinesDescribeMachinesThatRun) {
    for (const char* file : {"machine-dark-accent.json", "machine-no-physical-size.json", "machine-no-driver.json",
                             "machine-no-stream-host.json", "machine-stream-host-hangs.json"}) {
        SCOPED_TRACE(file);
        options_.env["ORVO_SIM_MACHINE"] = std::string(ORVO_EXAMPLES_DIR) + "/" + file;
        const auto r = run({"list"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    }
}

// A FIFO in place of the configuration file is refused at once with the
// reader's error; it never waits for a writer.
TEST_F(OrvoProcess, AFifoInPlaceOfTheConfigurationIsRefused) {
    const std::string folder = appdata_.file("ORVO");
    std::filesystem::create_directories(folder);
    const std::string fifo = folder + "/config-v2.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = run({"config", "show"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("could not read " + fifo + ": "), std::string::npos) << r.err;
}

// A Linux user sets no LOCALAPPDATA: the log and the configuration go to
// the XDG data folder, or ~/.local/share without one, and nothing warns.
TEST_F(OrvoProcess, WithoutLocalAppDataTheXdgDataFolderIsUsed) {
    options_.env["LOCALAPPDATA"] = std::nullopt;
    const std::string home = appdata_.file("home");
    const std::string xdg = appdata_.file("xdg");
    options_.env["HOME"] = home;
    for (const auto& [data_home, root] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {xdg, xdg}, {std::nullopt, home + "/.local/share"}}) {
        options_.env["XDG_DATA_HOME"] = data_home;
        const auto path = run({"config", "path"});
        EXPECT_EQ(path.exit_code, 0) << path.err;
        EXPECT_EQ(path.err, "");
        EXPECT_EQ(path.out, root + "/ORVO/config-v2.json\n");
        const auto set = run({"config", "set-target",
                              "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"});
        EXPECT_EQ(set.exit_code, 0) << set.err;
        EXPECT_TRUE(std::filesystem::exists(root + "/ORVO/config-v2.json"));
        EXPECT_TRUE(std::filesystem::exists(root + "/ORVO/logs/orvo.log"));
    }
}
#endif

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


#if defined(ORVO_HAS_UI) && !defined(_WIN32)
// The Quick Access UI as a user runs it: one per session, and ended from
// another process after its drafts are saved.
TEST_F(OrvoProcess, UiRunsOnceAndShutdownEndsItWithTheDraftsSaved) {
    options_.env["QT_QPA_PLATFORM"] = "offscreen";
    const std::string config = appdata_.path() + "/ORVO/config-v2.json";
    auto first = orvo::testing::start_process(orvo_program(), {"ui"}, options_);
    // Up once its shutdown event exists.
    sim::set_object_namespace(*options_.env["ORVO_SIM_NAMESPACE"]);
    ASSERT_TRUE(orvo::testing::eventually(
        [] {
            auto event = sim::open_named_event("Local\\ORVOShutdown-v1");
            if (!event.ok()) return false;
            event->close();
            return true;
        },
        std::chrono::seconds(20)));
    const auto second = run({"ui"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_FALSE(std::filesystem::exists(config));

    const auto shutdown = run({"shutdown"});
    EXPECT_EQ(shutdown.out, "shutdown=signaled\n");
    EXPECT_EQ(shutdown.exit_code, 0);
    const auto r = first->wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(config));
    const std::string log = orvo::testing::read_file(appdata_.path() + "/ORVO/logs/orvo.log");
    const auto saving = log.find("saving mapping groups");
    const auto stopped = log.find("UI worker stopped");
    EXPECT_NE(saving, std::string::npos);
    EXPECT_NE(stopped, std::string::npos);
    EXPECT_LT(saving, stopped);
    EXPECT_EQ(run({"shutdown"}).out, "shutdown=not-running\n");
}

// True while the process has not ended (a zombie has).
bool still_running(unsigned long pid) {
    const std::string stat = orvo::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A stream-host script whose StopAll never returns cannot keep the UI: the
// process lets go of the single-instance lock, so a new UI starts at once,
// and then ends after a bounded wait with exit code 1, a warning and an
// ERROR record.
TEST_F(OrvoProcess, AStreamHostScriptThatNeverReturnsDoesNotKeepTheUi) {
    options_.env["QT_QPA_PLATFORM"] = "offscreen";
    ProcessOptions returning = options_;
    options_.env["ORVO_SIM_MACHINE"] = std::string(ORVO_EXAMPLES_DIR) + "/machine-stream-host-hangs.json";
    auto first = orvo::testing::start_process(orvo_program(), {"ui"}, options_);
    sim::set_object_namespace(*options_.env["ORVO_SIM_NAMESPACE"]);
    auto up = [] {
        return orvo::testing::eventually(
            [] {
                auto event = sim::open_named_event("Local\\ORVOShutdown-v1");
                if (!event.ok()) return false;
                event->close();
                return true;
            },
            std::chrono::seconds(20));
    };
    ASSERT_TRUE(up());
    const auto shutdown = run({"shutdown"});
    EXPECT_EQ(shutdown.out, "shutdown=signaled\n");
    EXPECT_EQ(shutdown.exit_code, 0);
    ASSERT_TRUE(orvo::testing::eventually([] { return !sim::named_object_exists("Local\\ORVOTray-v1"); },
                                          std::chrono::seconds(20)));
    // The lock went before the wait for the script.
    EXPECT_TRUE(still_running(first->id()));
    auto second = orvo::testing::start_process(orvo_program(), {"ui"}, returning);
    EXPECT_TRUE(up());

    const auto r = first->wait();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("warning: the stream host script did not end; the process ends without it\n"),
              std::string::npos)
        << r.err;
    const std::string log = orvo::testing::read_file(appdata_.path() + "/ORVO/logs/orvo.log");
    EXPECT_NE(log.find(R"("level":"ERROR","module":"sunshine","stage":"exit","mapping_session_id":"-",)"
                       R"("message":"the stream host script did not end; the process ends without it")"),
              std::string::npos)
        << log;

    EXPECT_EQ(run({"shutdown"}).out, "shutdown=signaled\n");
    EXPECT_EQ(second->wait().exit_code, 0);
}

// A UI session starts by removing what saves killed in an earlier one left,
// of both files, before it saves anything: a session killed again before its
// first save must not keep them.
TEST_F(OrvoProcess, UiStartRemovesTheTemporaryFilesOfKilledSaves) {
    options_.env["QT_QPA_PLATFORM"] = "offscreen";
    auto ended = orvo::testing::start_process("/bin/true", {}, {});
    const std::string dead = std::to_string(ended->id());
    ended->wait();
    const std::string live = std::to_string(::getpid());
    const std::string folder = appdata_.file("ORVO");
    std::filesystem::create_directories(folder);
    const std::string config_text = "{\n  \"version\": 2,\n  \"groups\": []\n}\n";
    const std::string overrides_text = "{\n  \"version\": 1,\n  \"displays\": []\n}\n";
    orvo::testing::write_file(folder + "/config-v2.json", config_text);
    orvo::testing::write_file(folder + "/display-overrides-v1.json", overrides_text);
    const std::vector<std::string> stale = {folder + "/.config-v2.json." + dead + ".4.tmp",
                                            folder + "/.display-overrides-v1.json." + dead + ".0.tmp"};
    const std::string running = folder + "/.config-v2.json." + live + ".0.tmp";  // a save still running
    for (const auto& path : stale) orvo::testing::write_file(path, "{");
    orvo::testing::write_file(running, "{");

    auto ui = orvo::testing::start_process(orvo_program(), {"ui"}, options_);
    EXPECT_TRUE(orvo::testing::eventually(
        [&] { return std::none_of(stale.begin(), stale.end(), [](auto& p) { return std::filesystem::exists(p); }); },
        std::chrono::seconds(20)));
    // Nothing was saved for it: both files are as they were.
    EXPECT_EQ(orvo::testing::read_file(folder + "/config-v2.json"), config_text);
    EXPECT_EQ(orvo::testing::read_file(folder + "/display-overrides-v1.json"), overrides_text);
    EXPECT_TRUE(std::filesystem::exists(running));

    sim::set_object_namespace(*options_.env["ORVO_SIM_NAMESPACE"]);
    ASSERT_TRUE(orvo::testing::eventually(
        [] {
            auto event = sim::open_named_event("Local\\ORVOShutdown-v1");
            if (!event.ok()) return false;
            event->close();
            return true;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(run({"shutdown"}).exit_code, 0);
    const auto r = ui->wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
}
#endif

#if defined(ORVO_HAS_UI) && defined(_WIN32)
// The same on the system's own display: the window is on the desktop with
// its content drawn. The display read may fail here (under Wine it does);
// the window shows and the drafts are saved all the same.
// ORVO_UI_SHOTS names a folder for the screen under the window (a BMP file).
TEST_F(OrvoProcess, UiShowsItsWindowRunsOnceAndShutdownEndsItWithTheDraftsSaved) {
    if (!orvo::testing::can_show_windows()) GTEST_SKIP() << "no display for windows";
    const std::string config = appdata_.path() + "\\ORVO\\config-v2.json";
    auto first = orvo::testing::start_process(orvo_program(), {"ui"}, options_);
    ASSERT_TRUE(orvo::testing::eventually(
        [] { return orvo::testing::named_event_exists(L"Local\\ORVOShutdown-v1"); }, std::chrono::seconds(30)));
    std::vector<orvo::testing::DesktopWindow> shown;
    ASSERT_TRUE(orvo::testing::eventually(
        [&] {
            shown = orvo::testing::visible_windows_of(first->id());
            return shown.size() == 1;
        },
        std::chrono::seconds(30)))
        << shown.size() << " visible windows";
    const RECT r = shown[0].rect;
    EXPECT_GE(r.right - r.left, 300);
    EXPECT_GE(r.bottom - r.top, 300);
    // Drawn: text and controls on the background, not one flat colour.
    orvo::testing::ScreenPicture picture;
    EXPECT_TRUE(orvo::testing::eventually(
        [&] {
            picture = orvo::testing::screen_picture(r);
            return picture.distinct_colors() >= 8;
        },
        std::chrono::seconds(10)))
        << picture.distinct_colors() << " colours";
    if (const char* shots = std::getenv("ORVO_UI_SHOTS"))
        picture.save_bmp(orvo::testing::build_path(shots) + "\\orvo-ui.bmp");

    const auto second = run({"ui"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(orvo::testing::visible_windows_of(first->id()).size(), 1u) << "the first UI still shows its window";
    EXPECT_FALSE(std::filesystem::exists(config));

    const auto shutdown = run({"shutdown"});
    EXPECT_EQ(shutdown.out, "shutdown=signaled\n");
    EXPECT_EQ(shutdown.exit_code, 0);
    const auto ended = first->wait();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_NE(orvo::testing::read_file(config).find("\"version\": 2"), std::string::npos);
    const std::string log = orvo::testing::read_file(appdata_.path() + "\\ORVO\\logs\\orvo.log");
    const auto saving = log.find("saving mapping groups");
    EXPECT_NE(saving, std::string::npos) << log;
    EXPECT_LT(saving, log.find("UI worker stopped"));
    EXPECT_EQ(run({"shutdown"}).out, "shutdown=not-running\n");
}
#endif

const char* kPlan =
    "{\"groups\":[{\"id\":0,\"mode\":{\"width\":1920,\"height\":1080,\"refresh_numerator\":60,"
    "\"refresh_denominator\":1},\"route\":{\"kind\":\"mirror\",\"target\":"
    "\"\\\\\\\\?\\\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}\"}},"
    "{\"id\":2,\"mode\":{\"width\":1280,\"height\":720,\"refresh_numerator\":60,\"refresh_denominator\":1},"
    "\"route\":{\"kind\":\"stream_only\"}}]}";

TEST_F(OrvoProcess, CommandLinesThatBreakTheUsage) {
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan, kPlan);
    const std::vector<std::vector<std::string>> cases = {
        {"config"}, {"config", "bogus"}, {"config", "path", "x"}, {"plan"}, {"plan", "bogus"},
        {"plan", "validate", plan, "extra"}, {"plan", "run", "missing.json", "--bogus"},
        {"map", "--target", "a", "--target", "b"}, {"map", "--hold-ms", "1", "--hold-ms", "2"}, {"map", "--bogus"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1 % args.size()]);
        const auto r = run(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kUsageText);
    }
}

TEST_F(OrvoProcess, ErrorsExitOneWithTheirDebugForm) {
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan, kPlan);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"map", "--target"}, "Error: \"--target requires a display id\"\n"},
        {{"map", "--hold-ms"}, "Error: \"--hold-ms requires a value\"\n"},
        {{"map", "--hold-ms", "-5", "--bogus"}, "Error: ParseIntError { kind: InvalidDigit }\n"},
        {{"map", "--hold-ms", ""}, "Error: ParseIntError { kind: Empty }\n"},
        {{"plan", "run"}, "Error: \"plan run requires a JSON file\"\n"},
        {{"plan", "validate"}, "Error: \"plan validate requires a JSON file\"\n"},
        {{"config", "set-target"}, "Error: \"config set-target requires a display id\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    no_app_data_folder();
    const auto r = run({"config", "bogus"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error: ConfigError(\"" + kNoAppDataFolder + "\")\n"), std::string::npos) << r.err;
}

// Through a pipe the console's lines are the UTF-8 bytes of the texts.
TEST_F(OrvoProcess, NonAsciiTextsReachAPipeAsUtf8Bytes) {
    const std::string folder = appdata_.file("\xC3\xA9t\xC3\xA9 \xE2\x80\xA6");
    const std::string orvo_folder = folder + "/ORVO";
    std::filesystem::create_directories(std::filesystem::path(std::u8string(
        reinterpret_cast<const char8_t*>(orvo_folder.data()), orvo_folder.size())));
    orvo::testing::write_file(orvo_folder + "/config-v2.json", "{ not json");
    options_.env["LOCALAPPDATA"] = folder;
    const auto path = run({"config", "path"});
    EXPECT_EQ(path.exit_code, 0) << path.err;
    EXPECT_EQ(path.out.rfind(folder, 0), 0u) << path.out;
    EXPECT_TRUE(path.out.ends_with("config-v2.json\n")) << path.out;
    const auto shown = run({"config", "show"});
    EXPECT_EQ(shown.err.rfind("warning: " + path.out.substr(0, path.out.size() - 1) + " is invalid", 0), 0u)
        << shown.err;
}

TEST_F(OrvoProcess, PlanValidateCountsTheGroups) {
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan, kPlan);
    const auto r = run({"plan", "validate", plan});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "valid_groups=2\n");
}

// A stream-only screen saved with "rotation": null (an optional member left
// as null) is a valid configuration: it is shown and edited, not replaced
// by the defaults.
TEST_F(OrvoProcess, StreamScreenWithNullRotationIsKept) {
    std::string config_path = run({"config", "path"}).out;
    ASSERT_FALSE(config_path.empty());
    config_path.pop_back();  // the line feed
    std::filesystem::create_directories(std::filesystem::u8path(config_path).parent_path());
    const std::string saved =
        "{\"version\": 2, \"groups\": [{\"id\": 0, \"route\": {\"kind\": \"mirror\", \"target_id\": \"T\"}},"
        " {\"id\": 1, \"route\": {\"kind\": \"stream_only\", \"screen\": {\"width\": 2560, \"height\": 1600,"
        " \"refresh_millihz\": 120000, \"aspect_ratio\": [16, 10], \"rotation\": null}}}], \"selected_group_id\": 1}";
    orvo::testing::write_file(config_path, saved);
    const auto shown = run({"config", "show"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("\"kind\": \"stream_only\""), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\"rotation\": \"deg0\""), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\"selected_group_id\": 1"), std::string::npos) << shown.out;

    const auto cleared = run({"config", "clear-target"});
    EXPECT_EQ(cleared.exit_code, 0) << cleared.err;
    const std::string after = orvo::testing::read_file(config_path);
    EXPECT_EQ(after.find("\"target_id\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"width\": 2560"), std::string::npos) << after;
}

#ifndef _WIN32
std::string to_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The text as a JSON string's content (backslashes doubled).
std::string json_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

const std::string kSecond = "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

TEST_F(OrvoProcess, ConfigCommandsEditGroupZero) {
    const std::string config_path = appdata_.path() + "/ORVO/config-v2.json";
    EXPECT_EQ(run({"config", "path"}).out, config_path + "\n");
    auto shown = run({"config", "show"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_NE(shown.out.find("\"kind\": \"mirror\""), std::string::npos) << shown.out;

    auto set = run({"config", "set-target", to_lower(kSecond)});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "saved=" + config_path + "\n");
    EXPECT_NE(orvo::testing::read_file(config_path).find(json_escaped(to_lower(kSecond))), std::string::npos);

    auto missing = run({"config", "set-target", "\\\\?\\DISPLAY#NONE"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "Error: \"active physical display id not found: \\\\\\\\?\\\\DISPLAY#NONE\"\n");

    EXPECT_EQ(run({"config", "clear-target"}).out, "saved=" + config_path + "\n");
    EXPECT_EQ(run({"map"}).err, "Error: \"Output 1 has no saved target display\"\n");

    orvo::testing::write_file(config_path, "{ not json");
    auto bad_show = run({"config", "show"});
    EXPECT_EQ(bad_show.exit_code, 0);
    EXPECT_EQ(bad_show.err.rfind("warning: " + config_path + " is invalid and was left unchanged: ", 0), 0u)
        << bad_show.err;
    auto bad_set = run({"config", "set-target", kSecond});
    EXPECT_EQ(bad_set.exit_code, 1);
    EXPECT_EQ(orvo::testing::read_file(config_path), "{ not json");
    EXPECT_EQ(run({"config", "reset"}).out, "reset=" + config_path + "\n");
    EXPECT_FALSE(orvo::testing::file_exists(config_path));
}

const std::string kFirst = "\\\\?\\DISPLAY#GSM5B7F#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

config::DisplayGeometry listed_geometry(std::uint32_t width, std::uint32_t height, double width_mm, double height_mm) {
    config::DisplayGeometry g;
    g.native_pixels = config::PixelSize{width, height};
    g.physical = config::DimensionsMm{width_mm, height_mm};
    return g;
}

// Output 1 mirrors the second display, sized from the first; the target
// saved onto that reference moves the reference off it, to the second,
// and sizes the new pair: the file holds no group that is its own
// reference, nor the old pair's sizing, and `orvo map` maps the new pair.
TEST_F(OrvoProcess, SetTargetOntoTheReferenceMovesItOffAndSizesTheNewPair) {
    const std::string config_path = appdata_.path() + "/ORVO/config-v2.json";
    const auto first = listed_geometry(1920, 1080, 527, 296), second = listed_geometry(2560, 1440, 597, 336);
    config::SizingRequest made;
    made.reference = first;
    made.target = second;
    made.preferred_refresh_millihz = 144000;
    config::AppConfig stored = config::default_app_config();
    stored.groups[0].route = config::GroupRouteConfig::mirror(kSecond);
    stored.groups[0].reference_source = config::ReferenceSource::display(kFirst);
    stored.groups[0].sizing = made;
    ASSERT_TRUE(config::save_app_config(config::ConfigPaths{config_path, std::nullopt}, stored).ok());

    const auto set = run({"config", "set-target", kFirst});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "saved=" + config_path + "\n");
    EXPECT_EQ(set.err, "");
    auto saved = config::parse_app_config(orvo::testing::read_file(config_path));
    ASSERT_TRUE(saved.ok()) << orvo::testing::read_file(config_path);
    const auto& group = saved->groups.at(0);
    ASSERT_NE(group.route.as_mirror(), nullptr);
    EXPECT_EQ(group.route.as_mirror()->target_id, kFirst);
    EXPECT_EQ(group.reference_source, config::ReferenceSource::display(kSecond));
    config::SizingRequest sized = made;
    sized.reference = second;
    sized.target = first;
    EXPECT_EQ(group.sizing, sized);

    const auto map = run({"map", "--hold-ms", "0"});
    EXPECT_EQ(map.exit_code, 0) << map.err;
    EXPECT_EQ(map.out.substr(map.out.size() - 8), "stopped\n") << map.out;
}

// A 10 MB file of white space and then junk: `config show` warns in one
// short line that still says where the file goes wrong, shows the default,
// keeps the same line in the log and leaves the file alone.
TEST_F(OrvoProcess, ConfigShowOfAHugeInvalidFileWarnsInOneShortLine) {
    const std::string config_path = appdata_.path() + "/ORVO/config-v2.json";
    const std::string content = std::string(10'000'000, ' ') + "junk";
    std::filesystem::create_directories(std::filesystem::u8path(appdata_.path() + "/ORVO"));
    orvo::testing::write_file(config_path, content);
    auto shown = run({"config", "show"});
    EXPECT_EQ(shown.exit_code, 0);
    const std::string warning = config_path +
                                " is invalid and was left unchanged: parse error at line 1, column 10000001: syntax "
                                "error while parsing value - invalid literal; last read: '\u2026" +
                                std::string(199, ' ') + "j'";
    EXPECT_EQ(shown.err, "warning: " + warning + "\n");
    EXPECT_NE(shown.out.find("\"kind\": \"mirror\""), std::string::npos) << shown.out;
    // A change is refused with the same text, which the log's record keeps.
    auto refused = run({"config", "set-target", kSecond});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_LT(refused.err.size(), 1000u) << refused.err.substr(0, 1000);
    const std::string log = orvo::testing::read_file(appdata_.path() + "/ORVO/logs/orvo.log");
    EXPECT_NE(log.find("\"message\":\"" + json_escaped(warning) +
                       "; run `orvo config reset` before replacing a bad config\"}"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_LT(log.size(), 2000u);
    EXPECT_EQ(orvo::testing::read_file(config_path), content);
}

// While a running UI saves (it holds the save lock), a console change
// waits for it; one kept out past its wait is told and changes nothing.
TEST_F(OrvoProcess, AConfigChangeKeptOutByAnotherSaveFailsAndChangesNothing) {
    const std::string folder = appdata_.path() + "/ORVO";
    const std::string config_path = folder + "/config-v2.json";
    ASSERT_EQ(run({"config", "set-target", kSecond}).exit_code, 0);
    const std::string before = orvo::testing::read_file(config_path);
    {
        auto held = platform::default_file_system().try_lock(folder + "/.config-v2.lock");
        ASSERT_TRUE(held.ok());
        for (const std::vector<std::string>& args : {std::vector<std::string>{"config", "clear-target"},
                                                     std::vector<std::string>{"config", "reset"}}) {
            const auto t0 = std::chrono::steady_clock::now();
            auto kept_out = run(args);
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << args[1];
            EXPECT_EQ(kept_out.exit_code, 1) << args[1];
            EXPECT_EQ(kept_out.out, "");
            EXPECT_EQ(kept_out.err, "Error: ConfigError(\"another save of " + json_escaped(config_path) +
                                        " did not finish within 2 seconds; nothing was saved\")\n");
            EXPECT_EQ(orvo::testing::read_file(config_path), before);
        }
    }
    EXPECT_EQ(run({"config", "clear-target"}).exit_code, 0);
}

// A save lock that cannot be opened (here a folder in its place) lets no
// change go ahead: each is told with the lock file and the reason, ends
// with 1, is kept in the log and changes nothing.
TEST_F(OrvoProcess, AConfigChangeWhoseLockCannotBeOpenedFailsAndChangesNothing) {
    const std::string folder = appdata_.path() + "/ORVO";
    const std::string config_path = folder + "/config-v2.json";
    const std::string lock_path = folder + "/.config-v2.lock";
    ASSERT_EQ(run({"config", "set-target", kSecond}).exit_code, 0);
    const std::string before = orvo::testing::read_file(config_path);
    std::filesystem::remove(lock_path);
    std::filesystem::create_directory(lock_path);
    const std::string told = "could not open the save lock " + lock_path + ": ";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"config", "set-target", kSecond}, std::vector<std::string>{"config", "clear-target"},
          std::vector<std::string>{"config", "reset"}}) {
        SCOPED_TRACE(args[1]);
        auto refused = run(args);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind("Error: ConfigError(\"" + json_escaped(told), 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find("; nothing was saved\")\n"), std::string::npos) << refused.err;
        EXPECT_EQ(orvo::testing::read_file(config_path), before);
    }
    const std::string log = orvo::testing::read_file(folder + "/logs/orvo.log");
    EXPECT_NE(log.find(json_escaped(told)), std::string::npos) << log;
    std::filesystem::remove(lock_path);
    EXPECT_EQ(run({"config", "clear-target"}).exit_code, 0);
}

TEST_F(OrvoProcess, ListPrintsOneLinePerDisplay) {
    const auto r = run({"list"});
    EXPECT_EQ(r.exit_code, 0);
    const auto first_end = r.out.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(r.out.substr(0, r.out.find("\tsunshine=")),
              "id=\\\\?\\DISPLAY#GSM5B7F#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}\tname=LG "
              "ULTRAGEAR\tdevice=\\\\.\\DISPLAY1\tconnector=0");
    EXPECT_NE(r.out.find("\trect=0,0,1920,1080\tnative=1920x1080\trefresh=60/1\tprimary physical\n"), std::string::npos);
    EXPECT_NE(r.out.find("\trect=1920,0,2560,1440\tnative=2560x1440\trefresh=144/1\tphysical\n"), std::string::npos);
}

// A name's control characters are written escaped: each display stays one
// line of tab-separated fields.
TEST_F(OrvoProcess, ListEscapesControlCharactersInANameSoEachDisplayStaysOneLine) {
    const std::string machine = appdata_.file("machine.json");
    orvo::testing::write_file(
        machine,
        R"({"monitors":[{"gdi_name":"\\\\.\\DISPLAY1","monitor_path":"\\\\?\\DISPLAY#AAA0001#1&1&0&UID1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",)"
        R"("friendly_name":"Desk\tLeft\r\nTop\u0085 \\ end","connector":0,"width_mm":600,"height_mm":340}]})");
    options_.env["ORVO_SIM_MACHINE"] = machine;
    const auto r = run({"list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find("\tname=Desk\\tLeft\\r\\nTop\\u{85} \\ end\tdevice="), std::string::npos) << r.out;
}

// Displays that cannot be read fail `list` and `config set-target` with the
// same error line, and the configuration is not written.
TEST_F(OrvoProcess, UnreadableDisplaysFailListAndSetTargetAlike) {
    std::string config_path = run({"config", "path"}).out;
    ASSERT_FALSE(config_path.empty());
    config_path.pop_back();  // the line feed
    const std::string machine = appdata_.file("machine.json");
    orvo::testing::write_file(machine, "{\"faults\":[{\"call\":\"QueryDisplayConfig\",\"code\":5,\"times\":-1}]}");
    options_.env["ORVO_SIM_MACHINE"] = machine;
    const std::string expected = "Error: DisplayError(\"QueryDisplayConfig failed with Win32 error 5\")\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                                 std::vector<std::string>{"config", "set-target", kSecond}}) {
        SCOPED_TRACE(args[0]);
        const auto r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
    }
    EXPECT_FALSE(orvo::testing::file_exists(config_path));
}

TEST_F(OrvoProcess, PlanRunAndMapRunEndToEndAndLeaveTheMachineAsItWas) {
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan, kPlan);
    const auto [before, after] = machine_reports();

    auto r = run({"plan", "run", plan, "--hold-ms", "+0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("group_ready=0 route=mirror device=\\\\.\\DISPLAY3 sunshine={", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\ngroup_ready=2 route=stream_only device=\\\\.\\DISPLAY4 sunshine={"), std::string::npos);
    EXPECT_NE(r.out.find("\nrunning_groups=2\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "stopped\n");
    EXPECT_EQ(orvo::testing::read_file(after), orvo::testing::read_file(before));

    auto m = run({"map", "--target", kSecond, "--hold-ms", "0"});
    EXPECT_EQ(m.exit_code, 0) << m.err;
    EXPECT_EQ(m.out.rfind("running=\\\\?\\DISPLAY#ORV0C01#", 0), 0u) << m.out;
    EXPECT_EQ(m.out.substr(m.out.size() - 8), "stopped\n");
    EXPECT_EQ(orvo::testing::read_file(after), orvo::testing::read_file(before));

    // Enter stops a run without a hold time; so does the end of input.
    auto entered = run({"plan", "run", plan}, "\n");
    EXPECT_EQ(entered.exit_code, 0);
    EXPECT_NE(entered.out.find("Press Enter to stop.\n"), std::string::npos);
    EXPECT_EQ(orvo::testing::read_file(after), orvo::testing::read_file(before));
}

// A slow first frame used to put the first frame-rate line out at once,
// from the draw thread, before the main thread had printed the start's own
// lines. The order is fixed: the start's lines, frame rates, "stopped".
TEST_F(OrvoProcess, FrameRateLinesFollowTheStartsLinesWhenTheFirstFrameIsSlow) {
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan, kPlan);
    const std::string machine = appdata_.file("machine.json");
    orvo::testing::write_file(machine, "{\"frames\":{\"first_frame_delay_ms\":1500}}");
    options_.env["ORVO_SIM_MACHINE"] = machine;

    const auto m = run({"map", "--target", kSecond, "--hold-ms", "1600"});
    EXPECT_EQ(m.exit_code, 0) << m.err;
    auto lines = orvo::testing::lines_of(m.out);
    ASSERT_GE(lines.size(), 3u) << m.out;
    EXPECT_EQ(lines.front().rfind("running=\\\\?\\DISPLAY#ORV0C01#", 0), 0u) << m.out;
    EXPECT_EQ(lines.back(), "stopped");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("fps=", 0), 0u) << m.out;

    const auto p = run({"plan", "run", plan, "--hold-ms", "1600"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    lines = orvo::testing::lines_of(p.out);
    ASSERT_GE(lines.size(), 5u) << p.out;
    EXPECT_EQ(lines[0].rfind("group_ready=0 ", 0), 0u) << p.out;
    EXPECT_EQ(lines[1].rfind("group_ready=2 ", 0), 0u) << p.out;
    EXPECT_EQ(lines[2], "running_groups=2") << p.out;
    EXPECT_EQ(lines.back(), "stopped");
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("group=0 fps=", 0), 0u) << p.out;
}

// One rule set decides whether an id names a target display, for the saved
// target and for a mapping alike; each words the refusal its own way.
TEST_F(OrvoProcess, TargetRulesHoldForConfigSetTargetAndMapAlike) {
    const std::string machine = appdata_.file("machine.json");
    orvo::testing::write_file(machine, R"({"monitors":[
        {"gdi_name":"\\\\.\\DISPLAY1","monitor_path":"\\\\?\\DISPLAY#AAA#1","x":0},
        {"gdi_name":"\\\\.\\DISPLAY2","monitor_path":"\\\\?\\DISPLAY#TWICE#1","x":1920,"connector":1},
        {"gdi_name":"\\\\.\\DISPLAY3","monitor_path":"\\\\?\\display#twice#1","x":3840,"connector":2},
        {"gdi_name":"\\\\.\\DISPLAY4","monitor_path":"\\\\?\\DISPLAY#CLONEA#1","x":5760,"connector":3},
        {"gdi_name":"\\\\.\\DISPLAY4","monitor_path":"\\\\?\\DISPLAY#CLONEB#1","x":5760,"connector":4,
         "clone_of":"\\\\.\\DISPLAY4"}]})");
    options_.env["ORVO_SIM_MACHINE"] = machine;
    const std::string config_path = appdata_.path() + "/ORVO/config-v2.json";
    struct Case {
        std::string id;
        std::string saved_error;  // empty: accepted
        std::string map_error;
    } cases[] = {
        {"\\\\?\\display#aaa#1", "", ""},
        {"\\\\?\\DISPLAY#NONE#1", "active physical display id not found: \\\\?\\DISPLAY#NONE#1",
         "active display id not found: \\\\?\\DISPLAY#NONE#1"},
        {"\\\\?\\DISPLAY#Twice#1", "display id is ambiguous: \\\\?\\DISPLAY#Twice#1",
         "display id is ambiguous: \\\\?\\DISPLAY#Twice#1"},
        {"\\\\?\\DISPLAY#CLONEA#1", "cloned outputs sharing one GDI display name are not supported",
         "cloned outputs sharing one GDI display name are not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto set = run({"config", "set-target", c.id});
        const auto map = run({"map", "--target", c.id, "--hold-ms", "0"});
        if (c.saved_error.empty()) {
            EXPECT_EQ(set.exit_code, 0) << set.err;
            EXPECT_EQ(set.out, "saved=" + config_path + "\n");
            EXPECT_EQ(map.exit_code, 0) << map.err;
            EXPECT_EQ(map.out.substr(map.out.size() - 8), "stopped\n");
            continue;
        }
        EXPECT_EQ(set.exit_code, 1);
        EXPECT_EQ(set.err, "Error: " + debug_quote(c.saved_error) + "\n");
        EXPECT_EQ(map.exit_code, 1);
        EXPECT_EQ(map.out, "");
        EXPECT_EQ(map.err, "Error: MappingError { stage: \"target\", group_id: Some(0), message: " +
                               debug_quote(c.map_error) + " }\n");
    }
    // A refused id leaves the saved target as it was: `map` still maps it.
    const auto again = run({"map", "--hold-ms", "0"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
}

TEST_F(OrvoProcess, CtrlCStopsARunAndRestores) {
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan, kPlan);
    const auto [before, after] = machine_reports();
    ProcessOptions o = options_;
    o.keep_stdin_open = true;
    auto p = orvo::testing::start_process(orvo_program(), {"plan", "run", plan}, o);
    ASSERT_TRUE(p->wait_for_output("Press Enter to stop.\n", std::chrono::seconds(20)));
    p->interrupt();
    const auto r = p->wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "stopped\n");
    EXPECT_EQ(orvo::testing::read_file(after), orvo::testing::read_file(before));
}

TEST_F(OrvoProcess, PlanRunFailingInAStageLeavesNothingBehind) {
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan, kPlan);
    const std::string machine = appdata_.file("machine.json");
    orvo::testing::write_file(machine, "{\"faults\":[{\"call\":\"SwDeviceCreate\",\"code\":31,\"times\":-1}]}");
    options_.env["ORVO_SIM_MACHINE"] = machine;
    const auto [before, after] = machine_reports();
    const auto r = run({"plan", "run", plan, "--hold-ms", "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: MappingError { stage: \"device\", group_id: None, message: ", 0), 0u) << r.err;
    EXPECT_EQ(orvo::testing::read_file(after), orvo::testing::read_file(before));
}

// The machine description is this project's own format: a misspelt or
// repeated key, a root that is not an object, a number its field cannot hold
// (negative, fractional, out of range, a zero-sized mode), or a fault of no
// call is refused with the file's name, never run as the built-in machine,
// with a wrapped or truncated value, or with what would do nothing.
TEST_F(OrvoProcess, AMachineDescriptionWithAnUnknownKeyOrAnImpossibleNumberIsRefused) {
    const std::string machine = appdata_.file("machine.json");
    options_.env["ORVO_SIM_MACHINE"] = machine;
    const struct {
        const char* text;
        const char* what;
    } cases[] = {
        {R"({"driver": {"instaled": false}})", "unknown key \"instaled\" in driver"},
        {R"({"monitor": []})", "unknown key \"monitor\" in the description"},
        {"[]", "the description is not a JSON object"},
        {R"({"monitors": [{"monitor_path": "\\\\?\\DISPLAY#A#1", "widht": 800}]})", "unknown key \"widht\" in a monitor"},
        {R"({"faults": {"call": "SwDeviceCreate"}})", "faults is not a JSON array"},
        {R"({"driver": {"arrival_ms": -1}})", "\"arrival_ms\" in driver must be a whole number from 0 to 4294967295, not -1"},
        {R"({"frames": {"first_frame_delay_ms": -5}})",
         "\"first_frame_delay_ms\" in frames must be a whole number from 0 to 4294967295, not -5"},
        {R"({"driver": {"arrival_ms": 1.5}})", "\"arrival_ms\" in driver must be a whole number from 0 to 4294967295, not 1.5"},
        {R"({"monitors": [{"monitor_path": "\\\\?\\DISPLAY#A#1", "width": 1e20}]})",
         "\"width\" in a monitor must be a whole number from 1 to 4294967295, not 1e+20"},
        {R"({"monitors": [{"monitor_path": "\\\\?\\DISPLAY#A#1", "x": 2147483648}]})",
         "\"x\" in a monitor must be a whole number from -2147483648 to 2147483647, not 2147483648"},
        {R"({"windows": [{"rect": [0, 0, 800.5, 600]}]})",
         "\"rect\" in a window must be a whole number from -2147483648 to 2147483647, not 800.5"},
        {R"({"faults": [{"call": "SwDeviceCreate", "times": -2}]})",
         "\"times\" in a fault must be a whole number from -1 to 2147483647, not -2"},
        {R"({"driver": {"removal_ms": "300"}})",
         "\"removal_ms\" in driver must be a whole number from 0 to 4294967295, not \"300\""},
        // What would do nothing: a monitor nothing can show, a fault no call
        // fires, a key whose first value would be dropped.
        {R"({"monitors": [{"monitor_path": "\\\\?\\DISPLAY#A#1", "width": 0}]})",
         "\"width\" in a monitor must be a whole number from 1 to 4294967295, not 0"},
        {R"({"monitors": [{"monitor_path": "\\\\?\\DISPLAY#A#1", "height": 0}]})",
         "\"height\" in a monitor must be a whole number from 1 to 4294967295, not 0"},
        {R"({"monitors": [{"monitor_path": "\\\\?\\DISPLAY#A#1", "extra_modes": [{"frequency": 0}]}]})",
         "\"frequency\" in an extra mode must be a whole number from 1 to 4294967295, not 0"},
        {R"({"faults": [{"call": "SwDeviceCreat", "times": -1}]})", "unknown call \"SwDeviceCreat\" in a fault"},
        {R"({"faults": [{"code": 31, "times": -1}]})", "every fault needs a call"},
        {R"({"driver": {"installed": false, "installed": true}})", "duplicate key \"installed\" in driver"},
        {R"({"stream_host": {}, "stream_host": {"installed": false}})",
         "duplicate key \"stream_host\" in the description"},
        {R"({"monitors": [{"monitor_path": "\\\\?\\DISPLAY#A#1"}, {"monitor_path": "\\\\?\\DISPLAY#B#1", "x": 0, "x": 1920}]})",
         "duplicate key \"x\" in a monitor"},
        {R"({"faults": [{"call": "SwDeviceCreate", "call": "QueryDisplayConfig"}]})",
         "duplicate key \"call\" in a fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        orvo::testing::write_file(machine, c.text);
        const auto r = run({"list"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: " + debug_quote("simulated machine description " + machine + ": " + c.what) + "\n");
    }
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// A renderer stuck in its first present outlasts both the first-frame limit
// and the stop's 2 s wait, so the start fails with the stop's error and the
// renderer is left running. It ends during the process's exit, reporting
// the cancelled start; the exit waits for it and the machine is left as it
// was, with no fault report. The log has the start's ERROR record and none
// of an exit that ended without the renderer (renderer_tests shows that one).
TEST_F(OrvoProcess, ARendererStuckPastTheFirstFrameLimitIsLeftToEndByItself) {
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan,
                              "{\"groups\":[{\"id\":0,\"mode\":{\"width\":1920,\"height\":1080,\"refresh_numerator\":60,"
                              "\"refresh_denominator\":1},\"route\":{\"kind\":\"mirror\",\"target\":\"" +
                                  json_escaped(kSecond) + "\"}}]}");
    const std::string machine = appdata_.file("machine.json");
    orvo::testing::write_file(machine, R"({"frames": {"present_delay_ms": 15000}})");
    options_.env["ORVO_SIM_MACHINE"] = machine;
    const auto [before, after] = machine_reports();

    const auto r = run({"plan", "run", plan, "--hold-ms", "0"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: MappingError { stage: \"first-frame\", group_id: Some(0), message: \"renderer did not receive "
              "and draw a first frame within 10 seconds; cleanup was incomplete: renderer did not stop within 2 "
              "seconds\" }\n"
              "group=0 renderer_error=mapping start was cancelled\n");
    EXPECT_EQ(orvo::testing::read_file(after), orvo::testing::read_file(before));
    const std::string log = orvo::testing::read_file(appdata_.path() + "/ORVO/logs/orvo.log");
    EXPECT_NE(log.find(R"("level":"ERROR","module":"mapping","stage":"first-frame")"), std::string::npos) << log;
    EXPECT_EQ(log.find(R"("module":"renderer","stage":"exit")"), std::string::npos) << log;
}

// A file-size limit (`ulimit -f`) fails the save as a full disk does: a
// clear error, the old file kept, no temporary file left.
TEST_F(OrvoProcess, AFileSizeLimitFailsASaveWithAnError) {
    // ThreadSanitizer's runtime writes a file of its own before main, which
    // the limit ends before the program can ignore the signal.
    if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer's runtime cannot start under a file-size limit";
    const std::string folder = appdata_.file("ORVO");
    std::filesystem::create_directories(folder);
    const auto r = orvo::testing::run_process(
        "/bin/sh", {"-c", "ulimit -f 0; exec \"$0\" config set-target \"$1\"", orvo_program(), kSecond}, options_);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("Error: ConfigError(\"could not write temporary config " + folder + "/.config-v2.json."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/config-v2.json"));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().rfind(".config-v2.json.", 0), 0u) << entry.path();
}

// A save removes what a save killed midway left: the temporary files of
// the same file by processes that no longer run, and nothing else.
TEST_F(OrvoProcess, ASaveRemovesTheTemporaryFilesOfKilledSaves) {
    auto ended = orvo::testing::start_process("/bin/true", {}, {});
    const std::string dead = std::to_string(ended->id());
    ended->wait();
    const std::string live = std::to_string(::getpid());
    const std::string folder = appdata_.file("ORVO");
    std::filesystem::create_directories(folder);
    const std::vector<std::string> stale = {".config-v2.json." + dead + ".0.tmp", ".config-v2.json." + dead + ".17.tmp"};
    const std::vector<std::string> kept = {
        ".config-v2.json." + live + ".0.tmp",           // a save still running
        ".display-overrides-v1.json." + dead + ".0.tmp",  // another file's
        ".config-v2.json." + dead + ".x.tmp", ".config-v2.json." + dead + ".0.tmp.bak", "config-v2.json." + dead + ".0.tmp",
    };
    for (const auto& name : stale) orvo::testing::write_file(folder + "/" + name, "{");
    for (const auto& name : kept) orvo::testing::write_file(folder + "/" + name, "{");
    const auto r = run({"config", "set-target", kSecond});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
}
#else
TEST_F(OrvoProcess, UnderWineTheDisplayReadFailsCleanly) {
    const auto list = run({"list"});
    EXPECT_EQ(list.exit_code, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(list.err, "Error: DisplayError(\"DisplayConfigGetDeviceInfo(adapter) failed with Win32 error 50\")\n");
    const std::string plan = appdata_.file("plan.json");
    orvo::testing::write_file(plan, kPlan);
    const auto r = run({"plan", "run", plan, "--hold-ms", "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: MappingError { stage: \"target\", group_id: None, message: \"DisplayConfigGetDeviceInfo(adapter) "
              "failed with Win32 error 50\" }\n");
    // Nothing was left: a second run meets the same stage, not the gate.
    EXPECT_EQ(run({"plan", "run", plan, "--hold-ms", "0"}).err, r.err);
}
#endif

}  // namespace
}  // namespace orvo::cli::cli_process_test

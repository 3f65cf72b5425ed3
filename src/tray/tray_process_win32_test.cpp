// Runs the built `orvo_tray.exe` (and `orvo.exe` beside it) as a user would,
// on the system's own display, and checks what can be seen of it: the
// program kind, its windows, exit codes, the log and the saved files.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <string_view>

#include "desktop_win32.h"
#include "eventually.h"
#include "process_runner.h"
#include "test_support.h"

namespace orvo::tray::tray_process_win32_test {
namespace {

using namespace std::chrono_literals;
using orvo::testing::ProcessOptions;

constexpr const wchar_t* kShutdownEvent = L"Local\\ORVOShutdown-v1";
// The hidden window Qt keeps for its tray icon: its class name is this,
// after a prefix of Qt's version ("Qt642" for 6.4.2).
constexpr std::wstring_view kTrayIconWindowClass = L"TrayIconMessageWindowClass";

bool has_tray_icon_window(const std::vector<orvo::testing::DesktopWindow>& windows) {
    for (const auto& w : windows)
        if (w.class_name.ends_with(kTrayIconWindowClass)) return true;
    return false;
}

std::string tray_program() { return orvo::testing::build_path(ORVO_TRAY_PROGRAM); }
std::string orvo_program() { return orvo::testing::build_path(ORVO_PROGRAM); }

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The subsystem field of a program's PE header (0 when unreadable).
int pe_subsystem(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    if (!in.read(reinterpret_cast<char*>(&dos), sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return 0;
    IMAGE_NT_HEADERS64 nt{};
    in.seekg(dos.e_lfanew);
    if (!in.read(reinterpret_cast<char*>(&nt), sizeof nt) || nt.Signature != IMAGE_NT_SIGNATURE) return 0;
    return nt.OptionalHeader.Subsystem;
}

// The tray program opens no console; the console program is one.
TEST(TrayProgram, IsWindowedWhileTheConsoleProgramIsNot) {
    EXPECT_EQ(pe_subsystem(tray_program()), IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(pe_subsystem(orvo_program()), IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

class TrayProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!orvo::testing::can_show_windows()) GTEST_SKIP() << "no display for windows";
        options_.env["LOCALAPPDATA"] = appdata_.path();
    }

    orvo::testing::ProcessOutput run(const std::string& program, const std::vector<std::string>& args) {
        return orvo::testing::run_process(program, args, options_);
    }
    std::string log() const { return orvo::testing::read_file(appdata_.path() + "\\ORVO\\logs\\orvo.log"); }
    std::string saved_config() const { return orvo::testing::read_file(appdata_.path() + "\\ORVO\\config-v2.json"); }

    orvo::testing::TempDir appdata_;
    ProcessOptions options_;
};

// A user's session: the tray runs with only its tray icon (no window on the
// desktop), a second tray and `orvo ui` end at once without a UI of their
// own, and `orvo shutdown` ends the first after it saved the drafts.
TEST_F(TrayProcess, OneTrayPerSessionWithOnlyItsIconAndShutdownEndsItWithTheDraftsSaved) {
    auto tray = orvo::testing::start_process(tray_program(), {}, options_);
    ASSERT_TRUE(orvo::testing::eventually([] { return orvo::testing::named_event_exists(kShutdownEvent); }, 30000ms));
    EXPECT_TRUE(orvo::testing::eventually(
        [&] { return has_tray_icon_window(orvo::testing::top_level_windows_of(tray->id())); }, 10000ms))
        << orvo::testing::class_names(orvo::testing::top_level_windows_of(tray->id()));
    EXPECT_EQ(orvo::testing::visible_windows_of(tray->id()).size(), 0u);

    const auto second = run(tray_program(), {"--bogus", "ui"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(count_of(log(), "\"ORVO tray started\""), 2);
    const auto console_ui = run(orvo_program(), {"ui"});
    EXPECT_EQ(console_ui.exit_code, 0) << console_ui.err;
    EXPECT_EQ(console_ui.err, "");
    EXPECT_TRUE(orvo::testing::named_event_exists(kShutdownEvent)) << "the first tray still runs";
    EXPECT_EQ(orvo::testing::visible_windows_of(tray->id()).size(), 0u);
    EXPECT_EQ(saved_config(), "") << "nothing saved before the exit";

    const auto shutdown = run(orvo_program(), {"shutdown"});
    EXPECT_EQ(shutdown.exit_code, 0);
    EXPECT_EQ(shutdown.out, "shutdown=signaled\n");
    const auto ended = tray->wait();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(ended.err.find("Error"), std::string::npos) << ended.err;
    EXPECT_NE(saved_config().find("\"version\": 2"), std::string::npos) << saved_config();
    EXPECT_EQ(count_of(log(), "\"saving mapping groups\""), 1) << "one UI ran";
    EXPECT_EQ(run(orvo_program(), {"shutdown"}).out, "shutdown=not-running\n");
}

}  // namespace
}  // namespace orvo::tray::tray_process_win32_test

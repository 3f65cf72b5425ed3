// The shell seam on Windows (under Wine with an X display): the real Windows
// folder and monitor queries; the start of explorer.exe itself is replaced.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "common/text.h"
#include "quick_access/diagnostics_texts.h"
#include "quick_access/shell.h"

namespace orvo::quick_access::shell_win32_test {
namespace {

// The real Windows folder, with the start recorded instead of made.
class RecordingLauncher final : public ShellLauncher {
public:
    platform::OsResult<std::string> windows_directory() override {
        return default_shell_launcher().windows_directory();
    }
    platform::OsResult<void> start_detached(const std::string& program, const std::string& line) override {
        started.push_back(ExplorerCommand{program, line});
        return {};
    }
    std::vector<ExplorerCommand> started;
};

TEST(ShellWin32, ExplorerIsTheOneInTheWindowsFolder) {
    RecordingLauncher launcher;
    ASSERT_TRUE(reveal_log_folder(launcher, std::string("C:\\Users\\A B, C\\ORVO\\logs\\orvo.log")).ok());
    ASSERT_EQ(launcher.started.size(), 1u);
    const std::string& program = launcher.started[0].program;
    const auto folder = default_shell_launcher().windows_directory();
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(program, *folder + "\\explorer.exe");
    const std::u16string wide = utf8_to_utf16(program);
    EXPECT_NE(GetFileAttributesW(reinterpret_cast<LPCWSTR>(wide.c_str())), INVALID_FILE_ATTRIBUTES) << program;
    EXPECT_EQ(launcher.started[0].command_line, "\"" + program + "\" \"C:\\Users\\A B, C\\ORVO\\logs\"");

    // The command line splits into the program and one argument.
    int count = 0;
    const std::u16string line = utf8_to_utf16(launcher.started[0].command_line);
    LPWSTR* args = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(line.c_str()), &count);
    ASSERT_NE(args, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(utf16_to_utf8(reinterpret_cast<const char16_t*>(args[1])), "C:\\Users\\A B, C\\ORVO\\logs");
    LocalFree(args);
}

TEST(ShellWin32, MonitorAndTrayQueries) {
    ShellQueries& shell = default_shell_queries(u"ORVOTestNoSuchTrayWindowClass");
    EXPECT_EQ(shell.tray_icon_rect(), std::nullopt);
    const auto area = shell.monitor_near(10, 10);
    ASSERT_TRUE(area);
    EXPECT_GT(area->monitor.right - area->monitor.left, 0);
    EXPECT_GE(area->work.left, area->monitor.left);
    EXPECT_LE(area->work.bottom, area->monitor.bottom);
    EXPECT_EQ(shell.current_process_id(), GetCurrentProcessId());
}

}  // namespace
}  // namespace orvo::quick_access::shell_win32_test

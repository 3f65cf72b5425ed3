// Runs the probe program from a copy of its folder, as a user who received
// that folder would, and checks what its window drew. In the windows build
// the folder is the deployed one and this runs in a fresh Wine prefix, so a
// missing DLL, plugin, QML module or font shows here.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "process_runner.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvo::ui_runtime_test {
namespace {
namespace fs = std::filesystem;
using orvo::testing::ProcessOptions;

fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::map<std::string, std::string> parse_lines(const std::string& out) {
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Whether the platform's windowing can show a window: Windows always can;
// Wine and X11 need an X display.
bool can_show_windows() {
#ifdef _WIN32
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return !wine || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0;
#else
    return std::getenv("DISPLAY") != nullptr;
#endif
}

struct Case {
    const char* name;
    std::optional<std::string> qpa;  // QT_QPA_PLATFORM, unset for the platform's own
    const char* platform;            // what Qt reports it runs on
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

#ifdef _WIN32
constexpr const char* kNativePlatform = "windows";
#else
constexpr const char* kNativePlatform = "xcb";
#endif

class UiRuntime : public ::testing::TestWithParam<Case> {};

TEST_P(UiRuntime, DeployedFolderShowsTheWindow) {
    const Case& c = GetParam();
    if (!c.qpa && !can_show_windows()) GTEST_SKIP() << "no display to show a window on";

    // The program's folder, copied where a user might unpack it.
    const fs::path probe = to_path(testing::build_path(ORVO_PROBE_PATH));
    testing::TempDir home;
    const fs::path folder = to_path(home.file("ORVO"));
    fs::copy(probe.parent_path(), folder, fs::copy_options::recursive);
    const std::u8string program = (folder / probe.filename()).u8string();
    const std::string png = home.file("grab.png");

    ProcessOptions options;
    options.env["QT_QPA_PLATFORM"] = c.qpa;
    // Nothing of a developer's Qt set-up may help it.
    for (const char* name : {"QT_PLUGIN_PATH", "QML_IMPORT_PATH", "QML2_IMPORT_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH",
                             "QT_QUICK_CONTROLS_STYLE"})
        options.env[name] = std::nullopt;
    const auto result = orvo::testing::run_process(std::string(program.begin(), program.end()), {png}, options);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;

    auto seen = parse_lines(result.out);
    std::cout << result.out;
    RecordProperty("tray_available", seen["tray_available"]);
    EXPECT_EQ(seen["platform"], c.platform);
    EXPECT_EQ(seen["style"], "Basic");
    EXPECT_EQ(seen["exposed"], "true");
    EXPECT_TRUE(seen["tray_available"] == "true" || seen["tray_available"] == "false") << seen["tray_available"];
    EXPECT_EQ(seen["font"], "Roboto");
    EXPECT_EQ(seen["grab"], "240x160");
    EXPECT_EQ(seen["swatch"], "#3a7bd5");
    EXPECT_EQ(seen["screen_swatch"], "#3a7bd5");  // on the screen too, not only in the grab
    EXPECT_EQ(seen["button"], "#e0e0e0");  // the Basic style's button
    // Roboto's glyphs at 24 px ink a few hundred pixels; no font, none.
    EXPECT_GT(std::stoi(seen["text_ink"].empty() ? "0" : seen["text_ink"]), 200);
    EXPECT_EQ(testing::read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

INSTANTIATE_TEST_SUITE_P(Platforms, UiRuntime,
                         ::testing::Values(Case{"offscreen", "offscreen", "offscreen"},
                                           Case{"windowed", std::nullopt, kNativePlatform}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvo::ui_runtime_test

// The real display calls under Wine: Wine 8 refuses the adapter-name
// request, so a full read fails with that call's text after five attempts.
#include <gtest/gtest.h>

#include <chrono>

#include "display/display_modes.h"

#include <windows.h>

namespace orvo::display::display_wine_test {
namespace {

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The known Wine 8 result: a newer Wine that answers the request shows here.
TEST(RealDisplays, WineRefusesTheAdapterNameRequest) {
    if (!under_wine()) GTEST_SKIP() << "pins Wine's answer only";
    const auto start = std::chrono::steady_clock::now();
    auto result = read_displays(true);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.ok()) << "Wine answered every display request";
    EXPECT_EQ(result.error().message(), "DisplayConfigGetDeviceInfo(adapter) failed with Win32 error 50");
    EXPECT_GE(elapsed, std::chrono::milliseconds(95));  // five 20 ms pauses
    EXPECT_EQ(result.error().debug(),
              "DisplayError(\"DisplayConfigGetDeviceInfo(adapter) failed with Win32 error 50\")");
}

TEST(RealDisplays, ApplyRefusesAModeTheDisplayDoesNotList) {
    DisplayInfo display;
    display.device = "\\\\.\\DISPLAY1";
    auto result = apply_display_mode(display, config::VirtualMode{16384, 16384, 999, 1});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "\\\\.\\DISPLAY1 does not expose requested mode 16384x16384@999");
}

}  // namespace
}  // namespace orvo::display::display_wine_test

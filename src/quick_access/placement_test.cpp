#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "quick_access/controller_test_support.h"
#include "quick_access/placement.h"

namespace orvo::quick_access::placement_test {
namespace {

using testing::FakeShell;
using testing::FakeTimers;
using testing::FakeWindowHost;

TEST(Placement, FlyoutGoesToTheTaskbarEdgeWithinTheWorkArea) {
    const Rect monitor{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        Rect anchor;
        Rect work;
        std::int32_t w, h;
        std::int32_t x, y;
    };
    for (const Case& c : std::vector<Case>{
             {"bottom, clamped right", {1800, 1050, 1824, 1074}, {0, 0, 1920, 1040}, 384, 544, 1536, 488},
             {"bottom, centred", {900, 1050, 924, 1074}, {0, 0, 1920, 1040}, 384, 544, 720, 488},
             {"top, clamped left", {100, 10, 124, 34}, {0, 40, 1920, 1080}, 384, 544, 0, 48},
             {"left", {20, 500, 44, 524}, {60, 0, 1920, 1080}, 384, 544, 68, 240},
             {"right", {1880, 600, 1904, 624}, {0, 0, 1860, 1080}, 384, 544, 1468, 340},
             {"hidden taskbar, a tie goes to the top", {959, 539, 961, 541}, monitor, 384, 544, 768, 8},
             {"hidden taskbar, right edge nearest", {1899, 499, 1901, 501}, monitor, 384, 544, 1528, 228},
             {"hidden taskbar, bottom edge nearest", {500, 1000, 501, 1001}, monitor, 384, 544, 308, 528},
             {"wider than the work area", {900, 1050, 924, 1074}, {0, 0, 1920, 1040}, 2000, 544, 0, 488},
         }) {
        const Rect r = flyout_rect(c.anchor, MonitorArea{monitor, c.work}, c.w, c.h);
        EXPECT_EQ(r, (Rect{c.x, c.y, c.x + c.w, c.y + c.h})) << c.what;
    }
}

TEST(Placement, TheCursorStandsInForAMissingTrayIcon) {
    auto window = std::make_shared<QuickAccessWindow>();
    FakeWindowHost host;
    window->set_host(&host);
    FakeShell shell;
    shell.cursor = Rect{900, 1050, 901, 1051};
    place_flyout_near_tray(*window, shell);
    EXPECT_EQ(host.position, (std::pair<std::int32_t, std::int32_t>{708, 488}));
    shell.tray = Rect{1800, 1050, 1824, 1074};
    place_flyout_near_tray(*window, shell);
    EXPECT_EQ(host.position, (std::pair<std::int32_t, std::int32_t>{1536, 488}));
    // Nothing to anchor to, or no monitor: the window stays where it is.
    shell.tray.reset();
    shell.cursor.reset();
    place_flyout_near_tray(*window, shell);
    shell.cursor = Rect{1, 1, 2, 2};
    shell.monitor.reset();
    place_flyout_near_tray(*window, shell);
    EXPECT_EQ(host.moves, 2);
}

TEST(Placement, ShowingPlacesRaisesAndFillsTheLanAddress) {
    auto window = std::make_shared<QuickAccessWindow>();
    FakeWindowHost host;
    window->set_host(&host);
    FakeShell shell;
    shell.tray = Rect{1800, 1050, 1824, 1074};
    FakeTimers timers;
    UiServices services;
    services.timers = &timers;
    services.shell = &shell;
    services.find_lan_address = [] {
        return Result<std::optional<stream_host::Ipv4Address>, std::string>(
            std::optional(stream_host::Ipv4Address{{192, 168, 1, 20}}));
    };
    show_quick_access(*window, services);
    EXPECT_EQ(window->lan_address(), "192.168.1.20");
    EXPECT_TRUE(host.visible());
    EXPECT_EQ(host.snapshots, 1);
    EXPECT_TRUE(shell.raised.empty());  // after the handler has returned
    timers.run_zero_delay();
    EXPECT_EQ(shell.raised.size(), 1u);
    EXPECT_EQ(host.redraws, 1);

    services.find_lan_address = [] { return Result<std::optional<stream_host::Ipv4Address>, std::string>(fail(std::string("no adapters"))); };
    show_quick_access(*window, services);
    EXPECT_EQ(window->lan_address(), "--");

    host.position.reset();
    schedule_relayout(WeakHandle(*window), services);
    EXPECT_FALSE(host.position);
    timers.run_zero_delay();
    EXPECT_TRUE(host.position);
}

// Placed again while open (after a page change): by the icon when the
// shell gives its rectangle, else by the anchor the window opened at, never
// by the cursor, which now lies on the window.
TEST(Placement, PlacedAgainByTheIconElseByTheAnchorItOpenedAt) {
    auto window = std::make_shared<QuickAccessWindow>();
    FakeWindowHost host;
    window->set_host(&host);
    FakeShell shell;
    FakeTimers timers;
    UiServices services;
    services.timers = &timers;
    services.shell = &shell;
    const auto relayout = [&] {
        schedule_relayout(WeakHandle(*window), services);
        timers.run_zero_delay();
        return *host.position;
    };
    using Position = std::pair<std::int32_t, std::int32_t>;
    shell.cursor = Rect{900, 1050, 901, 1051};
    show_quick_access(*window, services);
    EXPECT_EQ(host.position, (Position{708, 488}));
    shell.cursor = Rect{760, 600, 761, 601};  // on the window's own button
    EXPECT_EQ(relayout(), (Position{708, 488}));
    shell.tray = Rect{1800, 1050, 1824, 1074};  // the shell answers now
    EXPECT_EQ(relayout(), (Position{1536, 488}));
    shell.tray.reset();
    EXPECT_EQ(relayout(), (Position{1536, 488})) << "by the icon it was last placed at";
    // A new show starts from the cursor again.
    show_quick_access(*window, services);
    EXPECT_EQ(host.position, (Position{568, 488}));
}

TEST(Placement, AutoHideOnlyForAnotherProcessesForegroundWindow) {
    auto window = std::make_shared<QuickAccessWindow>();
    FakeWindowHost host;
    window->set_host(&host);
    FakeShell shell;
    const WeakHandle<QuickAccessWindow> weak(*window);
    host.show();
    for (const auto& foreground : std::vector<std::optional<std::uint32_t>>{std::nullopt, shell.self}) {
        shell.foreground = foreground;
        auto_hide_tick(weak, shell);
        EXPECT_TRUE(host.visible());
    }
    shell.foreground = shell.self + 1;
    auto_hide_tick(weak, shell);
    EXPECT_FALSE(host.visible());
    EXPECT_EQ(host.hides, 1);
    auto_hide_tick(weak, shell);  // hidden already
    EXPECT_EQ(host.hides, 1);
}

TEST(Placement, AutoHideWaitsForTheRaiseAfterAShow) {
    // Opened from the tray: the taskbar's window is in front until the
    // raise runs, and the auto-hide tick can come due first.
    auto window = std::make_shared<QuickAccessWindow>();
    FakeWindowHost host;
    window->set_host(&host);
    FakeShell shell;
    shell.foreground = shell.self + 1;
    FakeTimers timers;
    UiServices services;
    services.timers = &timers;
    services.shell = &shell;
    const WeakHandle<QuickAccessWindow> weak(*window);
    show_quick_access(*window, services);
    // The tick comes due before the zero-delay raise has run.
    auto_hide_tick(weak, shell);
    EXPECT_TRUE(host.visible());
    EXPECT_EQ(host.hides, 0);
    timers.run_zero_delay();
    EXPECT_EQ(shell.raised.size(), 1u);
    // Raised: another application coming to the front hides it again.
    shell.foreground = shell.self;
    auto_hide_tick(weak, shell);
    EXPECT_TRUE(host.visible());
    shell.foreground = shell.self + 2;
    auto_hide_tick(weak, shell);
    EXPECT_FALSE(host.visible());
}

// The raise that a show posts runs only on a native window that exists:
// one not made yet is waited for while the window stays shown, one gone
// (or never made) takes no raise, and the auto-hide waits no longer.
TEST(Placement, TheRaiseWaitsForTheNativeWindowAndSkipsAGoneOne) {
    auto window = std::make_shared<QuickAccessWindow>();
    FakeWindowHost host;
    window->set_host(&host);
    FakeShell shell;
    FakeTimers timers;
    UiServices services;
    services.timers = &timers;
    services.shell = &shell;

    // Not made yet: looked for again until it is there.
    host.native_window = false;
    show_quick_access(*window, services);
    timers.advance(3 * kRaiseRetryInterval);
    EXPECT_TRUE(shell.raised.empty());
    EXPECT_TRUE(window->raise_pending());
    host.native_window = true;
    timers.advance(kRaiseRetryInterval);
    EXPECT_EQ(shell.raised, (std::vector<std::uintptr_t>{host.handle}));
    EXPECT_FALSE(window->raise_pending());
    EXPECT_EQ(timers.pending(), 0u);

    // Gone before the raise ran: the window went with it.
    shell.raised.clear();
    show_quick_access(*window, services);
    host.hide();
    host.native_window = false;
    timers.run_zero_delay();
    EXPECT_TRUE(shell.raised.empty());
    EXPECT_FALSE(window->raise_pending());
    EXPECT_EQ(timers.pending(), 0u);

    // Shown but never made: given up after its tries.
    show_quick_access(*window, services);
    timers.advance(kRaiseRetries * kRaiseRetryInterval);
    EXPECT_TRUE(shell.raised.empty());
    EXPECT_FALSE(window->raise_pending());
    EXPECT_EQ(timers.pending(), 0u);
}

// A window whose binding let go of its host (the host set back to none, the
// toolkit's window then destroyed): the auto-hide tick touches neither the
// host it wrapped nor the window's new one, and stops.
TEST(Placement, AutoHideLeavesAHostTheWindowNoLongerHas) {
    auto window = std::make_shared<QuickAccessWindow>();
    auto wrapped = std::make_unique<FakeWindowHost>();
    window->set_host(wrapped.get());
    FakeShell shell;
    shell.foreground = shell.self + 1;
    FakeTimers timers;
    std::optional<AutoHideHost> auto_hide(std::in_place, *window, timers, shell);
    window->host().show();
    ASSERT_TRUE(auto_hide->ticking());

    FakeWindowHost replacement;
    replacement.show();
    window->set_host(&replacement);
    wrapped.reset();
    timers.advance(kAutoHideInterval);
    EXPECT_TRUE(replacement.visible());
    EXPECT_EQ(replacement.hides, 0);
    EXPECT_FALSE(auto_hide->ticking());
    EXPECT_EQ(timers.pending(), 0u);

    // Destroyed, it leaves the window's new host in place.
    auto_hide.reset();
    EXPECT_EQ(&window->host(), &replacement);
}

}  // namespace
}  // namespace orvo::quick_access::placement_test

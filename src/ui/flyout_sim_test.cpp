// The window as a flyout on the simulated desktop: placed next to the tray
// icon (here: the cursor, as no tray host reports an icon) by the
// monitor's taskbar, raised, hidden when another program comes to the
// front, placed again after a page change; and the colour settings of the
// machine recolouring it live.
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "quick_access/placement.h"
#include "sim/input/sim_input.h"
#include "sim/machine/machine.h"
#include "ui/controller_binding.h"
#include "ui/qt_event_loop.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::flyout_sim_test {
namespace {

using namespace std::chrono_literals;
using quick_access::WeakHandle;

class Flyout : public ::testing::Test {
protected:
    void SetUp() override {
        // Two monitors: a 1920 × 1080 primary with its taskbar at the
        // bottom, and a 2560 × 1440 one to its right without a taskbar.
        sim::machine().build(sim::default_machine_description());
        sim::shared_input().set_virtual_screen({0, 0, 4480, 1440});
        auto window = new_bound_root_window(scheme_);
        ASSERT_TRUE(window.ok()) << window.error();
        window_ = std::move(*window);
        auto tray = new_tray_menu();
        ASSERT_TRUE(tray.ok()) << tray.error();
        tray_ = std::move(*tray);
        shell_ = std::make_unique<ToolkitShellQueries>(&tray_->icon(), quick_access::default_shell_queries(u""));
        services_.timers = &timers_;
        services_.shell = shell_.get();
        services_.find_lan_address = [] {
            return Result<std::optional<stream_host::Ipv4Address>, std::string>(std::nullopt);
        };
    }
    void TearDown() override { sim::machine().reset(); }

    void cursor_at(std::int32_t x, std::int32_t y) { ASSERT_TRUE(sim::shared_input().set_cursor_pos(x, y)); }
    QQuickWindow& qml() { return window_->window->window(); }
    quick_access::QuickAccessWindow& view() { return *window_->view; }
    std::shared_ptr<sim::SimWindows> desktop() { return sim::machine().windows(); }

    SettableColorScheme scheme_;
    std::unique_ptr<BoundRootWindow> window_;
    std::shared_ptr<TrayMenu> tray_;
    std::unique_ptr<ToolkitShellQueries> shell_;
    QtTimers timers_;
    quick_access::UiServices services_;
};

TEST_F(Flyout, OpensByTheTaskbarNextToTheAnchor) {
    EXPECT_FALSE(shell_->tray_icon_rect().has_value()) << "no tray host here: the cursor is the anchor";
    struct Case {
        const char* what;
        std::int32_t x, y;
        QPoint top_left;
    };
    const std::vector<Case> cases = {
        {"bottom taskbar: 8 px above it, centred", 960, 540, {768, 1040 - 544 - 8}},
        {"bottom taskbar near the left edge: kept in the work area", 100, 1000, {0, 488}},
        {"no taskbar, nearest edge the top", 3000, 100, {2808, 8}},
        {"no taskbar, nearest edge the right", 4400, 700, {4480 - 384 - 8, 700 - 272}},
    };
    for (const auto& c : cases) {
        cursor_at(c.x, c.y);
        quick_access::show_quick_access(view(), services_);
        EXPECT_TRUE(qml().isVisible()) << c.what;
        EXPECT_EQ(qml().position(), c.top_left) << c.what;
        view().host().hide();
    }
}

TEST_F(Flyout, ComesToTheFrontOnceTheShowingHandlerReturns) {
    desktop()->set_foreground_window(sim::machine().opened_windows()[0]);
    quick_access::show_quick_access(view(), services_);
    EXPECT_NE(desktop()->foreground_window(), 0u) << "raised inside the handler";
    testing::process_events();
    EXPECT_EQ(desktop()->foreground_window(), 0u);
    EXPECT_EQ(view().lan_address(), "--");
}

TEST_F(Flyout, HidesWhenAnotherProgramComesToTheFront) {
    quick_access::show_quick_access(view(), services_);
    testing::process_events();
    const auto tick = timers_.start_repeating(quick_access::kAutoHideInterval, [weak = WeakHandle(view()), this] {
        quick_access::auto_hide_tick(weak, *shell_);
    });
    testing::process_events(400);
    EXPECT_TRUE(qml().isVisible()) << "no foreground window: stays";

    desktop()->set_foreground_window(sim::machine().opened_windows()[1]);  // the user clicks the browser
    testing::process_events(200);
    EXPECT_FALSE(qml().isVisible()) << "not hidden within 150 ms";
    timers_.stop(tick);
}

// A page change places the window again by the anchor it opened at: the
// cursor has moved onto the window's own button, and following it would
// move the window from under the click.
TEST_F(Flyout, PlacedAgainAfterTheHandlerThatChangedThePageWhereItOpened) {
    cursor_at(960, 540);
    quick_access::show_quick_access(view(), services_);
    EXPECT_EQ(qml().position(), QPoint(768, 488));
    cursor_at(1100, 600);  // on the window
    qml().setPosition(0, 0);
    quick_access::schedule_relayout(WeakHandle(view()), services_);
    EXPECT_EQ(qml().position(), QPoint(0, 0)) << "not before the handler returns";
    testing::process_events();
    EXPECT_EQ(qml().position(), QPoint(768, 488));
    view().host().hide();
    // Opened again: by the cursor where it is now.
    cursor_at(3000, 100);
    quick_access::show_quick_access(view(), services_);
    EXPECT_EQ(qml().position(), QPoint(2808, 8));
}

// The machine's light or dark mode and accent colour reach a shown window
// at once.
TEST(MachineColours, RecolourAShownWindowLive) {
    sim::machine().build(sim::default_machine_description());
    ColorSchemeSource& source = platform_color_scheme();
    auto made = new_bound_root_window(source);
    ASSERT_TRUE(made.ok()) << made.error();
    QQuickWindow& w = (*made)->window->window();
    EXPECT_EQ(source.scheme(), ColorScheme::light);
    EXPECT_TRUE(testing::near(testing::pixel(testing::grab(w), 4, 4), QColor(0xF8, 0xF3, 0xF9)));

    sim::machine().set_appearance({sim::MachineScheme::dark, 0x00805A});
    EXPECT_EQ(source.scheme(), ColorScheme::dark);
    EXPECT_EQ(source.accent(), rgb_hex(0x00805A));
    EXPECT_TRUE(testing::near(testing::pixel(testing::grab(w), 4, 4), QColor(0x2A, 0x28, 0x2D)));

    sim::MachineDescription light = sim::default_machine_description();
    sim::machine().build(light);  // a machine described afresh is followed too
    EXPECT_EQ(source.scheme(), ColorScheme::light);
    EXPECT_FALSE(source.accent().has_value());
    sim::machine().reset();
}

}  // namespace
}  // namespace orvo::ui::flyout_sim_test

// The tray icon without a tray host (offscreen): it still holds its
// properties, its menu and icon fire its callbacks, and its icon is drawn.
#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "ui/tray_menu.h"

namespace orvo::ui::tray_test {
namespace {

// Gives each test its own TrayMenu, so a status or visibility set in one test can't leak into the
// next.
class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = new_tray_menu();
        // A fatal failure in SetUp() keeps the test body from running, so the tests use tray_
        // without a null check.
        ASSERT_TRUE(made.ok()) << made.error();
        tray_ = std::move(made.value());
    }
    std::shared_ptr<TrayMenu> tray_;
};

TEST_F(Tray, TooltipIsThePrefixAndTheStatus) {
    const std::vector<std::pair<std::string, QString>> table = {
        {"Stopped", QStringLiteral("ORVO · Stopped")},  // before any update
        {"Running", QStringLiteral("ORVO · Running")},
        {"", QStringLiteral("ORVO · ")},
        {"<b>Starting</b>", QStringLiteral("ORVO · <b>Starting</b>")},
    };
    bool first = true;
    for (const auto& [status, tooltip] : table) {
        // The first row skips the setter, which makes it a check of the default status text; the
        // later rows each go through the change signal.
        if (!first) tray_->set_tray_status_text(QString::fromStdString(status));
        first = false;
        // Read with no event loop turn in between, so apply() has to run within the setter call.
        EXPECT_EQ(tray_->icon().toolTip(), tooltip);
        EXPECT_EQ(tray_->tray_status_text().toStdString(), status);
    }
}

TEST_F(Tray, VisibilityShowsAtOnce) {
    EXPECT_TRUE(tray_->tray_icon_visible());
    EXPECT_TRUE(tray_->icon().isVisible());
    tray_->set_tray_icon_visible(false);
    EXPECT_FALSE(tray_->icon().isVisible());
}

TEST_F(Tray, MenuHasOpenASeparatorAndExit) {
    const QList<QAction*> actions = tray_->menu().actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Open ORVO"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Exit"));
    for (QAction* a : actions) {
        EXPECT_TRUE(a->isEnabled());
        EXPECT_FALSE(a->isCheckable());
    }
    EXPECT_EQ(tray_->menu().title(), QStringLiteral("ORVO"));
    // Compares addresses: the icon must open the very menu whose actions the other tests trigger.
    EXPECT_EQ(tray_->icon().contextMenu(), &tray_->menu());
}

TEST_F(Tray, ActionsReachTheirHandlers) {
    // The lambdas hold this vector by reference and stay connected until tray_ is destroyed, after
    // this body has ended, so no teardown code may raise these signals.
    std::vector<std::string> calls;
    QObject::connect(tray_.get(), &TrayMenu::tray_open_requested, [&] { calls.push_back("tray_open_requested"); });
    QObject::connect(tray_.get(), &TrayMenu::tray_exit_requested, [&] { calls.push_back("tray_exit_requested"); });
    QObject::connect(tray_.get(), &TrayMenu::tray_icon_activated, [&] { calls.push_back("tray_icon_activated"); });
    tray_->open_action().trigger();
    tray_->exit_action().trigger();
    // Raised by hand in place of a tray host, with the reason a single click carries.
    Q_EMIT tray_->icon().activated(QSystemTrayIcon::Trigger);
    // Neither the context menu nor the second half of a double click toggles.
    Q_EMIT tray_->icon().activated(QSystemTrayIcon::Context);
    Q_EMIT tray_->icon().activated(QSystemTrayIcon::DoubleClick);
    // Comparing the whole list checks the order as well, and that the last two activations added
    // nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"tray_open_requested", "tray_exit_requested", "tray_icon_activated"}));
}

struct IconProbe {
    double x, y;  // on the 32 x 32 grid
    QRgb colour;
};

TEST(TrayIcon, DrawsTheMonitorAtEverySize) {
    const std::vector<IconProbe> probes = {
        {16, 14, qRgb(0xFF, 0xFF, 0xFF)},  // the picture
        {4.5, 21, qRgb(0x67, 0x50, 0xA4)},  // the screen, below the picture
        {23, 9, qRgb(0xB6, 0xF2, 0xC2)},   // the status light
        {16, 26, qRgb(0x67, 0x50, 0xA4)},  // the stand
    };
    for (int size : {16, 20, 24, 32}) {
        SCOPED_TRACE(size);
        const QImage image = render_application_icon(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // transparent around the shapes
        // The stand ends at y 29.5 on the grid; at size 16 the last row starts at 30, so it stays
        // empty.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size - 1)), 0);
        for (const auto& p : probes) {
            // Scales a grid point and truncates to a pixel: at size 20, (4.5, 21) gives 2.8 and
            // 13.1, so pixel (2, 13).
            const int x = static_cast<int>(p.x * size / 32), y = static_cast<int>(p.y * size / 32);
            const QColor got = image.pixelColor(x, y);
            const QColor want(p.colour);
            // Sums the three channel differences. The limit is wider below 24 because the stand's
            // pixel is then only partly covered: at size 16 it spans x 16 to 18 while the stem
            // ends at 17.5, but at 24 it ends at 17.33, inside the stem.
            EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                          std::abs(got.blue() - want.blue()),
                      size < 24 ? 60 : 12)
                << "at " << x << "," << y << ": " << got.name().toStdString();
        }
    }
    EXPECT_GE(application_icon().availableSizes().size(), 4);
}

}  // namespace
}  // namespace orvo::ui::tray_test

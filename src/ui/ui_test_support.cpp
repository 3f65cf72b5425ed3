#include "ui/ui_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "quick_access/ui_runner.h"
#include "ui/qt_runner.h"
#include "ui/ui_toolkit.h"

namespace orvo::ui::testing {
namespace {

// One application object for the whole test binary, on the offscreen
// platform with the software renderer, as the product sets it up.
class UiEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // Offscreen unless a run asks for another platform (the native
        // window checks on Windows).
        const QByteArray platform = qgetenv("ORVO_UI_TEST_PLATFORM");
        qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
        auto prepared = prepare_ui_toolkit();
        ASSERT_TRUE(prepared.ok()) << prepared.error();
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        auto finished = finish_ui_toolkit();
        ASSERT_TRUE(finished.ok()) << finished.error();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

bool run_ui_with_steps(QtUiToolkit& toolkit, const quick_access::UiRunOptions& options,
                       std::function<void()> steps, int limit_ms) {
    const auto exit = [&toolkit] {
        if (toolkit.tray()) toolkit.tray()->tray->exit_action().trigger();
    };
    bool done = false;
    // Both timers go with this call: one left behind (the limit of a
    // session that ended in time, or the steps of a session that never
    // ran) would fire in a later test, on a toolkit long gone.
    QTimer start, limit;
    start.setSingleShot(true);
    limit.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
        steps();
        done = !::testing::Test::HasFatalFailure();
        exit();
    });
    QObject::connect(&limit, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the session did not end";
        exit();
    });
    start.start(0);
    limit.start(limit_ms);
    auto ran = quick_access::run_ui(toolkit, options);
    EXPECT_TRUE(ran.ok()) << (ran.ok() ? std::string() : ran.error());
    return ran.ok() && done;
}

void process_events(int ms) {
    QCoreApplication::processEvents();
    if (ms > 0) QTest::qWait(ms);
    QCoreApplication::processEvents();
    // Pages leave through deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool wait_until(const std::function<bool()>& done, int limit_ms) {
    const bool held = QTest::qWaitFor(done, limit_ms);
    process_events();
    return held;
}

QQuickItem* find_item(QQuickItem* from, const QString& object_name) { return find_named_item(from, object_name); }

QQuickItem* find_item(QQuickWindow& window, const QString& object_name) {
    return find_item(window.contentItem(), object_name);
}

std::vector<QQuickItem*> all_items(QQuickItem* from) {
    std::vector<QQuickItem*> out;
    if (!from) return out;
    out.push_back(from);
    for (QQuickItem* child : from->childItems()) {
        auto more = all_items(child);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

QImage grab(QQuickWindow& window) {
    if (!window.isVisible()) {
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    process_events();
    return window.grabWindow();
}

QColor pixel(const QImage& image, int x, int y) {
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
}

QColor blend(const QColor& over, double alpha, const QColor& under) {
    auto mix = [&](int o, int u) { return static_cast<int>(std::lround(o * alpha + u * (1.0 - alpha))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace orvo::ui::testing

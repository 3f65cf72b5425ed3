#include "ui/screen_pages_test_support.h"

#include <QKeyEvent>
#include <fmt/format.h>

namespace orvo::ui::testing {

namespace {

std::string shown(const UiValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const auto* i = std::get_if<int>(&value)) return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return "(model)";
}

}  // namespace

void ScreenPageTest::SetUp() {
    QuickAccessWindowTest::SetUp();
    if (HasFatalFailure()) return;
    for (const UiCallbackInfo& callback : view().callbacks()) {
        const std::string name = callback.name;
        if (callback.arg == UiCallbackArg::none) {
            ASSERT_TRUE(view().on(name, UiHandler([this, name] { calls_.push_back(name); })).ok());
        } else {
            ASSERT_TRUE(view().on(name, UiIntHandler([this, name](int value) {
                                      calls_.push_back(fmt::format("{} {}", name, value));
                                  })).ok());
        }
    }
    window_->bridge().set_edit_listener([this](const std::string& name, const UiValue& value) {
        calls_.push_back(name + "=" + shown(value));
    });
}

void ScreenPageTest::write(const Writes& writes) {
    for (const auto& [name, value] : writes) set(name, value);
}

void ScreenPageTest::open(const char* flag, const Writes& writes) {
    write(writes);
    set(flag, true);
    (void)grab(w());
    calls_.clear();
}

QQuickItem* ScreenPageTest::item(const char* name) {
    QQuickItem* found = find_item(w(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no item " << name;
    return found;
}

Calls ScreenPageTest::take_calls() {
    process_events();
    return std::exchange(calls_, {});
}

std::string ScreenPageTest::text_of(const char* name) {
    QQuickItem* found = item(name);
    return found ? found->property("text").toString().toStdString() : std::string();
}

std::string ScreenPageTest::root_string(const char* name) {
    auto value = view().get(name);
    return value.ok() ? std::get<std::string>(value.value()) : std::string();
}

void ScreenPageTest::click(QQuickItem* target) {
    if (!target) return;
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(&w(), Qt::LeftButton, {}, centre);
}

void ScreenPageTest::key(Qt::Key k) { QTest::keyClick(&w(), k); }

void ScreenPageTest::type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(&w(), *c);
}

void ScreenPageTest::key_text(const QString& text, Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&w(), &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&w(), &release);
}

QColor ScreenPageTest::fill_of(const char* name, int dx, int dy) {
    QQuickItem* found = item(name);
    if (!found) return {};
    const QPointF spot = found->mapToScene(QPointF(dx, dy < 0 ? found->height() / 2 : dy));
    return pixel(image(), static_cast<int>(spot.x()), static_cast<int>(spot.y()));
}

QAccessibleInterface* ScreenPageTest::node(QQuickItem* target) {
    // A screen reader connecting turns accessibility on.
    QAccessible::setActive(true);
    return target ? QAccessible::queryAccessibleInterface(target) : nullptr;
}

QAccessibleInterface* ScreenPageTest::node(const char* name) { return node(input(name)); }

QQuickItem* ScreenPageTest::input(const char* name) {
    QQuickItem* found = item(name);
    if (!found) return nullptr;
    QQuickItem* inner = find_item(found, QStringLiteral("suggestion_input"));
    return inner ? inner : found;
}

}  // namespace orvo::ui::testing

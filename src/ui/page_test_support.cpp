#include "ui/page_test_support.h"

namespace orvo::ui::testing {

Writes joined_writes(Writes first, const Writes& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

namespace {
std::string shown(const UiValue& value) {
    if (const int* i = std::get_if<int>(&value)) return std::to_string(*i);
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const std::string* s = std::get_if<std::string>(&value)) return *s;
    return "<model>";
}
}  // namespace

void PageTest::SetUp() {
    QuickAccessWindowTest::SetUp();
    calls_.clear();
    for (const auto& cb : view().callbacks()) {
        const std::string name = cb.name;
        if (cb.arg == UiCallbackArg::integer) {
            ASSERT_TRUE(view().on(name, UiIntHandler([this, name](int v) { calls_.push_back(name + " " + std::to_string(v)); })).ok());
        } else {
            ASSERT_TRUE(view().on(name, UiHandler([this, name] { calls_.push_back(name); })).ok());
        }
    }
    window_->bridge().set_edit_listener(
        [this](const std::string& name, const UiValue& value) { calls_.push_back(name + "=" + shown(value)); });
}

void PageTest::write(const Writes& writes) {
    for (const auto& [name, value] : writes) set(name, value);
}

QQuickItem* PageTest::item(const char* name) {
    QQuickItem* found = find_item(w(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QQuickItem* PageTest::page() { return item("display_mapping_page"); }

void PageTest::show() {
    (void)grab(w());
    w().requestActivate();
    process_events();
}

void PageTest::click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    show();
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(&w(), Qt::LeftButton, {}, centre);
    process_events();
}

void PageTest::key(Qt::Key k) {
    QTest::keyClick(&w(), k);
    process_events();
}

std::vector<std::string> PageTest::take_calls() {
    process_events();
    auto out = std::move(calls_);
    calls_.clear();
    return out;
}

}  // namespace orvo::ui::testing

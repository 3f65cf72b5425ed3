/*
 * Drives the bound Quick Access window as a user would and reads back what it shows. start() has
 * to run first: it makes the controller, the QML window and the binding between them, then plays a
 * discovery. Lookups go by object name over the visible items, and the input helpers build on
 * those lookups. Clicks and keys end in settle(), so a test sees the state after queued events and
 * zero-delay timers have run.
 */
#include "ui/round_trip_test_support.h"

#include <algorithm>

namespace orvo::ui::testing {

void RoundTrip::start(const std::vector<display::DisplayInfo>& displays) {
    c.start();
    auto made = new_quick_access_window(scheme_);
    // A failed ASSERT leaves start() but not the test that called it, so the steps below are
    // skipped while the caller goes on.
    ASSERT_TRUE(made.ok()) << made.error();
    qml_ = std::move(*made);
    auto bound = bind_root_window(*c.window, *qml_);
    ASSERT_TRUE(bound.ok()) << bound.error();
    binding_ = std::move(*bound);
    c.discover(displays);
    (void)grab(w());
    w().requestActivate();
    settle();
}

void RoundTrip::TearDown() {
    // The binding goes while the window it ties to still exists.
    binding_ = ViewBinding();
    qml_.reset();
    settle();
}

void RoundTrip::settle() {
    process_events();
    // A timer's callback can queue new events, hence the second pass after it.
    c.timers.run_zero_delay();
    process_events();
}

QQuickItem* RoundTrip::shown(std::string_view name) {
    if (!qml_) return nullptr;
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // The first match wins. isVisible() is also false when a parent is hidden.
    for (QQuickItem* i : all_items(w().contentItem())) {
        if (i->objectName() == wanted && i->isVisible()) return i;
    }
    return nullptr;
}

QQuickItem* RoundTrip::item(std::string_view name) {
    QQuickItem* found = shown(name);
    EXPECT_NE(found, nullptr) << "no shown item " << name;
    return found;
}

QQuickItem* RoundTrip::inside(QQuickItem* within, std::string_view name) {
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (QQuickItem* i : all_items(within)) {
        if (i->objectName() == wanted && i->isVisible()) return i;
    }
    ADD_FAILURE() << "no shown item " << name << " inside " << (within ? within->objectName().toStdString() : "null");
    return nullptr;
}

std::string RoundTrip::text_of(std::string_view name) {
    QQuickItem* found = item(name);
    return found ? found->property("text").toString().toStdString() : std::string();
}

void RoundTrip::click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    (void)grab(w());
    // The centre is in the item's own coordinates: a 40 by 20 item at scene position (100, 50) is
    // clicked at (120, 60).
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(&w(), Qt::LeftButton, {}, centre);
    settle();
}

void RoundTrip::key(Qt::Key k, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&w(), k, modifiers);
    settle();
}

void RoundTrip::type_into(std::string_view name, const char* text) {
    QQuickItem* field = item(name);
    ASSERT_NE(field, nullptr);
    // A suggestion field's input lies inside it.
    QQuickItem* input = nullptr;
    for (QQuickItem* i : all_items(field)) {
        if (i->objectName() == QLatin1String("suggestion_input") || i->objectName() == QLatin1String("decimal_input")) {
            input = i;
        }
    }
    // A plain field has no such inner input and is clicked itself.
    click(input ? input : field);
    key(Qt::Key_A, Qt::ControlModifier);
    // Deleting first means an empty `text` leaves the field empty.
    key(Qt::Key_Backspace);
    for (const char* ch = text; *ch; ++ch) QTest::keyClick(&w(), *ch);
    settle();
}

void RoundTrip::pick(std::string_view selector, int row) {
    click(selector);
    QQuickItem* entry = item("drop_down_item_" + std::to_string(row));
    ASSERT_NE(entry, nullptr) << selector << " row " << row;
    click(entry);
}

namespace {
int row_of(const std::vector<std::string>& ids, std::string_view id) {
    const auto found = std::find(ids.begin(), ids.end(), id);
    EXPECT_NE(found, ids.end()) << "no row for " << id;
    return found == ids.end() ? -1 : static_cast<int>(found - ids.begin());
}
}  // namespace

void RoundTrip::pick_target(std::string_view id) {
    const int row = row_of(view().target_choice_ids(), id);
    // On -1 row_of() has already failed the test.
    if (row >= 0) pick("target_selector", row);
}

void RoundTrip::pick_reference(std::string_view id) {
    const int row = row_of(view().reference_choice_ids(), id);
    if (row >= 0) pick("reference_selector", row);
}

std::vector<std::string> RoundTrip::job_names() const {
    // Indexed by the job variant's alternative, so the order here must follow the variant's.
    static const char* const names[] = {"discover", "start", "stop", "restart", "shutdown"};
    std::vector<std::string> out;
    for (const auto& job : c.jobs->jobs) out.push_back(names[job.value.index()]);
    return out;
}

}  // namespace orvo::ui::testing

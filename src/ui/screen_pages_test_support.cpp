/*
 * Drives a page inside the quick access window and checks what it shows, for the tests built on
 * ScreenPageTest. SetUp hooks the view's callbacks and the bridge's edits into one ordered log,
 * calls_, which tests read and empty through take_calls. Tests write properties and open a page,
 * then act on it with clicks and keys sent to the window. The checks look items up by name and
 * compare geometry, pixels, text colours or accessibility data; a missing item is reported by the
 * lookup itself, so most helpers just return early on null.
 */
#include "ui/screen_pages_test_support.h"

#include <QKeyEvent>
#include <fmt/format.h>

namespace orvo::ui::testing {

namespace {

// Turns a property value into the text used in the call log; a value that is neither bool, int nor
// string becomes "(model)".
std::string shown(const UiValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const auto* i = std::get_if<int>(&value)) return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return "(model)";
}

}  // namespace

const std::vector<SchemeColours>& scheme_colours() {
    static const std::vector<SchemeColours> table = {
        {ColorScheme::light, "#f8f3f9", "#fffbfe", "#1c1b1f"},
        {ColorScheme::dark, "#2a282d", "#1c1b1f", "#e6e1e5"},
        {ColorScheme::unset, "#f8f3f9", "#fffbfe", "#1c1b1f"},  // not reported counts as light
    };
    return table;
}

// Each rectangle is x, y, width, height within the item's parent. The title starts at 88, which is
// 8 past the 80 wide back header, and ends at 352, the width of the header row.
const std::vector<Cell>& frame_cells() {
    static const std::vector<Cell> table = {
        {"page_key_scope", {0, 0, 384, 544}}, {"page_background", {0, 0, 384, 544}},
        {"header_row", {16, 16, 352, 48}},    {"back_header", {0, 0, 80, 48}},
        {"page_title", {88, 0, 264, 48}},
    };
    return table;
}

void ScreenPageTest::SetUp() {
    QuickAccessWindowTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // code below would go on to use a window that may not exist.
    if (HasFatalFailure()) return;
    for (const UiCallbackInfo& callback : view().callbacks()) {
        const std::string name = callback.name;
        if (callback.arg == UiCallbackArg::none) {
            ASSERT_TRUE(view().on(name, UiHandler([this, name] { calls_.push_back(name); })).ok());
        } else {
            // The argument is logged after the name, so a callback called with 3 is recorded as
            // its name, a space and 3. The name is captured by copy because the handler outlives
            // this loop.
            ASSERT_TRUE(view().on(name, UiIntHandler([this, name](int value) {
                                      calls_.push_back(fmt::format("{} {}", name, value));
                                  })).ok());
        }
    }
    // Edits go into the same log as callbacks, as name=value, so a test can check the order
    // between the two.
    window_->bridge().set_edit_listener([this](const std::string& name, const UiValue& value) {
        calls_.push_back(name + "=" + shown(value));
    });
}

void ScreenPageTest::write(const Writes& writes) {
    for (const auto& [name, value] : writes) set(name, value);
}

void ScreenPageTest::open(const char* flag, const Writes& writes) {
    // The properties are written before the flag, so the page already has its data when it opens.
    write(writes);
    set(flag, true);
    (void)grab(w());
    // Calls and edits logged while the page was being set up are dropped; the test sees only what
    // its own actions cause.
    calls_.clear();
}

QQuickItem* ScreenPageTest::item(const char* name) {
    QQuickItem* found = find_item(w(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no item " << name;
    return found;
}

// Pending events are handled first so that late calls are included. The exchange leaves the log
// empty, so each call is returned once.
Calls ScreenPageTest::take_calls() {
    process_events();
    return std::exchange(calls_, {});
}

std::string ScreenPageTest::text_of(const char* name) {
    QQuickItem* found = item(name);
    return found ? found->property("text").toString().toStdString() : std::string();
}

// A failed read gives an empty string, but a property that holds another type makes std::get
// throw.
std::string ScreenPageTest::root_string(const char* name) {
    auto value = view().get(name);
    return value.ok() ? std::get<std::string>(value.value()) : std::string();
}

void ScreenPageTest::click(QQuickItem* target) {
    if (!target) return;
    // The centre is converted to scene coordinates, which the window's mouse events use: an 80 by
    // 48 item is pressed 40 across and 24 down from its own corner.
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(&w(), Qt::LeftButton, {}, centre);
}

void ScreenPageTest::key(Qt::Key k) { QTest::keyClick(&w(), k); }

// Sends one key click per char, so it suits plain ASCII; key_text takes a whole string for one key
// press.
void ScreenPageTest::type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(&w(), *c);
}

// sendEvent delivers at once and does not take ownership, so both events can live on the stack.
void ScreenPageTest::key_text(const QString& text, Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&w(), &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&w(), &release);
}

// dx and dy count from the item's top left corner; a negative dy means half its height. A missing
// item gives an invalid colour.
QColor ScreenPageTest::fill_of(const char* name, int dx, int dy) {
    QQuickItem* found = item(name);
    if (!found) return {};
    const QPointF spot = found->mapToScene(QPointF(dx, dy < 0 ? found->height() / 2 : dy));
    return pixel(image(), static_cast<int>(spot.x()), static_cast<int>(spot.y()));
}

void ScreenPageTest::expect_cells(const std::vector<Cell>& cells) {
    for (const auto& cell : cells) {
        QQuickItem* found = item(cell.name);
        if (!found) continue;
        EXPECT_EQ(QRectF(found->position(), found->size()), cell.rect) << cell.name;
    }
}

// Value and description are compared only where the entry sets them. A missing node ends the
// check, leaving later entries untested.
void ScreenPageTest::expect_nodes(const std::vector<Node>& nodes) {
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.name);
        QAccessibleInterface* a = node(n.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), n.role);
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), n.label);
        if (n.value) {
            EXPECT_EQ(a->text(QAccessible::Value).toStdString(), n.value);
        }
        if (n.description) {
            EXPECT_EQ(a->text(QAccessible::Description).toStdString(), n.description);
        }
        if (n.role == QAccessible::Button) {
            EXPECT_FALSE(a->state().checkable);
        }
        if (n.role == QAccessible::ComboBox) {
            EXPECT_TRUE(a->state().expandable);
        }
    }
}

void ScreenPageTest::expect_summary_colours(bool dark, const char* error_property, const std::string& error) {
    // The error case comes last, so the property still holds the error when this returns.
    // QColor::name gives lower case hex, hence the lower case colours.
    for (bool with_error : {false, true}) {
        SCOPED_TRACE(with_error ? "error" : "no error");
        write({{error_property, with_error ? error : std::string()}});
        EXPECT_EQ(fill_of("summary_box", 340).name(),
                  with_error ? (dark ? "#93000a" : "#ffdad6") : (dark ? "#4f378b" : "#eaddff"));
        const char* ink = with_error ? (dark ? "#ffdad6" : "#410002") : (dark ? "#eaddff" : "#21005d");
        EXPECT_EQ(item("summary_title")->property("color").value<QColor>().name(), ink);
        EXPECT_EQ(item("summary_detail")->property("color").value<QColor>().name(), ink);
    }
}

QAccessibleInterface* ScreenPageTest::node(QQuickItem* target) {
    // A screen reader connecting turns accessibility on.
    QAccessible::setActive(true);
    return target ? QAccessible::queryAccessibleInterface(target) : nullptr;
}

QAccessibleInterface* ScreenPageTest::node(const char* name) { return node(input(name)); }

// Prefers a nested suggestion_input over the named item itself, so accessibility checks by name
// look at the inner field where there is one.
QQuickItem* ScreenPageTest::input(const char* name) {
    QQuickItem* found = item(name);
    if (!found) return nullptr;
    QQuickItem* inner = find_item(found, QStringLiteral("suggestion_input"));
    return inner ? inner : found;
}

}  // namespace orvo::ui::testing

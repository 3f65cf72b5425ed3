/*
 * Drives a page in a QQuickWindow and records what reaches the root object. SetUp hooks the root's
 * change signals and callbacks so that each adds a line of text to calls_; a test then writes
 * properties, sends mouse or key input and reads the list with take_calls. Other helpers find
 * items by object name and compare geometry, pixels and accessibility nodes with expected values.
 * Call open first: it empties calls_ after its own writes, so what take_calls returns comes from
 * later actions.
 */
#include "ui/page_test_support.h"

#include <QKeyEvent>
#include <fmt/format.h>

#include "ui/user_actions.h"

namespace orvo::ui::testing {

// The lists keep their order and write applies them in turn, so a name present in both ends with
// the value from then.
Writes joined_writes(Writes first, const Writes& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Lists print as a fixed word, so a recorded list edit shows that the property changed but not
// what it holds.
std::string describe(const RootValue& value) {
    struct Print {
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(int v) const { return std::to_string(v); }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const std::vector<std::string>&) const { return "[strings]"; }
        std::string operator()(const std::vector<int>&) const { return "[ints]"; }
    };
    return std::visit(Print{}, value);
}

const std::vector<SchemeColours>& scheme_colours() {
    static const std::vector<SchemeColours> table = {
        {ColorScheme::light, "#f8f3f9", "#fffbfe", "#1c1b1f"},
        {ColorScheme::dark, "#2a282d", "#1c1b1f", "#e6e1e5"},
        {ColorScheme::unset, "#f8f3f9", "#fffbfe", "#1c1b1f"},  // not reported counts as light
    };
    return table;
}

// Rectangles are x, y, width, height relative to the parent item, as expect_cells compares them
// with position(). The title starts at 88 and is 264 wide, so it ends at 352, the width of
// header_row.
const std::vector<Cell>& frame_cells() {
    static const std::vector<Cell> table = {
        {"page_key_scope", {0, 0, 384, 544}}, {"page_background", {0, 0, 384, 544}},
        {"header_row", {16, 16, 352, 48}},    {"back_header", {0, 0, 80, 48}},
        {"page_title", {88, 0, 264, 48}},
    };
    return table;
}

std::ostream& operator<<(std::ostream& out, const ReaderNode& node) {
    return out << "{" << static_cast<int>(node.role) << ", \"" << node.name << "\"}";
}

QAccessibleInterface* node_of(QObject* object) {
    QAccessible::setActive(true);
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

namespace {

// The ancestor counts as inside itself. An object that is not a QQuickItem, such as the window,
// fails the cast and gives false.
bool inside(QObject* object, const QQuickItem* ancestor) {
    for (auto* item = qobject_cast<QQuickItem*>(object); item; item = item->parentItem()) {
        if (item == ancestor) return true;
    }
    return false;
}

void collect_nodes(QAccessibleInterface* node, const QQuickItem* within, std::vector<ReaderNode>& out) {
    if (!node) return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child) continue;
        if (inside(child->object(), within) && !child->state().invisible) {
            out.push_back({child->role(), child->text(QAccessible::Name).toStdString()});
        }
        // Descend even when the child was not added, since a node outside the wanted item can
        // still have descendants inside it. Parents come before their children in the result.
        collect_nodes(child, within, out);
    }
}

}  // namespace

std::vector<ReaderNode> nodes_inside(QQuickWindow& window, const QQuickItem* within) {
    std::vector<ReaderNode> out;
    collect_nodes(node_of(&window), within, out);
    return out;
}

void PageTest::SetUp() {
    QuickAccessWindowTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so stop here before root() is
    // used.
    if (HasFatalFailure()) return;
    calls_.clear();
    // Every callback under the controller's rule, each page write to the
    // root before it.
    QuickAccessRoot& r = root();
// Changes made while a ControllerWriteScope is active are skipped. An int property set to 3 is
// recorded as its name followed by "=3".
#define ORVO_RECORD_EDIT(name, type, def)                                          \
    QObject::connect(&r, &QuickAccessRoot::name##_changed, &r, [this, &r] {        \
        if (ControllerWriteScope::active()) return;                                \
        calls_.push_back(#name "=" + describe(RootValue(from_qt(r.name()))));      \
    });
// The argument kind is pasted onto the macro name to pick the recorder, so a new kind in the
// callback list needs its own macro here.
#define ORVO_RECORD_CALLBACK(name, arg) ORVO_RECORD_CALLBACK_##arg(name)
#define ORVO_RECORD_CALLBACK_None(name)                                        \
    QObject::connect(&r, &QuickAccessRoot::name, &r, [this, &r] {              \
        run_user_action(&r, [this] { calls_.push_back(#name); });              \
    });
// The name and the number are joined by a space, as in "name 3", which tells a callback from an
// edit with its "=".
#define ORVO_RECORD_CALLBACK_Int(name)                                                           \
    QObject::connect(&r, &QuickAccessRoot::name, &r, [this, &r](int v) {                         \
        run_user_action(&r, [this, v] { calls_.push_back(fmt::format("{} {}", #name, v)); });    \
    });
    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_RECORD_EDIT)
    ORVO_QUICK_ACCESS_CALLBACKS(ORVO_RECORD_CALLBACK)
#undef ORVO_RECORD_EDIT
#undef ORVO_RECORD_CALLBACK
#undef ORVO_RECORD_CALLBACK_None
#undef ORVO_RECORD_CALLBACK_Int
}

void PageTest::write(const Writes& writes) {
    for (const auto& [name, value] : writes) set(name, value);
}

// The flag is set last, so the page's other values are in place before it opens.
void PageTest::open(const char* flag, const Writes& writes) {
    write(writes);
    set(flag, true);
    (void)grab(w());
    calls_.clear();
}

// A missing item is a non-fatal failure and the test runs on, so callers must handle null.
QQuickItem* PageTest::item(const char* name) {
    QQuickItem* found = find_item(w(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no item " << name;
    return found;
}

QQuickItem* PageTest::page() { return item("display_mapping_page"); }

// Returns null without a failure, so a test can also check that an item is not shown. Hidden items
// of the same name are passed over.
QQuickItem* PageTest::shown_item(const QString& name) {
    for (QQuickItem* i : all_items(w().contentItem())) {
        if (i->objectName() == name && i->isVisible()) return i;
    }
    return nullptr;
}

// In scene coordinates, unlike the parent-relative rectangles in frame_cells.
QRectF PageTest::box(const char* name) {
    QQuickItem* i = item(name);
    return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
}

QPoint PageTest::centre(QQuickItem* i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }

// Pending events run first so that late signals are included. The list is left empty, so the next
// call returns only newer entries.
Calls PageTest::take_calls() {
    process_events();
    return std::exchange(calls_, {});
}

std::string PageTest::text_of(const char* name) {
    QQuickItem* found = item(name);
    return found ? found->property("text").toString().toStdString() : std::string();
}

// A failed read and a value that is not a string both give an empty string.
std::string PageTest::root_string(const char* name) {
    auto value = read_root_value(root(), name);
    const auto* text = value.ok() ? std::get_if<std::string>(&value.value()) : nullptr;
    return text ? *text : std::string();
}

QColor PageTest::colour_of(const char* name, const char* property) {
    QQuickItem* found = item(name);
    return found ? found->property(property).value<QColor>() : QColor();
}

void PageTest::use_scheme(bool dark) { scheme_.set_scheme(dark ? ColorScheme::dark : ColorScheme::light); }

void PageTest::show() {
    (void)grab(w());
    w().requestActivate();
    process_events();
}

void PageTest::click(QQuickItem* target) {
    if (!target) {
        ADD_FAILURE() << "nothing to click";
        return;
    }
    // Render before the centre is worked out, so the click uses the current layout.
    show();
    QTest::mouseClick(&w(), Qt::LeftButton, {}, centre(target));
    process_events();
}

// Takes a point in window coordinates and, unlike click, neither shows the window nor processes
// events afterwards.
void PageTest::click_at(QPoint at) { QTest::mouseClick(&w(), Qt::LeftButton, {}, at); }

void PageTest::key(Qt::Key k) {
    QTest::keyClick(&w(), k);
    process_events();
}

void PageTest::type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(&w(), *c);
}

// Sends the whole text in one key press, for input that type cannot send as single chars.
// sendEvent delivers at once, so the events can live on the stack.
void PageTest::key_text(const QString& text, Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&w(), &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&w(), &release);
}

// A negative dy means half the item's height: 36 for an item 72 high. The scene position is cut to
// whole pixels.
QColor PageTest::fill_of(const char* name, int dx, int dy) {
    QQuickItem* found = item(name);
    if (!found) return {};
    const QPointF spot = found->mapToScene(QPointF(dx, dy < 0 ? found->height() / 2 : dy));
    return pixel(image(), static_cast<int>(spot.x()), static_cast<int>(spot.y()));
}

void PageTest::expect_cells(const std::vector<Cell>& cells) {
    for (const auto& cell : cells) {
        QQuickItem* found = item(cell.name);
        if (!found) continue;
        EXPECT_EQ(QRectF(found->position(), found->size()), cell.rect) << cell.name;
    }
}

void PageTest::expect_nodes(const std::vector<Node>& nodes) {
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.name);
        QAccessibleInterface* a = node(n.name);
        // Ends the whole function, so nodes after a missing one are not checked.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), n.role);
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), n.label);
        // An unset value or description is not compared.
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

// dark only picks the expected colours; the scheme itself is set through use_scheme. The error
// case runs last, so the error text is still set on return.
void PageTest::expect_summary_colours(bool dark, const char* error_property, const std::string& error) {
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

QAccessibleInterface* PageTest::node(QQuickItem* target) { return node_of(target); }

QAccessibleInterface* PageTest::node(const char* name) { return node(input(name)); }

// Prefers the suggestion_input inside the named item, so node(name) checks the inner field where
// there is one and the item itself otherwise.
QQuickItem* PageTest::input(const char* name) {
    QQuickItem* found = item(name);
    if (!found) return nullptr;
    QQuickItem* inner = find_item(found, QStringLiteral("suggestion_input"));
    return inner ? inner : found;
}

}  // namespace orvo::ui::testing

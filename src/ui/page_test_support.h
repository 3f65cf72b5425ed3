// The Quick Access pages as a user and the controller meet them: a fresh
// window per test, every callback recorded in order with the page's own
// writes to the root, items by object name, the pointer and keys, colours
// and cells, and what a screen reader reads.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QtTest/QTest>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/sample_states.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::testing {

using Writes = RootWrites;
using Strings = std::vector<std::string>;
using Ints = std::vector<int>;
using Calls = std::vector<std::string>;

using orvo::ui::idle_mirror_group;
Writes joined_writes(Writes first, const Writes& then);

// A root value as the call log shows it.
std::string describe(const RootValue& value);

// Where an element sits in its parent.
struct Cell {
    const char* name;
    QRectF rect;
};

// The frame every sub-page shares: the key scope, the background and the
// header row with the back header and the title.
const std::vector<Cell>& frame_cells();

// The sub-pages' colours in one scheme: the page background, the cards, and
// every plain text.
struct SchemeColours {
    ColorScheme scheme;
    const char* background;
    const char* card;
    const char* text;
};
const std::vector<SchemeColours>& scheme_colours();

// What a screen reader reads of a named element; a null text is not asked.
struct Node {
    const char* name;
    QAccessible::Role role;
    const char* label;
    const char* value = nullptr;
    const char* description = nullptr;
};

// One node a screen reader finds walking the tree: its role and its name.
struct ReaderNode {
    QAccessible::Role role;
    std::string name;
    bool operator==(const ReaderNode&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ReaderNode& node);

// The accessible node of an object, with accessibility on (as a screen
// reader connecting turns it on).
QAccessibleInterface* node_of(QObject* object);
// The shown nodes under the window whose items lie inside `within`, in
// tree order.
std::vector<ReaderNode> nodes_inside(QQuickWindow& window, const QQuickItem* within);

class PageTest : public QuickAccessWindowTest {
protected:
    // Records every callback, and the page's writes before them.
    void SetUp() override;
    void write(const Writes& writes);
    // Shows the page that `flag` turns on, after `writes`, renders it and
    // forgets what the set-up recorded.
    void open(const char* flag, const Writes& writes = {});
    QQuickItem* item(const char* name);
    QQuickItem* page();
    // The shown item of that name, in a popup as well (popups are drawn in
    // the window's overlay, not under the item that opened them).
    QQuickItem* shown_item(const QString& name);
    // An item's rectangle in the window.
    QRectF box(const char* name);
    QPoint centre(QQuickItem* item);
    // Every callback in order ("start_mapping", "select_mapping_group 2"),
    // each page write to the root before it ("target_choice_index=1").
    Calls take_calls();
    std::string text_of(const char* name);
    std::string root_string(const char* name);
    QColor colour_of(const char* name, const char* property = "color");
    void use_scheme(bool dark);

    // Shows and activates the window, so the pointer and keys reach it.
    void show();
    void click(QQuickItem* item);
    void click(const char* name) { click(item(name)); }
    void click_at(QPoint at);
    void key(Qt::Key key);
    void type(const char* text);
    // A press whose only text is `text`, as the platform sends it.
    void key_text(const QString& text, Qt::Key key = Qt::Key_unknown);
    QImage image() { return grab(w()); }
    // A solid spot of an item's background, clear of its corners and text.
    QColor fill_of(const char* name, int dx = 4, int dy = -1);

    void expect_cells(const std::vector<Cell>& cells);
    void expect_nodes(const std::vector<Node>& nodes);
    // The summary box and its lines in the error and normal colours, with
    // `error` (a message) written to `error_property`.
    void expect_summary_colours(bool dark, const char* error_property, const std::string& error);

    QAccessibleInterface* node(const char* name);
    QAccessibleInterface* node(QQuickItem* item);
    // The inner input of a suggestion field, or the input itself.
    QQuickItem* input(const char* name);

    Calls calls_;
};

}  // namespace orvo::ui::testing

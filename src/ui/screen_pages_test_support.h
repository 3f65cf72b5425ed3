// The two screen-size pages as the user and the controller meet them: a
// fresh window per test with the page shown, every callback recorded in
// order after the page's own writes to the root, items by object name, the
// pointer, keys and what a screen reader reads.
#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QtTest/QTest>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui_test_support.h"

namespace orvo::ui::testing {

using Writes = std::vector<std::pair<const char*, UiValue>>;
using Calls = std::vector<std::string>;

// Where an element sits in its parent.
struct Cell {
    const char* name;
    QRectF rect;
};

// The frame both pages share: the key scope, the background and the
// header row with the back header and the title.
const std::vector<Cell>& frame_cells();

// What a screen reader reads of an element; a null text is not asked.
struct Node {
    const char* name;
    QAccessible::Role role;
    const char* label;
    const char* value = nullptr;
    const char* description = nullptr;
};

// The page's colours in one scheme: the page background, the cards, and
// every plain text.
struct SchemeColours {
    ColorScheme scheme;
    const char* background;
    const char* card;
    const char* text;
};
const std::vector<SchemeColours>& scheme_colours();

class ScreenPageTest : public QuickAccessWindowTest {
protected:
    // Records every callback, and the page's writes before them.
    void SetUp() override;
    void write(const Writes& writes);
    // Shows the page that `flag` turns on, after `writes`, and renders it.
    void open(const char* flag, const Writes& writes = {});
    QQuickItem* item(const char* name);
    // Every callback in order ("target_size_edited"), each page write to
    // the root before it ("target_diagonal_text=2").
    Calls take_calls();
    std::string text_of(const char* name);
    std::string root_string(const char* name);

    void click(QQuickItem* item);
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

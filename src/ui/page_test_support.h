// The display mapping page as a user and the controller meet it: a fresh
// window per test, every callback recorded in order with the page's own
// writes to the root, items by object name, clicks and keys.
#pragma once

#include <QQuickItem>
#include <QtTest/QTest>
#include <string>
#include <utility>
#include <vector>

#include "ui/sample_states.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::testing {

using Writes = std::vector<std::pair<const char*, UiValue>>;
using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

using orvo::ui::idle_mirror_group;
Writes joined_writes(Writes first, const Writes& then);

class PageTest : public QuickAccessWindowTest {
protected:
    void SetUp() override;
    void write(const Writes& writes);
    QQuickItem* item(const char* name);
    QQuickItem* page();
    // Shows the window, so the pointer and keys reach it.
    void show();
    void click(QQuickItem* item);
    void key(Qt::Key key);
    // Every callback in order ("start_mapping", "select_mapping_group 2"),
    // each page write to the root before it ("target_choice_index=1").
    std::vector<std::string> take_calls();

    std::vector<std::string> calls_;
};

}  // namespace orvo::ui::testing

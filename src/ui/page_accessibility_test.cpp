// What a screen reader reads of the display mapping page, walked from the
// window's accessible node in tree order, in the page's states.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <gtest/gtest.h>

#include "ui/page_test_support.h"

namespace orvo::ui::page_accessibility_test {
namespace {

using namespace testing;

struct Node {
    QAccessible::Role role;
    std::string name;
    std::string value;  // the drop-downs' shown text
    std::string flags;  // "disabled", "expanded", "hidden" where they hold
    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Node& n) {
    return out << "{" << std::hex << n.role << std::dec << ", \"" << n.name << "\", \"" << n.value << "\", \"" << n.flags
               << "\"}";
}

void walk(QAccessibleInterface* node, std::vector<Node>& out) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child) continue;
        const QAccessible::State s = child->state();
        std::string flags;
        if (s.disabled) flags += "disabled ";
        if (s.expanded) flags += "expanded ";
        if (s.invisible) flags += "hidden ";
        if (!flags.empty()) flags.pop_back();
        const bool combo = child->role() == QAccessible::ComboBox;
        out.push_back({child->role(), child->text(QAccessible::Name).toStdString(),
                       combo ? child->text(QAccessible::Value).toStdString() : "", flags});
        walk(child, out);
    }
}

class Accessibility : public PageTest {
protected:
    std::vector<Node> tree() {
        QAccessible::setActive(true);
        show();
        std::vector<Node> out;
        walk(QAccessible::queryAccessibleInterface(&w()), out);
        return out;
    }
};

constexpr auto text = QAccessible::StaticText;
constexpr auto button = QAccessible::Button;
constexpr auto combo = QAccessible::ComboBox;

TEST_F(Accessibility, TheTreeInTheIdleState) {
    write(idle_mirror_group());
    // The card's two buttons come first, then the page's elements in order.
    const std::vector<Node> want = {
        {button, "Open mapping group 1, 27\u2033", "", ""},
        {button, "Remove mapping group 1", "", ""},  // kept while the area is see-through
        {button, "Add mapping group", "", ""},
        {text, "ORVO", "", ""},
        {text, "Display mapping", "", ""},
        {text, "Mapping frame rate unavailable", "", ""},
        {text, "Stopped", "", ""},
        {text, "Choose a display to start", "", ""},
        {QAccessible::ProgressBar, "", "", "hidden"},
        {button, "Show error diagnostics", "", "hidden"},
        {text, "Target screen", "", ""},
        {combo, "Target screen", "LG ULTRAGEAR", ""},
        {button, "Configure target screen size", "", ""},
        {text, "Reference display", "", ""},
        {text, "Sizing", "", ""},
        {combo, "Reference display", "DELL U2720Q", ""},
        {combo, "Virtual display sizing strategy", "Physical", ""},
        {button, "Calculate virtual display geometry", "", ""},
        {text, "Virtual display", "", ""},
        {text, "Using driver default", "", ""},
        {text, "3840 \u00D7 2160", "", ""},
        {text, "Driver \u00B7 240 Hz", "", ""},
        {button, "Start mapping", "", ""},
        {text, "", "", ""},
    };
    EXPECT_EQ(tree(), want);

    QQuickItem* busy = item("busy_area");
    QAccessibleValueInterface* progress = QAccessible::queryAccessibleInterface(busy)->valueInterface();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->minimumValue().toString(), QStringLiteral("0"));
    EXPECT_EQ(progress->maximumValue().toString(), QStringLiteral("1"));
    EXPECT_EQ(progress->currentValue().toString(), QString());
}

// Running a stream-only group with a notice: the busy area stays hidden, the
// diagnostics button shows, the stream host card joins before start/stop and
// the selectors read disabled.
TEST_F(Accessibility, TheTreeWhileAStreamOnlyGroupRunsWithANotice) {
    write(idle_mirror_group());
    write({{"target_choice_index", 2},
           {"active_group_stream_only", true},
           {"mapping_active", true},
           {"status_title", std::string("Running")},
           {"notice_text", std::string("This Sunshine instance is not ready yet")},
           {"sizing_strategy_index", 3}});
    std::vector<Node> got = tree();
    auto find = [&](const std::string& name) {
        for (const auto& n : got) {
            if (n.name == name) return n;
        }
        return Node{QAccessible::NoRole, "missing " + name, "", ""};
    };
    EXPECT_EQ(find("Action failed"), (Node{text, "Action failed", "", ""}));
    EXPECT_EQ(find("Show error diagnostics"), (Node{button, "Show error diagnostics", "", ""}));
    EXPECT_EQ(find("Target screen").role, text);
    EXPECT_EQ(got[11], (Node{combo, "Target screen", "Stream only", "disabled"}));
    EXPECT_EQ(find("Configure stream-only screen").role, button);
    // An index past the end of the sizing list reads empty.
    EXPECT_EQ(find("Virtual display sizing strategy"), (Node{combo, "Virtual display sizing strategy", "", "disabled"}));
    EXPECT_EQ(find("LAN endpoint").role, text);
    const std::vector<Node> tail(got.end() - 3, got.end());
    EXPECT_EQ(tail, (std::vector<Node>{
                        {button, "Open this Sunshine instance\u2019s web configuration panel", "", ""},
                        {button, "Stop mapping and restore windows", "", ""},
                        {text, "Press F8 to release mouse capture", "", ""},
                    }));
    // The frame-rate panel's text follows its state.
    set("active_group_error", true);
    got = tree();
    EXPECT_EQ(got[5], (Node{text, "Mapping error", "", ""}));
}

// The start/stop button's default action clicks it; the drop-downs' expand
// action opens their list; the glyph buttons do nothing for a screen
// reader (they are pointer-only).
TEST_F(Accessibility, ActionsOfTheButtonAndTheDropDowns) {
    write(idle_mirror_group());
    (void)tree();
    QAccessibleInterface* start = QAccessible::queryAccessibleInterface(item("start_stop_button"));
    ASSERT_NE(start->actionInterface(), nullptr);
    EXPECT_FALSE(start->state().checkable);
    EXPECT_FALSE(start->state().checked);
    start->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(take_calls(), Strings{"start_mapping"});

    for (const char* name : {"target_selector", "reference_selector", "sizing_selector"}) {
        SCOPED_TRACE(name);
        QQuickItem* field = item(name);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(field);
        node->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(field->property("list_open").toBool());
        EXPECT_TRUE(node->state().expanded);
        key(Qt::Key_Escape);
        EXPECT_FALSE(field->property("list_open").toBool());
    }
    EXPECT_EQ(take_calls(), Strings{});  // opening and closing a list selects nothing

    // The glyph buttons and the cards are offered no action at all (an
    // offered one that did nothing would mislead), and take no keyboard.
    write({{"active_group_stream_only", false}, {"notice_text", std::string("failed")}});
    process_events();
    for (auto [owner, touch] : std::vector<std::pair<const char*, const char*>>{
             {"add_group_button", "touch_area"}, {"diagnostics_button", "touch_area"},
             {"target_action_button", "touch_area"}, {"reference_action_button", "touch_area"},
             {"group_card_0", "card_touch"}, {"group_card_0", "card_remove_touch"}}) {
        SCOPED_TRACE(std::string(owner) + "/" + touch);
        QQuickItem* area = testing::find_item(item(owner), QString::fromLatin1(touch));
        ASSERT_NE(area, nullptr);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(area);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_FALSE(button->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(button->state().focusable);
        const QStringList offered = button->actionInterface() ? button->actionInterface()->actionNames() : QStringList();
        EXPECT_TRUE(offered.isEmpty()) << offered.join(QStringLiteral(", ")).toStdString();
    }
    EXPECT_EQ(take_calls(), Strings{});
}

class LineInputReader : public PageTest {};

// Every line input tells a screen reader its placeholder (as help text),
// also while it holds a value, next to its label and value.
TEST_F(LineInputReader, ReadsThePlaceholderOfEveryInput) {
    struct Case {
        const char* page;
        const char* field;
        const char* placeholder;
    };
    for (const Case& c : {Case{"show_manual_reference_page", "width_field", "Width px"},
                          Case{"show_manual_reference_page", "height_field", "Height px"},
                          Case{"show_manual_reference_page", "diagonal_input", "Diagonal in"},
                          Case{"show_streaming_screen_page", "width_field", "Width px"},
                          Case{"show_streaming_screen_page", "height_field", "Height px"},
                          Case{"show_streaming_screen_page", "diagonal_input", "Diagonal in"},
                          Case{"show_streaming_screen_page", "refresh_input", "Refresh Hz"},
                          Case{"show_target_screen_page", "diagonal_input", "Diagonal in"}}) {
        SCOPED_TRACE(std::string(c.page) + " " + c.field);
        SetUp();
        open(c.page);
        QAccessibleInterface* reader = node(c.field);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->role(), QAccessible::EditableText);
        EXPECT_EQ(reader->text(QAccessible::Help).toStdString(), c.placeholder);
        EXPECT_FALSE(reader->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(reader->state().focusable);
        EXPECT_TRUE(reader->state().editable);
        // A value set by the reader is the input's text, as typed.
        reader->setText(QAccessible::Value, QStringLiteral("12"));
        EXPECT_EQ(reader->text(QAccessible::Value), QStringLiteral("12"));
        EXPECT_EQ(input(c.field)->property("text").toString(), QStringLiteral("12"));
        ASSERT_NE(reader->textInterface(), nullptr);
        EXPECT_EQ(reader->textInterface()->characterCount(), 2);
        EXPECT_EQ(reader->textInterface()->text(0, 2), QStringLiteral("12"));
        EXPECT_EQ(reader->text(QAccessible::Help).toStdString(), c.placeholder);
    }
}

// A reader's value is taken as typing would take it: in a decimal a comma
// is the point; a value the input refuses leaves the old text and reports
// no edit (emptying the input would, on the target page, make a Save remove
// the display's size override).
TEST_F(LineInputReader, TakesAValueAsTypingDoesAndLeavesARefusedOne) {
    struct Input {
        const char* page;
        const char* field;
        const char* property;
        const char* callback;
        const char* old_text;
    };
    struct Case {
        const char* value;
        const char* taken;  // the input's text afterwards; null: refused
    };
    const std::vector<Case> whole_number = {
        {"1920", "1920"},        {"1234567890", "1234567890"},  // the longest
        {"19,20", nullptr},      {" 1920", nullptr},
        {"1920 ", nullptr},      {"+1920", nullptr},
        {"-1920", nullptr},      {"1.92e3", nullptr},
        {"12345678901", nullptr},  // too long
        {"", ""},
    };
    const std::vector<Case> decimal = {
        {"24", "24"},
        {"27,5", "27.5"},
        {",5", ".5"},
        {"27.5", "27.5"},
        {"27,5,1", nullptr},
        {"27.5,1", nullptr},
        {" 24", nullptr},
        {"24 ", nullptr},
        {"+24", nullptr},
        {"-24", nullptr},
        {"2.4e1", nullptr},
        {"27.000000000000004", "27.000000000000004"},
        {"12345678901234567890", "12345678901234567890"},  // the longest
        {"123456789012345678901", nullptr},                // too long
        {"", ""},
    };
    const std::vector<Case> refresh = {
        {"59,94", "59.94"},
        {"4294967.295", "4294967.295"},
        {"4294967.2951", nullptr},  // too long
        {"+60", nullptr},
        {"6e1", nullptr},
    };
    const std::vector<std::pair<Input, const std::vector<Case>*>> inputs = {
        {{"show_streaming_screen_page", "width_field", "stream_width_text", "streaming_screen_edited", "2560"},
         &whole_number},
        {{"show_manual_reference_page", "height_field", "reference_height_text", "manual_reference_edited", "1440"},
         &whole_number},
        {{"show_target_screen_page", "diagonal_input", "target_diagonal_text", "target_size_edited", "30"}, &decimal},
        {{"show_streaming_screen_page", "diagonal_input", "stream_diagonal_text", "streaming_screen_edited", "30"},
         &decimal},
        {{"show_manual_reference_page", "diagonal_input", "reference_diagonal_text", "manual_reference_edited", "30"},
         &decimal},
        {{"show_streaming_screen_page", "refresh_input", "stream_refresh_text", "streaming_screen_edited", "60"},
         &refresh},
    };
    for (const auto& [in, cases] : inputs) {
        SetUp();
        open(in.page);
        QAccessibleInterface* reader = node(in.field);
        ASSERT_NE(reader, nullptr);
        for (const Case& c : *cases) {
            SCOPED_TRACE(std::string(in.page) + " " + in.field + " \"" + c.value + "\"");
            write({{in.property, std::string(in.old_text)}});
            (void)take_calls();
            reader->setText(QAccessible::Value, QString::fromUtf8(c.value));
            const std::string shown = c.taken ? c.taken : in.old_text;
            EXPECT_EQ(reader->text(QAccessible::Value).toStdString(), shown);
            EXPECT_EQ(input(in.field)->property("text").toString().toStdString(), shown);
            EXPECT_EQ(root_string(in.property), shown);
            if (c.taken && std::string(c.taken) != in.old_text) {
                EXPECT_EQ(take_calls(), (Calls{std::string(in.property) + "=" + c.taken, in.callback}));
            } else {
                EXPECT_EQ(take_calls(), Calls{});
            }
        }
    }
}

}  // namespace
}  // namespace orvo::ui::page_accessibility_test

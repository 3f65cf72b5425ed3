// The streaming screen page as a user meets it: the summary and its
// colours, the save rule, the callbacks of its six inputs (after the root
// already holds the new value), suggestions taken with Tab, Escape, the
// geometry of every cell, and what a screen reader reads and does.
#include <QAccessibleActionInterface>
#include <QQmlProperty>
#include <gtest/gtest.h>

#include "ui/page_test_support.h"

namespace orvo::ui::streaming_screen_page_test {
namespace {

using testing::Calls;
using testing::Cell;
using testing::Node;
using testing::Writes;

// What the controller writes for a stream-only group.
const Writes kStreamGroup = stream_only_screen();

// Opens the streaming page in a fresh window for a valid stream-only group and checks it from
// outside. A test writes root properties as the controller would, or sends pointer, key and
// accessibility input, then reads items by object name and the recorded calls. An edit goes into
// the root first and then out as one callback; text, colour and enablement come back from the
// root. Taking the calls empties the record, so a comparison covers what happened since the one
// before. No controller answers a callback here, so a test writes the answer itself.
class StreamPage : public testing::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so without this
        // check the page would be opened in a window that may not have been built.
        if (HasFatalFailure()) return;
        open("show_streaming_screen_page", kStreamGroup);
    }
    // The item that holds the page's root property, which one test sets to null to cut the page
    // off from the window.
    QQuickItem* page() { return item("streaming_screen_page"); }
    bool save_enabled() { return item("save_button")->isEnabled(); }
};

// One state of the controller and what the page must make of it. The cases run in one window and
// in order, so the last one shows that clearing an error brings the mode back.
struct SummaryCase {
    const char* what;
    const char* error;
    bool save;  // what the controller says of the save
    const char* title;
    const char* detail;
};

// The summary follows the error; Save follows the controller's rule of the
// save alone, so a screen that only waits for its reference keeps both the
// error look and Save.
TEST_F(StreamPage, TheSummaryShowsTheModeOrWhatIsWrongAndTheSaveFollowsTheController) {
    // The valid title and detail come from the status texts of the opening group. No case rewrites
    // them, so they stay in the root beneath each error and return when it clears. The blank case
    // fixes the rule that an error is any text that is not empty: a single space switches the
    // title too.
    const std::vector<SummaryCase> cases = {
        {"valid", "", true, "3840 \u00D7 2160", "120 Hz \u00B7 16:9 \u00B7 Landscape"},
        {"an error", "Streaming screen dimensions must be positive", false, "Check the values",
         "Streaming screen dimensions must be positive"},
        {"a blank is an error", " ", false, "Check the values", " "},
        {"only the reference missing", "Enter the reference display measurements", true, "Check the values",
         "Enter the reference display measurements"},
        {"the error cleared", "", true, "3840 \u00D7 2160", "120 Hz \u00B7 16:9 \u00B7 Landscape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both properties are written in each case, so neither can carry over from the case
        // before.
        write({{"stream_screen_error", std::string(c.error)}, {"stream_screen_save_enabled", c.save}});
        EXPECT_EQ(text_of("summary_title"), c.title);
        EXPECT_EQ(text_of("summary_detail"), c.detail);
        EXPECT_EQ(save_enabled(), c.save);
        // The click is sent even where Save is disabled: the empty call list then proves that a
        // disabled button swallows it.
        click(item("save_button"));
        EXPECT_EQ(take_calls(), c.save ? Calls{"save_streaming_screen"} : Calls{});
    }
}

TEST_F(StreamPage, ASaveTheDiskRefusedLooksLikeAnErrorAndKeepsSave) {
    const std::string reason =
        "could not atomically replace C:\\Users\\streamer\\AppData\\Local\\ORVO\\config-v2.json: Access is denied.";
    // The entry is still valid here, so stream_screen_error is left alone. The failure arrives
    // through its own flag, and both lines of the summary are the controller's status texts.
    write({{"stream_screen_save_failed", true},
           {"stream_screen_status_title", std::string("Couldn\u2019t save mapping groups")},
           {"stream_screen_status_detail", reason}});
    EXPECT_EQ(text_of("summary_title"), "Couldn\u2019t save mapping groups");
    EXPECT_EQ(text_of("summary_detail"), reason);
    for (const bool dark : {false, true}) {
        scheme_.set_scheme(dark ? ColorScheme::dark : ColorScheme::light);
        // The summary's lines run from x 12 to x 340 in a box 352 wide, so x 340 falls in the
        // right padding and samples the background instead of a letter.
        EXPECT_EQ(fill_of("summary_box", 340).name(), dark ? "#93000a" : "#ffdad6");
        EXPECT_EQ(item("summary_title")->property("color").value<QColor>().name(), dark ? "#ffdad6" : "#410002");
    }
    // Save has to stay enabled after a failed write, because pressing it again is how the user
    // retries.
    ASSERT_TRUE(save_enabled());
    click(item("save_button"));
    EXPECT_EQ(take_calls(), Calls{"save_streaming_screen"});
    // An invalid entry still reads as one and takes Save away.
    write({{"stream_screen_error", std::string("Refresh rate is too large")},
           {"stream_screen_save_enabled", false}});
    // stream_screen_save_failed is still true at this point, so this also fixes the precedence: an
    // entry error wins over the failed save and its status texts.
    EXPECT_EQ(text_of("summary_title"), "Check the values");
    EXPECT_FALSE(save_enabled());
}

TEST_F(StreamPage, ColoursFollowTheSchemeAndTheError) {
    for (const auto& s : testing::scheme_colours()) {
        SCOPED_TRACE(s.background);
        // The scheme changes while the page is open, so the colours have to be bound to it and not
        // read once when the page is built.
        scheme_.set_scheme(s.scheme);
        EXPECT_EQ(fill_of("page_background", 4, 4).name(), s.background);
        EXPECT_EQ(fill_of("screen_card", 340, 20).name(), s.card);
        // Text is compared through its color property, since the pixels of a letter are blended
        // with the background at its edges.
        for (const char* text : {"page_title", "screen_card_title", "ratio_label", "direction_label"}) {
            EXPECT_EQ(item(text)->property("color").value<QColor>().name(), s.text) << text;
        }
        expect_summary_colours(s.scheme == ColorScheme::dark, "stream_screen_error", "Refresh rate is too large");
    }
}

TEST_F(StreamPage, EveryEditWritesItsRootPropertyThenFiresOneEdit) {
    // The click has to leave the cursor at the end of the text: 3840 loses its last digit and
    // becomes 384, then the 1 makes it 3841. Each key gives two entries, the write and then the
    // edit, so a handler of the edit already reads the new text.
    click(item("width_field"));
    key(Qt::Key_Backspace);
    type("1");
    EXPECT_EQ(take_calls(), (Calls{"stream_width_text=384", "streaming_screen_edited", "stream_width_text=3841",
                                   "streaming_screen_edited"}));
    click(item("height_field"));
    type("0");
    click(item("diagonal_input"));
    type("7");
    click(item("refresh_input"));
    type(".5");
    // The keys append to the opening values: 2160 becomes 21600 and 15.6 becomes 15.67. The two
    // keys of .5 are two edits, and the unfinished 120. is passed on as it stands, so whoever
    // handles the edit must cope with a trailing point.
    EXPECT_EQ(take_calls(), (Calls{"stream_height_text=21600", "streaming_screen_edited",
                                   "stream_diagonal_text=15.67", "streaming_screen_edited",
                                   "stream_refresh_text=120.", "streaming_screen_edited",
                                   "stream_refresh_text=120.5", "streaming_screen_edited"}));

    // Each drop-down: picked in its list, stepped with a key.
    for (const auto& [combo, property] : {std::pair{"ratio_combo", "stream_ratio_index"},
                                          std::pair{"orientation_combo", "stream_orientation_index"}}) {
        SCOPED_TRACE(combo);
        click(item(combo));
        ASSERT_TRUE(item(combo)->property("list_open").toBool());
        // Entries are numbered from 0, so this picks index 2. Focus stays on the closed drop-down,
        // which is why the Down key then steps it to 3 without opening the list.
        click(item("drop_down_item_2"));
        key(Qt::Key_Down);
        EXPECT_EQ(take_calls(), (Calls{std::string(property) + "=2", "streaming_screen_edited",
                                       std::string(property) + "=3", "streaming_screen_edited"}));
    }
    // Both lists stand at index 3 now. The target page has 4:3 at index 4, so a ratio index can't
    // be carried from one page to the other.
    EXPECT_EQ(item("ratio_combo")->property("current_value").toString(), QStringLiteral("4:3"));
    EXPECT_EQ(item("orientation_combo")->property("current_value").toString(),
              QStringLiteral("Portrait (counter-clockwise)"));
    // Too long for the closed field: it ends in an ellipsis on one line.
    QQuickItem* shown = testing::find_item(item("orientation_combo"), QStringLiteral("drop_down_text"));
    // Both properties are needed: a text that wraps would also fit the width, but would break out
    // of the closed field's single line.
    EXPECT_TRUE(shown->property("truncated").toBool());
    EXPECT_EQ(shown->property("lineCount").toInt(), 1);

    // The controller's writes move every input and fire nothing.
    write(kStreamGroup);
    // These fields were edited by hand above. Their following the root again shows that typing
    // does not break the binding between the two.
    EXPECT_EQ(item("ratio_combo")->property("current_value").toString(), QStringLiteral("16:9"));
    EXPECT_EQ(input("width_field")->property("text").toString(), QStringLiteral("3840"));
    EXPECT_EQ(item("refresh_input")->property("text").toString(), QStringLiteral("120"));
    // Indices outside the lists show no entry.
    write({{"stream_ratio_index", 6}, {"stream_orientation_index", -1}});
    EXPECT_EQ(item("ratio_combo")->property("current_value").toString(), QString());
    EXPECT_EQ(item("orientation_combo")->property("current_value").toString(), QString());
    // Covers the controller's writes since the last check, the out-of-range indices included. If
    // such a write counted as an edit, the controller would be called back for its own change.
    EXPECT_EQ(take_calls(), Calls{});
}

TEST_F(StreamPage, TheDirectionListShowsEveryEntryWholeInsideTheWindow) {
    click(item("orientation_combo"));
    QQuickItem* panel = nullptr;
    for (QQuickItem* it : testing::all_items(w().contentItem())) {
        // The name alone is not enough, as a closed drop-down can have a panel of the same name;
        // the visible one belongs to the list just opened.
        if (it->objectName() == QStringLiteral("drop_down_panel") && it->isVisible()) panel = it;
    }
    ASSERT_NE(panel, nullptr);
    const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    // 384 by 544 is the whole window: the 352 wide column with margins of 16 on both sides, and
    // the save button's bottom edge at 528 with 16 below it. The panel is mapped to the scene
    // first, because its own coordinates are relative to its parent.
    EXPECT_TRUE(QRectF(0, 0, 384, 544).contains(box)) << "the list leaves the window";
    for (int i = 0; i < 4; ++i) {
        QQuickItem* entry = item(("drop_down_item_" + std::to_string(i)).c_str());
        ASSERT_NE(entry, nullptr);
        // The text has to stay the first child of an entry. An item without a truncated property
        // gives an invalid variant here, and that reads as false.
        EXPECT_FALSE(entry->childItems().at(0)->property("truncated").toBool()) << "entry " << i << " is cut";
    }
    EXPECT_EQ(take_calls(), Calls{});
}

TEST_F(StreamPage, TabTakesTheSuggestionAsOneEdit) {
    // The three values belong together: 38 is typed, 3840 is the suggestion and 40 is the tail
    // that completes it.
    write({{"stream_width_text", std::string("38")},
           {"stream_width_suggestion", std::string("3840")},
           {"stream_width_suggestion_tail", std::string("40")}});
    input("width_field")->forceActiveFocus();
    QQuickItem* hint_slot = testing::find_item(item("width_field"), QStringLiteral("suggestion_hint_slot"));
    // The slot's item is null while no hint is loaded. Without this check a missing hint would
    // only show up later as a Tab that wrote nothing.
    ASSERT_NE(qvariant_cast<QQuickItem*>(hint_slot->property("item")), nullptr) << "the completion is not shown";
    key(Qt::Key_Tab);
    // The completion arrives as one write of the whole 3840, not as a key for the 4 and another
    // for the 0, so the controller never sees 384.
    EXPECT_EQ(take_calls(), (Calls{"stream_width_text=3840", "streaming_screen_edited"}));
    EXPECT_EQ(input("width_field")->property("text").toString(), QStringLiteral("3840"));
    EXPECT_TRUE(input("height_field")->hasActiveFocus()) << "Tab did not move on";
    // No suggestion: Tab only moves on.
    key(Qt::Key_Tab);
    EXPECT_EQ(take_calls(), Calls{});
    EXPECT_TRUE(item("diagonal_input")->hasActiveFocus());
    // The link holds after the acceptance.
    write({{"stream_width_text", std::string("2560")}});
    EXPECT_EQ(input("width_field")->property("text").toString(), QStringLiteral("2560"));
}

TEST_F(StreamPage, ANumberFieldTakesNoMoreThanItsLargestValueNeeds) {
    // A 10,000-character paste is refused whole instead of being parsed on
    // every key; typing stops at the limit; a longer value the controller
    // writes stays whole.
    struct Case {
        // A field, the root property it writes, the number of characters it accepts and a digit to
        // fill it with.
        const char* field;
        const char* property;
        int limit;
        char digit;
    };
    for (const Case& c : {Case{"width_field", "stream_width_text", 10, '1'},
                          Case{"height_field", "stream_height_text", 10, '1'},
                          Case{"diagonal_input", "stream_diagonal_text", 20, '2'},
                          Case{"refresh_input", "stream_refresh_text", 11, '6'}}) {
        SCOPED_TRACE(c.field);
        // Each field starts from a new window with the page open, so text, focus and recorded
        // calls of the field before cannot leak in.
        SetUp();
        show();
        set(c.property, std::string());
        click(input(c.field));
        ASSERT_TRUE(input(c.field)->hasActiveFocus());
        // One key event carrying the whole text stands in for the paste. The root has to stay
        // empty afterwards: a field that kept the first characters would write a number nobody
        // entered.
        key_text(QString(10000, QLatin1Char(c.digit)));
        testing::process_events();
        EXPECT_EQ(root_string(c.property), "");
        // Three keys more than fit. For the width that is 13 keys, of which the first 10 are kept
        // and the last 3 change nothing.
        for (int i = 0; i < c.limit + 3; ++i) key_text(QString(QLatin1Char(c.digit)));
        testing::process_events();
        EXPECT_EQ(root_string(c.property), std::string(static_cast<std::size_t>(c.limit), c.digit));
        const std::string written(static_cast<std::size_t>(c.limit + 5), c.digit);
        set(c.property, written);
        testing::process_events();
        EXPECT_EQ(input(c.field)->property("text").toString().toStdString(), written);
        // The root is checked as well as the field, because a field that shortened the
        // controller's text could write the shorter value back. The width gets 15 digits here and
        // keeps all of them.
        EXPECT_EQ(root_string(c.property), written);
    }
}

TEST_F(StreamPage, EscapeReachingThePageClosesItWithoutSaving) {
    for (const char* focus : {"width_field", "diagonal_input", "orientation_combo", "save_button", "page_key_scope"}) {
        SCOPED_TRACE(focus);
        // The width field wraps an inner input, and the focus has to go there for the key to start
        // where a user's would; for the other names the item itself takes it.
        input(focus)->forceActiveFocus();
        key(Qt::Key_Escape);
        // The callback is recorded and nothing turns the page's flag off, so the page stays open
        // for the next focus.
        EXPECT_EQ(take_calls(), Calls{"close_streaming_screen_page"});
    }
    // Focus is still on page_key_scope from the last pass. The first text begins with the escape
    // character but has more after it, so matching the first character alone would close the page
    // by mistake.
    for (const QString& text : {QStringLiteral("\x1b["), QStringLiteral("\r"), QStringLiteral("a")}) {
        key_text(text);
        EXPECT_EQ(take_calls(), Calls{});
    }
    click(item("back_header"));
    EXPECT_EQ(take_calls(), Calls{"close_streaming_screen_page"});
}

TEST_F(StreamPage, WithoutTheWindowItReadsEmptyAndDoesNothing) {
    write({{"stream_screen_error", std::string("Refresh rate is too large")}});
    // The error is written before the root is taken away, so the empty texts below prove that the
    // page falls back and does not keep what it showed last.
    ASSERT_TRUE(QQmlProperty::write(page(), QStringLiteral("root"), QVariant::fromValue<QObject*>(nullptr)));
    EXPECT_EQ(text_of("summary_title"), "");
    EXPECT_EQ(text_of("summary_detail"), "");
    // The normal box colour of the light scheme: without a root there is no error to show.
    EXPECT_EQ(fill_of("summary_box", 340).name(), "#eaddff");
    EXPECT_FALSE(save_enabled());
    EXPECT_EQ(input("width_field")->property("text").toString(), QString());
    click(item("save_button"));
    click(item("width_field"));
    type("7");
    key(Qt::Key_Escape);
    EXPECT_EQ(take_calls(), Calls{});
}

TEST_F(StreamPage, EveryCellSitsWhereTheLayoutPutsIt) {
    expect_cells(testing::frame_cells());
    // Positions are relative to the parent. In the page each block starts 8 below the one above:
    // the card ends at 72 + 260 = 332 and the summary starts at 340, and so on down to the button
    // at 480. Within a row the widths add up to 328, as 160 + 8 + 160 or 132 + 16 + 180.
    const std::vector<Cell> cells = {
        {"screen_card", {16, 72, 352, 260}},
        {"width_field", {0, 0, 160, 48}},      {"height_field", {168, 0, 160, 48}},
        {"diagonal_input", {0, 0, 160, 48}},   {"refresh_input", {168, 0, 160, 48}},
        {"ratio_label", {0, 0, 132, 48}},      {"ratio_combo", {148, 0, 180, 48}},
        {"direction_label", {0, 0, 132, 48}},  {"orientation_combo", {148, 0, 180, 48}},
        {"summary_box", {16, 340, 352, 76}},   {"bottom_spacer", {16, 424, 352, 48}},
        {"save_button", {16, 480, 352, 48}},
    };
    expect_cells(cells);
    // The card's title has the height its line needs; the four rows keep
    // their 48 with gaps of 8 below it, and all of it stays in the card.
    QQuickItem* title = item("screen_card_title");
    // The height is left out of the comparison as 0, because it depends on the font.
    EXPECT_EQ(QRectF(title->x(), title->y(), title->width(), 0), QRectF(12, 12, 328, 0));
    EXPECT_GE(title->height(), title->implicitHeight());
    qreal bottom = title->y() + title->height();
    for (const char* row : {"size_row", "rate_row", "ratio_row", "direction_row"}) {
        SCOPED_TRACE(row);
        QQuickItem* r = item(row);
        EXPECT_EQ(r->parentItem(), item("screen_card"));
        EXPECT_EQ(r->x(), 12);
        EXPECT_EQ(r->size(), QSizeF(328, 48));
        // Each row is placed from the real bottom of what is above it. With a title of height h
        // the last row ends at 12 + h + 4 * 56 = 236 + h, so the card's 260 leaves the title at
        // most 24.
        EXPECT_EQ(r->y(), bottom + 8);
        bottom = r->y() + r->height();
    }
    EXPECT_LE(bottom, 260);
    // The summary's lines: 328 wide at x 12, a gap of 3, centred.
    QQuickItem* summary_title = item("summary_title");
    QQuickItem* detail = item("summary_detail");
    EXPECT_EQ(summary_title->x(), 12);
    EXPECT_EQ(detail->width(), 328);
    EXPECT_EQ(detail->y(), summary_title->y() + summary_title->height() + 3);
    // The free space above the title and below the detail, each less the padding of 12, must
    // match. Lines of 20 and 17 with the gap of 3 take 40 of the inner 52, which leaves 6 on
    // either side; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(summary_title->y() - 12, 76 - 12 - (detail->y() + detail->height()), 1);
}

TEST_F(StreamPage, ALongErrorWrapsInsideItsBoxAndMovesNothing) {
    const std::string error =
        "Refresh rate must be a positive number; the streaming screen keeps its saved mode until the values are "
        "corrected, and nothing is sent to the stream host before that happens";
    write({{"stream_screen_error", error}});
    QQuickItem* detail = item("summary_detail");
    EXPECT_GE(detail->property("lineCount").toInt(), 2) << "the error does not wrap";
    // This box has a fixed height, so a text that is too long wraps first and is then cut. The
    // target page's box grows instead.
    EXPECT_TRUE(detail->property("truncated").toBool());
    EXPECT_LE(detail->y() + detail->height(), 76 - 4) << "the error spills out of its box";
    EXPECT_GE(item("summary_title")->y(), 12);
    EXPECT_TRUE(item("summary_box")->clip());
    EXPECT_EQ(item("summary_box")->height(), 76);
    EXPECT_EQ(item("save_button")->y(), 480);
    // Below the box the page shows its own background, not the error.
    EXPECT_EQ(fill_of("bottom_spacer", 200, 4).name(), "#f8f3f9");
    // A screen reader reads it whole.
    EXPECT_EQ(node("summary_detail")->text(QAccessible::Name).toStdString(), error);
}

TEST_F(StreamPage, AScreenReaderReadsEveryElement) {
    // Only the index changes, so the nodes below read Portrait (clockwise) in the drop-down and
    // still Landscape in the summary: the summary is the controller's text and is not worked out
    // by the page.
    write({{"stream_width_suggestion", std::string("3840")}, {"stream_orientation_index", 2}});
    const std::vector<Node> nodes = {
        {"back_header", QAccessible::Button, "Back to mapping group"},
        {"page_title", QAccessible::StaticText, "Streaming screen"},
        {"screen_card_title", QAccessible::StaticText, "Screen mode"},
        {"width_field", QAccessible::EditableText, "Streaming screen width in pixels", "3840",
         "Suggested 3840. Press Tab to accept."},
        {"height_field", QAccessible::EditableText, "Streaming screen height in pixels", "2160", ""},
        {"diagonal_input", QAccessible::EditableText, "Streaming screen diagonal in inches", "15.6"},
        {"refresh_input", QAccessible::EditableText, "Streaming screen refresh rate in hertz", "120"},
        {"ratio_label", QAccessible::StaticText, "Screen ratio"},
        {"ratio_combo", QAccessible::ComboBox, "Streaming screen physical aspect ratio", "16:9"},
        {"direction_label", QAccessible::StaticText, "Direction"},
        {"orientation_combo", QAccessible::ComboBox, "Streaming screen orientation", "Portrait (clockwise)"},
        {"summary_title", QAccessible::StaticText, "3840 \u00D7 2160"},
        {"summary_detail", QAccessible::StaticText, "120 Hz \u00B7 16:9 \u00B7 Landscape"},
        {"save_button", QAccessible::Button, "Save stream-only screen mode"},
    };
    expect_nodes(nodes);
    for (const char* combo : {"ratio_combo", "orientation_combo"}) EXPECT_FALSE(node(combo)->state().disabled);
}

TEST_F(StreamPage, AScreenReaderActsAsTheUserDoes) {
    // A value set on any of the four inputs is typed: into the root first,
    // then one edit.
    struct SetValue {
        const char* name;
        const char* property;
        const char* value;
    };
    for (const SetValue& s : {SetValue{"width_field", "stream_width_text", "2560"},
                              SetValue{"height_field", "stream_height_text", "1440"},
                              SetValue{"diagonal_input", "stream_diagonal_text", "27"},
                              SetValue{"refresh_input", "stream_refresh_text", "59.94"}}) {
        SCOPED_TRACE(s.name);
        node(s.name)->setText(QAccessible::Value, QString::fromLatin1(s.value));
        // A value of several characters set this way is one edit, where typing it would give one
        // for each key.
        EXPECT_EQ(take_calls(), (Calls{std::string(s.property) + "=" + s.value, "streaming_screen_edited"}));
        EXPECT_EQ(node(s.name)->text(QAccessible::Value).toStdString(), s.value);
    }
    // The width's description follows the suggestion the controller
    // computes for the new text.
    write({{"stream_width_suggestion", std::string("2560")}});
    EXPECT_EQ(node("width_field")->text(QAccessible::Description),
              QStringLiteral("Suggested 2560. Press Tab to accept."));
    write({{"stream_width_suggestion", std::string()}});
    EXPECT_EQ(node("width_field")->text(QAccessible::Description), QString());

    // Expand opens a drop-down's list; the default actions are clicks.
    for (const char* combo : {"ratio_combo", "orientation_combo"}) {
        SCOPED_TRACE(combo);
        QAccessibleInterface* a = node(combo);
        a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(a->state().expanded);
        // This Escape belongs to the open list. The final comparison of calls would show an extra
        // close if it reached the page.
        key(Qt::Key_Escape);
        EXPECT_FALSE(a->state().expanded);
    }
    for (const char* button : {"save_button", "back_header"}) {
        node(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(take_calls(), (Calls{"save_streaming_screen", "close_streaming_screen_page"}));
}

}  // namespace
}  // namespace orvo::ui::streaming_screen_page_test

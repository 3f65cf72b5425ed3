// The target screen size page as a user meets it: what it shows for the
// controller's texts, its colours in both schemes, which buttons it offers,
// the callbacks its edits and buttons fire (after the root already holds
// the new value), Escape, the geometry of every cell, and what a screen
// reader reads and does.
#include <QAccessibleActionInterface>
#include <QQmlProperty>
#include <clocale>
#include <gtest/gtest.h>

#include "ui/page_test_support.h"

namespace orvo::ui::target_screen_page_test {
namespace {

using testing::Calls;
using testing::Cell;
using testing::Node;
using testing::Writes;

// What the controller writes for a display with an EDID size.
const Writes kEdidDisplay = edid_target_display();

// Opens the target size page for a display that reports a physical size and checks how it follows
// the root. Tests write the controller's values and read the lines, colours and button states, or
// act on the page through pointer, keys and accessibility and compare the recorded calls. An edit
// is written to the root before its callback, and the page's own state, such as whether the ratio
// is enabled, follows that write at once. The last two fixtures repeat the typing under a German
// number format, for this page and for two others.
class TargetPage : public testing::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // The page can't be opened if the base set-up failed fatally, because such a failure does
        // not stop this function by itself.
        if (HasFatalFailure()) return;
        open("show_target_screen_page", kEdidDisplay);
    }
    QQuickItem* page() { return item("target_screen_size_page"); }
    // Takes the window away from the page while it is shown. It has to return void for the ASSERT
    // inside it, which on failure leaves this helper but not the test that called it.
    void drop_root() {
        ASSERT_TRUE(QQmlProperty::write(page(), QStringLiteral("root"), QVariant::fromValue<QObject*>(nullptr)));
    }
    bool enabled(const char* name) { return item(name)->isEnabled(); }
};

// The writes of a case go on top of the standard display, so a case lists just what differs from
// it.
struct TextCase {
    const char* what;
    Writes writes;
    const char* name_line;
    const char* edid_line;
    const char* detail_line;
    const char* summary_title;
    const char* summary_detail;
};

TEST_F(TargetPage, ShowsTheControllersTextsInItsLines) {
    // The lines are put together from several texts: a fixed EDID or Effective label before a
    // size, and two texts joined by a dot in the detail lines. A part that is not written keeps
    // its standard value, which is why the case without an EDID size still ends in EDID, and an
    // empty size leaves the bare label. An error, even a single space, replaces both summary lines
    // and leaves the display's own lines alone.
    const std::vector<TextCase> cases = {
        {"EDID size", {}, "DELL U2720Q", "EDID \u00B7 597 \u00D7 336 mm", "27.0 in diagonal \u00B7 3840 \u00D7 2160",
         "Effective \u00B7 597 \u00D7 336 mm", "27.0 in diagonal \u00B7 EDID"},
        {"no EDID size",
         {{"target_edid_size_text", std::string("Not reported")},
          {"target_physical_size_text", std::string("No physical size in EDID")},
          {"target_effective_size_text", std::string("Physical size unavailable")},
          {"target_effective_diagonal_text", std::string("Enter a manual diagonal")}},
         "DELL U2720Q", "EDID \u00B7 Not reported", "No physical size in EDID \u00B7 3840 \u00D7 2160",
         "Effective \u00B7 Physical size unavailable", "Enter a manual diagonal \u00B7 EDID"},
        {"manual override",
         {{"target_effective_size_text", std::string("708 \u00D7 398 mm")},
          {"target_effective_diagonal_text", std::string("32.0 in diagonal")},
          {"target_size_source_text", std::string("Manual override")}},
         "DELL U2720Q", "EDID \u00B7 597 \u00D7 336 mm", "27.0 in diagonal \u00B7 3840 \u00D7 2160",
         "Effective \u00B7 708 \u00D7 398 mm", "32.0 in diagonal \u00B7 Manual override"},
        {"an error hides the effective texts",
         {{"target_size_error", std::string("Enter a valid diagonal in inches")}},
         "DELL U2720Q", "EDID \u00B7 597 \u00D7 336 mm", "27.0 in diagonal \u00B7 3840 \u00D7 2160",
         "Check the value", "Enter a valid diagonal in inches"},
        {"a blank error is an error", {{"target_size_error", std::string(" ")}},
         "DELL U2720Q", "EDID \u00B7 597 \u00D7 336 mm", "27.0 in diagonal \u00B7 3840 \u00D7 2160",
         "Check the value", " "},
        {"no effective size text", {{"target_effective_size_text", std::string()}},
         "DELL U2720Q", "EDID \u00B7 597 \u00D7 336 mm", "27.0 in diagonal \u00B7 3840 \u00D7 2160",
         "Effective \u00B7 ", "27.0 in diagonal \u00B7 EDID"},
        {"target gone",
         {{"target_display_name", std::string("Display unavailable")},
          {"target_edid_size_text", std::string("Not reported")},
          {"target_physical_size_text", std::string("Physical size unavailable")},
          {"target_size_error", std::string("Target screen is no longer available")}},
         "Display unavailable", "EDID \u00B7 Not reported", "Physical size unavailable \u00B7 3840 \u00D7 2160",
         "Check the value", "Target screen is no longer available"},
        {"strings that look like markup", {{"target_display_name", std::string("<b>Studio</b>")}},
         "<b>Studio</b>", "EDID \u00B7 597 \u00D7 336 mm", "27.0 in diagonal \u00B7 3840 \u00D7 2160",
         "Effective \u00B7 597 \u00D7 336 mm", "27.0 in diagonal \u00B7 EDID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(kEdidDisplay);
        // The error is cleared on its own before the case is applied, so that one left by the case
        // before cannot hide the effective texts.
        write({{"target_size_error", std::string()}});
        write(c.writes);
        EXPECT_EQ(text_of("display_name_text"), c.name_line);
        EXPECT_EQ(text_of("edid_size_text"), c.edid_line);
        EXPECT_EQ(text_of("edid_detail_text"), c.detail_line);
        EXPECT_EQ(text_of("summary_title"), c.summary_title);
        EXPECT_EQ(text_of("summary_detail"), c.summary_detail);
        EXPECT_EQ(take_calls(), Calls{}) << "a controller write fired a callback";
    }
}

TEST_F(TargetPage, ColoursFollowTheSchemeAndTheError) {
    for (const auto& s : testing::scheme_colours()) {
        SCOPED_TRACE(s.background);
        scheme_.set_scheme(s.scheme);
        EXPECT_EQ(fill_of("page_background", 4, 4).name(), s.background);
        // x 340 lies right of the card's lines, which run from 12 to 340, so the sample hits the
        // card and not a letter.
        EXPECT_EQ(fill_of("display_card", 340).name(), s.card);
        EXPECT_EQ(fill_of("override_card", 340, 20).name(), s.card);
        for (const char* text : {"page_title", "display_name_text", "edid_size_text", "edid_detail_text",
                                 "override_title", "override_hint", "usage_note"}) {
            EXPECT_EQ(item(text)->property("color").value<QColor>().name(), s.text) << text;
        }
        // Runs once for each scheme, after the scheme is switched, as the summary box has its own
        // pair of colours in both.
        expect_summary_colours(s.scheme == ColorScheme::dark, "target_size_error", "Enter a valid diagonal in inches");
    }
}

// The first three fields are what the controller writes, the last three what the page must then
// offer. The ratio needs a diagonal that is not empty, Reset needs a usable overrides file, and
// Save needs both that file and a valid size.
struct Enablement {
    const char* diagonal;
    bool valid;
    bool overrides_invalid;
    bool ratio;
    bool reset;
    bool save;
};

TEST_F(TargetPage, WhatItOffersFollowsTheDiagonalTheCheckAndTheOverridesFile) {
    // The rows keep the conditions apart. An empty diagonal that is valid can be saved but has no
    // ratio to choose. Two spaces count as a diagonal, since only emptiness is tested. With 27 and
    // an invalid overrides file the ratio stays on while Reset and Save go off.
    const std::vector<Enablement> table = {
        {"", true, false, false, true, true},      {"27", true, false, true, true, true},
        {"27", false, false, true, true, false},   {"  ", true, false, true, true, true},
        {"27", true, true, true, false, false},    {"", false, true, false, false, false},
    };
    for (const auto& row : table) {
        // The leading colons are needed: inside this namespace a plain testing would find the
        // project's own testing namespace and not the test framework's.
        SCOPED_TRACE(::testing::Message() << "diagonal '" << row.diagonal << "' valid " << row.valid
                                          << " overrides invalid " << row.overrides_invalid);
        write({{"target_diagonal_text", std::string(row.diagonal)},
               {"target_size_valid", row.valid},
               {"display_overrides_invalid", row.overrides_invalid}});
        EXPECT_EQ(enabled("ratio_combo"), row.ratio);
        // The opacity is checked along with the enabled state, so the user can see that the
        // drop-down won't react.
        EXPECT_EQ(item("ratio_combo")->opacity(), row.ratio ? 1.0 : 0.38);
        EXPECT_EQ(enabled("reset_button"), row.reset);
        EXPECT_EQ(enabled("save_button"), row.save);
        // Reading the display again and going back depend on none of the three conditions, so they
        // stay available in each row.
        EXPECT_TRUE(enabled("reread_button"));
        EXPECT_TRUE(enabled("back_header"));
    }
}

TEST_F(TargetPage, ASaveTheDiskRefusedSaysSoAndKeepsSave) {
    const std::string reason = "could not write temporary display overrides "
                               "/home/streamer/.local/share/ORVO/.display-overrides-v1.json.4242.1.tmp: "
                               "No space left on device";
    // The size counts as valid although there is an error text, because the error comes from the
    // write and not from the entry. That keeps Save on for another try.
    write({{"target_diagonal_text", std::string("30")},
           {"target_size_valid", true},
           {"target_size_error", reason},
           {"target_size_save_failed", true}});
    // The test writes no title: the page picks this one from the failed flag and shows the error
    // as the detail. The streaming page is given both lines instead.
    EXPECT_EQ(text_of("summary_title"), "Couldn\u2019t save display overrides");
    EXPECT_EQ(text_of("summary_detail"), reason);
    EXPECT_EQ(fill_of("summary_box", 340).name(), "#ffdad6");
    ASSERT_TRUE(enabled("save_button"));
    click(item("save_button"));
    EXPECT_EQ(take_calls(), Calls{"save_target_screen_size"});
    // A bad entry reads as one.
    write({{"target_size_error", std::string("Enter a valid diagonal in inches")},
           {"target_size_save_failed", false},
           {"target_size_valid", false}});
    EXPECT_EQ(text_of("summary_title"), "Check the value");
    EXPECT_FALSE(enabled("save_button"));
}

TEST_F(TargetPage, TypingWritesTheDiagonalThenFiresOneEditPerChange) {
    click(item("diagonal_input"));
    type("27");
    // The input starts empty, so 27 is two edits, with 2 as a value of its own in between. A
    // handler has to accept such half-typed numbers.
    EXPECT_EQ(take_calls(), (Calls{"target_diagonal_text=2", "target_size_edited", "target_diagonal_text=27",
                                   "target_size_edited"}));
    // No controller has answered yet: the page's own write to the root is enough to enable the
    // ratio.
    EXPECT_TRUE(enabled("ratio_combo")) << "a diagonal enables the ratio";
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    // Deleting the last digit is an edit like any other and writes an empty text, which turns the
    // ratio off again.
    EXPECT_EQ(take_calls(), (Calls{"target_diagonal_text=2", "target_size_edited", "target_diagonal_text=",
                                   "target_size_edited"}));
    EXPECT_FALSE(enabled("ratio_combo"));

    // The controller's writes move the input and fire nothing, also after
    // the user typed.
    write({{"target_diagonal_text", std::string("24.5")}});
    EXPECT_EQ(item("diagonal_input")->property("text").toString(), QStringLiteral("24.5"));
    EXPECT_EQ(take_calls(), Calls{});
}

TEST_F(TargetPage, ARatioChoiceWritesTheIndexThenFiresOneEdit) {
    // The diagonal has to be there first, because the ratio can't be opened without one. Index 1
    // is 16:9 in this list.
    write({{"target_diagonal_text", std::string("27")}, {"target_ratio_index", 1}});
    QQuickItem* combo = item("ratio_combo");
    EXPECT_EQ(combo->property("current_value").toString(), QStringLiteral("16:9"));

    // Picked in the list.
    click(combo);
    ASSERT_TRUE(combo->property("list_open").toBool());
    // The number in the name is the entry's index from 0, so this writes 4, and the Down key below
    // steps from there to 5, which is 21:9.
    click(item("drop_down_item_4"));
    EXPECT_EQ(take_calls(), (Calls{"target_ratio_index=4", "target_size_edited"}));
    EXPECT_EQ(combo->property("current_value").toString(), QStringLiteral("4:3"));
    // Stepped with a key.
    key(Qt::Key_Down);
    EXPECT_EQ(take_calls(), (Calls{"target_ratio_index=5", "target_size_edited"}));

    // Reset: the controller empties the diagonal; the ratio is dimmed and
    // keeps showing its entry.
    click(item("reset_button"));
    // The button reports the wish and changes nothing itself; the diagonal empties with the write
    // that follows, which plays the controller's part.
    EXPECT_EQ(take_calls(), Calls{"use_detected_edid_size"});
    write({{"target_diagonal_text", std::string()}});
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->property("current_value").toString(), QStringLiteral("21:9"));
    // A click on the disabled drop-down must neither open the list nor be taken as a choice.
    click(combo);
    EXPECT_FALSE(combo->property("list_open").toBool());

    // An index outside the list shows no entry.
    write({{"target_ratio_index", 7}});
    EXPECT_EQ(combo->property("current_value").toString(), QString());
    // Covers what happened since the reset: the emptied diagonal, the click on the disabled
    // drop-down and the index outside the list.
    EXPECT_EQ(take_calls(), Calls{});
}

TEST_F(TargetPage, ButtonsShowTheirWholeLabelsAndFireTheirCallbacksOnlyWhileEnabled) {
    for (const char* name : {"reset_button", "reread_button", "save_button"}) {
        // The label is loaded into a slot, so the text to check is the slot's item; the item is
        // null if nothing was loaded, and that fails before it is used.
        QQuickItem* slot = testing::find_item(item(name), QStringLiteral("button_label"));
        QQuickItem* label = slot ? qvariant_cast<QQuickItem*>(slot->property("item")) : nullptr;
        ASSERT_NE(label, nullptr) << name;
        // The three buttons are just 96 wide, so a longer label or a wider font would be cut here
        // first.
        EXPECT_FALSE(label->property("truncated").toBool()) << name << " cuts its label";
    }
    // The header comes last to mirror leaving the page, but its callback is only recorded, so the
    // page is still there for the second round.
    for (const char* name : {"reread_button", "save_button", "reset_button", "back_header"}) click(item(name));
    EXPECT_EQ(take_calls(), (Calls{"reread_display_edid", "save_target_screen_size", "use_detected_edid_size",
                                   "close_target_screen_page"}));
    write({{"display_overrides_invalid", true}});
    for (const char* name : {"reread_button", "save_button", "reset_button"}) click(item(name));
    // With an invalid overrides file two of the three clicks land on disabled buttons. Reading the
    // display again writes no overrides and still works.
    EXPECT_EQ(take_calls(), Calls{"reread_display_edid"});
}

TEST_F(TargetPage, EscapeReachingThePageClosesIt) {
    struct EscapeCase {
        const char* what;
        const char* focus;
        QString text;
        Calls calls;
    };
    // The whole text has to be the one escape character: two of them in a single press do not
    // close the page. Return and a letter are sent as text with an unknown key, so nothing but the
    // text could trigger a close.
    const std::vector<EscapeCase> cases = {
        {"from the diagonal input", "diagonal_input", QStringLiteral("\x1b"), {"close_target_screen_page"}},
        {"from the ratio drop-down", "ratio_combo", QStringLiteral("\x1b"), {"close_target_screen_page"}},
        {"from the page", "page_key_scope", QStringLiteral("\x1b"), {"close_target_screen_page"}},
        {"two escape characters", "page_key_scope", QStringLiteral("\x1b\x1b"), {}},
        {"Return", "page_key_scope", QStringLiteral("\r"), {}},
        {"a letter", "save_button", QStringLiteral("q"), {}},
    };
    // With an empty diagonal the ratio would be disabled and could not take the focus that the
    // second case needs.
    write({{"target_diagonal_text", std::string("27")}});
    take_calls();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        item(c.focus)->forceActiveFocus();
        key_text(c.text, c.text == QStringLiteral("\x1b") ? Qt::Key_Escape : Qt::Key_unknown);
        EXPECT_EQ(take_calls(), c.calls);
    }
    // An open list takes the first Escape for itself.
    item("ratio_combo")->forceActiveFocus();
    // Return opens the list of the focused drop-down. The Escape after it must be used up there,
    // or the user would lose the page while only meaning to leave the list.
    key(Qt::Key_Return);
    key(Qt::Key_Escape);
    EXPECT_FALSE(item("ratio_combo")->property("list_open").toBool());
    EXPECT_EQ(take_calls(), Calls{});
    key(Qt::Key_Escape);
    EXPECT_EQ(take_calls(), Calls{"close_target_screen_page"});
}

TEST_F(TargetPage, WithoutTheWindowItReadsEmptyAndDoesNothing) {
    drop_root();
    EXPECT_EQ(text_of("display_name_text"), "");
    // The label and the dot are fixed text of the page, so they remain when there is no size to
    // put after them.
    EXPECT_EQ(text_of("summary_title"), "Effective \u00B7 ");
    EXPECT_FALSE(enabled("save_button"));
    EXPECT_FALSE(enabled("ratio_combo"));
    // Reset is turned off by an invalid overrides file, and without a root nothing says that it is
    // invalid. The button stays on, and the clicks below show that it then does nothing.
    EXPECT_TRUE(enabled("reset_button"));
    EXPECT_EQ(node("display_name_text")->text(QAccessible::Name), QString());
    for (const char* name : {"reread_button", "reset_button", "back_header"}) click(item(name));
    click(item("diagonal_input"));
    // The input may still take the key, but there is no root to write to, so no edit follows.
    type("3");
    key(Qt::Key_Escape);
    EXPECT_EQ(take_calls(), Calls{});
}

TEST_F(TargetPage, EveryCellSitsWhereTheLayoutPutsIt) {
    expect_cells(testing::frame_cells());
    // The blocks follow one another with gaps of 8: the first card ends at 72 + 92 = 164 and the
    // next starts at 172, down to the button row at 480. The row's parts fill its 352 as 96 + 8 +
    // 96 + 8 + 40 + 8 + 96, and the override row its 328 as 208 + 8 + 112.
    const std::vector<Cell> cells = {
        {"display_card", {16, 72, 352, 92}},
        {"override_card", {16, 172, 352, 136}}, {"diagonal_input", {0, 0, 208, 48}},
        {"ratio_combo", {216, 0, 112, 48}},     {"summary_box", {16, 316, 352, 72}},
        {"usage_note", {16, 396, 352, 32}},     {"column_spacer", {16, 436, 352, 36}},
        {"button_row", {16, 480, 352, 48}},     {"reset_button", {0, 0, 96, 48}},
        {"reread_button", {104, 0, 96, 48}},    {"button_spacer", {208, 0, 40, 48}},
        {"save_button", {256, 0, 96, 48}},
    };
    expect_cells(cells);
    // The measured lines of each card: 328 wide at x 12, in order from the
    // top padding with their gaps, and inside the card's padding.
    struct Card {
        const char* card;
        std::vector<const char*> rows;
        std::vector<qreal> gaps;
    };
    for (const Card& card : {Card{"display_card", {"display_name_text", "edid_size_text", "edid_detail_text"}, {3, 3}},
                             Card{"override_card", {"override_title", "override_row", "override_hint"}, {8, 8}},
                             Card{"summary_box", {"summary_title", "summary_detail"}, {3}}}) {
        SCOPED_TRACE(card.card);
        const qreal height = item(card.card)->height();
        for (std::size_t i = 0; i < card.rows.size(); ++i) {
            QQuickItem* row = item(card.rows[i]);
            EXPECT_EQ(row->parentItem(), item(card.card)) << card.rows[i];
            EXPECT_EQ(row->x(), 12);
            EXPECT_EQ(row->width(), 328);
            // The height must be at least the text's own height rounded up to a whole pixel; a row
            // of 16 for a line of 16.4 would shave off its lower edge.
            EXPECT_GE(row->height(), std::ceil(row->implicitHeight()));
            if (i > 0) {
                QQuickItem* above = item(card.rows[i - 1]);
                // Measured from the real bottom of the row above, so the check holds with any font
                // height.
                EXPECT_EQ(row->y(), above->y() + above->height() + card.gaps[i - 1]) << card.rows[i];
            }
        }
        QQuickItem* first = item(card.rows.front());
        QQuickItem* last = item(card.rows.back());
        // At least 12 and not exactly 12, because the summary's lines are centred and start lower
        // when there is room to spare.
        EXPECT_GE(first->y(), 12);
        EXPECT_LE(last->y() + last->height(), height - 12);
    }
    EXPECT_EQ(item("override_row")->height(), 48);
    // The summary's two lines sit centred in the box.
    QQuickItem* title = item("summary_title");
    QQuickItem* detail = item("summary_detail");
    // Compares the space left above and below inside the padding. Lines of 20 and 17 with the gap
    // of 3 take 40 of the inner 48, so 4 remain on each side; a difference of 1 is allowed for
    // rounding.
    EXPECT_NEAR(title->y() - 12, 72 - 12 - (detail->y() + detail->height()), 1);
}

// A long name is cut on its one line; a long error is shown whole, its box
// growing into the room under the note, and the buttons stay.
TEST_F(TargetPage, ALongNameIsCutAndALongErrorShownWholeAboveTheButtons) {
    // 120 wide letters can't fit into 328, so the name has to be cut. The error has a line break
    // in it and a long path, so it needs more lines than the box normally has room for.
    const std::string long_name(120, 'W');
    write({{"target_display_name", long_name},
           {"target_size_error", "Couldn\u2019t save the display overrides:\nC:\\Users\\gamer\\AppData\\Local\\ORVO\\"
                                 "display-overrides-v1.json: the disk is full and nothing was written"}});
    for (const char* name : {"display_name_text", "summary_title"}) {
        SCOPED_TRACE(name);
        QQuickItem* text = item(name);
        EXPECT_EQ(text->property("lineCount").toInt(), 1);
        EXPECT_EQ(text->width(), 328);
    }
    EXPECT_TRUE(item("display_name_text")->property("truncated").toBool());
    QQuickItem* detail = item("summary_detail");
    // Here the text is not cut, so the box has to give way: this and the height check below hold
    // together or not at all.
    EXPECT_FALSE(detail->property("truncated").toBool());
    EXPECT_EQ(detail->width(), 328);
    QQuickItem* box = item("summary_box");
    EXPECT_LE(detail->y() + detail->height(), box->height() - 4);
    EXPECT_TRUE(box->clip());
    EXPECT_EQ(item("display_card")->height(), 92);
    EXPECT_GT(box->height(), 72);
    // The note moves down by just as much as the box grows. A box of 90 puts it at 396 + 18 = 414,
    // and with its height of 32 it ends at 446, still above the buttons at 480.
    EXPECT_EQ(item("usage_note")->y(), 396 + box->height() - 72);
    EXPECT_EQ(item("button_row")->y(), 480);
}

TEST_F(TargetPage, AScreenReaderReadsEveryElement) {
    // A diagonal is written so that the input has a value to read, and index 2 makes the ratio
    // 16:10. The effective size stays as it was, because the page does not calculate it.
    write({{"target_diagonal_text", std::string("27")}, {"target_ratio_index", 2}});
    const std::vector<Node> nodes = {
        {"back_header", QAccessible::Button, "Back to mapping group"},
        {"page_title", QAccessible::StaticText, "Screen size"},
        {"display_name_text", QAccessible::StaticText, "DELL U2720Q"},
        {"edid_size_text", QAccessible::StaticText, "EDID \u00B7 597 \u00D7 336 mm"},
        {"edid_detail_text", QAccessible::StaticText, "27.0 in diagonal \u00B7 3840 \u00D7 2160"},
        {"override_title", QAccessible::StaticText, "Manual override"},
        {"diagonal_input", QAccessible::EditableText, "Target display diagonal in inches", "27"},
        {"ratio_combo", QAccessible::ComboBox, "Target display physical aspect ratio", "16:10"},
        {"override_hint", QAccessible::StaticText, "Diagonal and ratio determine the effective dimensions"},
        {"summary_title", QAccessible::StaticText, "Effective \u00B7 597 \u00D7 336 mm"},
        {"summary_detail", QAccessible::StaticText, "27.0 in diagonal \u00B7 EDID"},
        {"usage_note", QAccessible::StaticText, "Only virtual-resolution calculations use this value."},
        {"reset_button", QAccessible::Button, "Use detected EDID size"},
        {"reread_button", QAccessible::Button, "Read display EDID again"},
        {"save_button", QAccessible::Button, "Save target display physical size"},
    };
    expect_nodes(nodes);
    // The lines a screen reader reads follow the texts; an error is read
    // in full even where the line is cut.
    const std::string error(200, 'e');
    write({{"target_size_error", error}});
    EXPECT_EQ(node("summary_title")->text(QAccessible::Name), QStringLiteral("Check the value"));
    EXPECT_EQ(node("summary_detail")->text(QAccessible::Name).toStdString(), error);
}

TEST_F(TargetPage, AScreenReaderActsAsTheUserDoes) {
    // A value set on the input is typed: into the root first, one edit.
    QAccessibleInterface* input = node("diagonal_input");
    // The value replaces the whole text in one step and takes the same way as typing, so the
    // controller can't tell the two apart.
    input->setText(QAccessible::Value, QStringLiteral("24"));
    EXPECT_EQ(take_calls(), (Calls{"target_diagonal_text=24", "target_size_edited"}));
    EXPECT_EQ(item("diagonal_input")->property("text").toString(), QStringLiteral("24"));
    EXPECT_EQ(input->text(QAccessible::Value), QStringLiteral("24"));
    // The same value again changes nothing.
    input->setText(QAccessible::Value, QStringLiteral("24"));
    // An edit stands for a change. A reader that sets the value it has just read must not make the
    // page look edited.
    EXPECT_EQ(take_calls(), Calls{});

    // Expand opens the list only while the drop-down is enabled.
    QAccessibleInterface* combo = node("ratio_combo");
    EXPECT_TRUE(combo->state().expandable);
    EXPECT_FALSE(combo->state().disabled);
    combo->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(combo->state().expanded);
    // Closes the list again so the next part starts from a collapsed drop-down. The page must not
    // take this key, which the final list of calls would show.
    key(Qt::Key_Escape);
    write({{"target_diagonal_text", std::string()}});
    EXPECT_TRUE(combo->state().disabled);
    // The same action as above, now on a disabled drop-down: a screen reader must not get past a
    // state that stops the pointer.
    combo->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(combo->state().expanded);

    // The buttons' default action is their click.
    for (const char* name : {"reread_button", "reset_button", "save_button", "back_header"}) {
        node(name)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(take_calls(), (Calls{"reread_display_edid", "use_detected_edid_size", "save_target_screen_size",
                                   "close_target_screen_page"}));
}

// The diagonal is read with a point whatever the system's number format.
// A German system: its decimal separator is the comma.
class GermanLocale {
public:
    GermanLocale() {
        const char* c_locale = std::setlocale(LC_ALL, nullptr);
        // Copied into a string at once, because the pointer belongs to the C library and the next
        // setlocale may overwrite what it points to.
        saved_c_ = c_locale ? c_locale : "C";
        // Affects QLocale objects made by default from now on, so it has to happen before the page
        // is created.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // If the system doesn't have this locale, the call returns null and leaves the C format as
        // it was; Qt's default is German either way.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~GermanLocale() {
        QLocale::setDefault(saved_);
        std::setlocale(LC_ALL, saved_c_.c_str());
    }

private:
    // Initialised before the constructor's body runs, and a default QLocale takes the current
    // default, so this holds the format from before the switch.
    QLocale saved_;
    std::string saved_c_;
};

// The locale is a member, so it is set while the fixture is constructed, before SetUp builds the
// window, and restored after the window's tear-down.
class TargetPageLocale : public TargetPage {
    GermanLocale locale_;
};

TEST_F(TargetPageLocale, TheDiagonalTakesAPointAndACommaStandsForIt) {
    // Makes sure the German format is really in force; under a format with a point the cases below
    // would prove much less.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    struct Typed {
        const char* keys;
        const char* text;
    };
    // A comma is turned into a point, and a second separator is dropped. For 2,7,5 the text goes
    // 2, then 2., then 2.7, stays 2.7 at the second comma and ends as 2.75. Letters and the minus
    // are dropped too, and .5 is kept without a zero in front.
    for (const Typed& t : {Typed{"27.5", "27.5"}, Typed{"27,5", "27.5"}, Typed{"2.7.5", "2.75"},
                           Typed{"2,7,5", "2.75"}, Typed{"x27-a", "27"}, Typed{".5", ".5"}}) {
        SCOPED_TRACE(t.keys);
        write({{"target_diagonal_text", std::string()}});
        click(item("diagonal_input"));
        type(t.keys);
        // Root and input are both compared, so a comma can't be shown in one and stored as a point
        // in the other.
        EXPECT_EQ(root_string("target_diagonal_text"), t.text);
        EXPECT_EQ(item("diagonal_input")->property("text").toString().toStdString(), t.text);
    }
    // One edit per accepted key, the comma's included.
    write({{"target_diagonal_text", std::string()}});
    take_calls();
    // The input still has the focus from the last pass. The comma is reported as 2. in the root,
    // so the controller does not meet a comma.
    type("2,");
    EXPECT_EQ(take_calls(), (Calls{"target_diagonal_text=2", "target_size_edited", "target_diagonal_text=2.",
                                   "target_size_edited"}));
}

// The decimal inputs of the other pages read the same way.
class DecimalInputsLocale : public testing::PageTest {
    GermanLocale locale_;
};

TEST_F(DecimalInputsLocale, EveryDecimalInputTakesAPointAndACommaStandsForIt) {
    // The flag that opens the page, the input on it, the root property it writes and the callback
    // that follows each write.
    struct Input {
        const char* page;
        const char* name;
        const char* property;
        const char* callback;
    };
    for (const Input& in : {Input{"show_streaming_screen_page", "diagonal_input", "stream_diagonal_text", "streaming_screen_edited"},
                            Input{"show_streaming_screen_page", "refresh_input", "stream_refresh_text", "streaming_screen_edited"},
                            Input{"show_manual_reference_page", "diagonal_input", "reference_diagonal_text",
                                  "manual_reference_edited"}}) {
        SCOPED_TRACE(std::string(in.page) + " " + in.name);
        // Builds a new window for each input: two pages have an input of the same name, and a page
        // left open from the pass before could be found instead.
        SetUp();
        open(in.page, {{in.property, std::string()}});
        click(item(in.name));
        type("59,9x");
        EXPECT_EQ(root_string(in.property), "59.9");
        EXPECT_EQ(item(in.name)->property("text").toString().toStdString(), "59.9");
        const std::string written = std::string(in.property) + "=";
        // Five keys give four edits: 5, 59, the comma as 59. and then 59.9. The x is refused and
        // leaves neither a write nor a callback.
        EXPECT_EQ(take_calls(), (Calls{written + "5", in.callback, written + "59", in.callback, written + "59.",
                                       in.callback, written + "59.9", in.callback}));
    }
}

}  // namespace
}  // namespace orvo::ui::target_screen_page_test

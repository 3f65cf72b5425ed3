// Where every cell of the display mapping page sits, in window
// coordinates: the page column in its four row-top scenarios, the strip
// with 0, 1 and 3 cards, the header, status card, selector rows and virtual
// display card, and texts that are wider than their cells.
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quick_access/status_texts.h"
#include "ui/page_test_support.h"
#include "ui/sample_states.h"

namespace orvo::ui::page_layout_test {
namespace {

using namespace testing;

// Shows the window in SetUp, on top of the base fixture, so the items are laid out before a test
// reads a box. A test that calls SetUp again starts over from the idle mirror group.
class Layout : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        write(idle_mirror_group());
        show();
    }
    // Maps the item's own rectangle into the coordinates of the named ancestor, which need not be
    // its direct parent. If either item is missing the result is an empty rectangle, so a
    // comparison with a box that has a size fails instead of crashing.
    QRectF box_in(const char* name, const char* parent) {
        QQuickItem* it = item(name);
        QQuickItem* p = item(parent);
        if (!it || !p) return {};
        return it->mapRectToItem(p, QRectF(0, 0, it->width(), it->height()));
    }
};

struct Cell {
    const char* name;
    QRectF box;
};

// One state of the page, with the boxes to check in it. A cell that is not listed goes unchecked
// in that state, so the later scenarios name just the rows from the first one that can move.
struct Scenario {
    const char* what;
    bool notice, card;
    std::vector<Cell> cells;
};

// Pins the column's arithmetic. A notice makes the status card 80 high instead of 64, which pushes
// the rows below it down by 16. The spacer shrinks from 18 to 2 to absorb that, so start/stop
// begins at 428 + 18 + 8 = 454 without a notice and at 444 + 2 + 8 = 454 with one. The shared row
// splits the 352 wide column into 192 + 8 + 152.
TEST_F(Layout, PageColumnInItsFourScenarios) {
    // Rows 1 to 7 stay where a notice puts them; the stream host card shares
    // the start/stop row, so start/stop and the hint keep their places.
    const std::vector<Scenario> scenarios = {
        {"no notice, no card", false, false,
         {{"group_strip_row", {16, 16, 352, 40}}, {"header_row", {16, 64, 352, 48}}, {"status_card", {16, 120, 352, 64}},
          {"target_section_title", {16, 192, 352, 20}}, {"target_row", {16, 220, 352, 48}},
          {"reference_sizing_block", {16, 276, 352, 72}}, {"virtual_display_card", {16, 356, 352, 64}},
          {"page_spacer", {16, 428, 352, 18}}, {"start_stop_button", {16, 454, 352, 48}},
          {"capture_hint", {16, 510, 352, 18}}}},
        {"notice, no card", true, false,
         {{"status_card", {16, 120, 352, 80}}, {"target_section_title", {16, 208, 352, 20}},
          {"target_row", {16, 236, 352, 48}}, {"reference_sizing_block", {16, 292, 352, 72}},
          {"virtual_display_card", {16, 372, 352, 64}}, {"page_spacer", {16, 444, 352, 2}},
          {"start_stop_button", {16, 454, 352, 48}}, {"capture_hint", {16, 510, 352, 18}}}},
        {"stream host card, no notice", false, true,
         {{"virtual_display_card", {16, 356, 352, 64}}, {"page_spacer", {16, 428, 352, 18}},
          {"stream_host_card", {16, 454, 192, 48}}, {"start_stop_button", {216, 454, 152, 48}},
          {"capture_hint", {16, 510, 352, 18}}}},
        {"stream host card and a notice", true, true,
         {{"virtual_display_card", {16, 372, 352, 64}}, {"page_spacer", {16, 444, 352, 2}},
          {"stream_host_card", {16, 454, 192, 48}}, {"start_stop_button", {216, 454, 152, 48}},
          {"capture_hint", {16, 510, 352, 18}}}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.what);
        // A fresh page for each scenario, so that no height or loaded card from the one before can
        // carry over.
        SetUp();
        // The stream host card needs both a stream-only active group and a running mapping, so one
        // flag of the scenario drives the two writes.
        write({{"notice_text", std::string(s.notice ? "x" : "")},
               {"active_group_stream_only", s.card},
               {"mapping_active", s.card}});
        process_events();
        // QRectF compares with a small relative tolerance, so rounding noise in the mapping does
        // not fail a cell.
        for (const auto& c : s.cells) EXPECT_EQ(box(c.name), c.box) << c.name;
        // Whole inside the window in every state, with the page's padding.
        EXPECT_LE(box("start_stop_button").bottom(), 544 - 16);
        // The hint ends at 510 + 18 = 528, exactly the limit of 544 - 16. One more pixel anywhere
        // in the column would break this.
        EXPECT_LE(box("capture_hint").bottom(), 544 - 16);
        EXPECT_EQ(box("display_mapping_page"), QRectF(0, 0, 384, 544));
        EXPECT_EQ(box("page_background"), QRectF(0, 0, 384, 544));
    }
}

// The tightest case for both texts: start/stop has 152 instead of the full 352, and the card
// beside it has 192.
TEST_F(Layout, SharedRowLeavesBothLabelsWhole) {
    write({{"active_group_stream_only", true}, {"mapping_active", true}});
    process_events();
    for (const char* name : {"stream_host_card", "start_stop_button"}) {
        // Searched inside the button and not in the whole window, because both buttons name their
        // label slot the same.
        QQuickItem* label_slot = find_item(item(name), QStringLiteral("button_label"));
        ASSERT_NE(label_slot, nullptr);
        // The slot is just a holder. The text element, which has the truncated property, is the
        // object in its "item" property, and the cast gives null if nothing was loaded there.
        auto* label = qvariant_cast<QQuickItem*>(label_slot->property("item"));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_FALSE(label->property("truncated").toBool())
            << name << ": \"" << label->property("text").toString().toStdString() << "\" is cut";
    }
}

// Expected widths for one number of cards, all derived from the 352 wide row. Cards are 96 wide
// and 4 apart, so n cards take 100n - 4. The add button follows after a gap of 8, and the spacer
// gets what is left behind the 40 wide button and another gap of 8.
struct StripCase {
    int cards;
    double strip_width, add_x, spacer_width;
};

TEST_F(Layout, StripWithNoneOneAndThreeCards) {
    // For two cards: the strip is 2 * 96 + 4 = 196 wide, the button stands at 196 + 8 = 204, and
    // the spacer is 352 - 204 - 40 - 8 = 100. With three cards the spacer is down to 0, so the row
    // is full. An empty strip still has its gap, which puts the button at 8.
    const std::vector<StripCase> cases = {{0, 0, 8, 296}, {1, 96, 104, 200}, {2, 196, 204, 100}, {3, 296, 304, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cards);
        Strings titles;
        Ints values;
        for (int i = 0; i < c.cards; ++i) {
            titles.push_back(std::to_string(i + 1));
            values.push_back(i);
        }
        // The three lists go out in one write and with equal length, so the strip has a title, a
        // value and an id for each card. The group count stays at 1 even when no card is shown.
        write({{"group_strip_titles", titles}, {"group_strip_values", values}, {"group_strip_ids", values}, {"group_count", std::max(1, c.cards)}});
        EXPECT_EQ(box_in("group_strip", "group_strip_row"), QRectF(0, 0, c.strip_width, 40));
        EXPECT_EQ(box_in("group_strip_clip", "group_strip_row"), QRectF(0, 0, c.strip_width, 40));
        EXPECT_EQ(box_in("add_group_button", "group_strip_row"), QRectF(c.add_x, 0, 40, 40));
        EXPECT_EQ(box_in("group_strip_spacer", "group_strip_row").width(), c.spacer_width);
        for (int i = 0; i < c.cards; ++i) {
            // The step of 100 is a card's 96 plus the gap of 4. The temporary string lives until
            // the end of the full expression, so its c_str() is still valid inside box_in.
            EXPECT_EQ(box_in(("group_card_" + std::to_string(i)).c_str(), "group_strip_row"), QRectF(100 * i, 0, 96, 40));
        }
        EXPECT_TRUE(item("group_strip_clip")->clip());
    }
}

// The row divides as 268 + 8 + 76 = 352. The panel is 36 high and stands at the top of the 48 high
// row, not in its middle.
TEST_F(Layout, HeaderRowTitleBlockAndPanel) {
    EXPECT_EQ(box_in("title_block", "header_row"), QRectF(0, 0, 268, 48));
    EXPECT_EQ(box_in("frame_rate_display", "header_row"), QRectF(276, 0, 76, 36));
    // The two titles stand centred in the 48 high block, 2 apart, full width.
    const QRectF name = box_in("product_title", "title_block");
    const QRectF sub = box_in("page_title", "title_block");
    EXPECT_EQ(name.width(), 268);
    EXPECT_EQ(sub.top(), name.bottom() + 2);
    // Compares the space above the first title with the space below the second. The allowance of 1
    // covers an odd remainder, which whole pixels cannot split evenly.
    EXPECT_NEAR(name.top(), 48 - sub.bottom(), 1);
    // Heights are the fonts' line heights, rounded up.
    EXPECT_EQ(name.height(), std::ceil(item("product_title")->implicitHeight()));
}

struct StatusLayoutCase {
    const char* what;
    Writes writes;
    double height;
};

// Checks the card's horizontal grid, which is the same in all three states: padding 16, dot 12,
// gap 12, then 188 shared by texts and spacer from 40 on, the busy area at 252, the diagnostics
// button at 288 and padding to 352. Just the vertical centring depends on the card's height.
TEST_F(Layout, StatusCardCellsStayPutWhateverIsShown) {
    const std::vector<StatusLayoutCase> cases = {
        {"idle", {}, 64},
        {"busy", {{"mapping_busy", true}}, 64},
        {"notice", {{"notice_text", std::string("x")}}, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one page, so the previous case is undone first. Without this the busy
        // flag of the second case would still be set in the third.
        write({{"mapping_busy", false}, {"notice_text", std::string()}});
        write(c.writes);
        // The inner height between the two paddings of 16: 32 in the 64 high card, 48 in the 80
        // high one. The 12 high dot then starts at 26 or at 34.
        const double column = c.height - 32;
        EXPECT_EQ(box_in("status_dot_holder", "status_card"), QRectF(16, 16, 12, column));
        EXPECT_EQ(box_in("status_dot", "status_card"), QRectF(16, 16 + (column - 12) / 2, 12, 12));
        const QRectF texts = box_in("status_text_column", "status_card");
        EXPECT_EQ(texts.topLeft(), QPointF(40, 16));
        EXPECT_EQ(texts.height(), column);
        // The text column is as wide as its text needs, so its own width depends on the font. The
        // spacer takes the rest, which makes the sum the stable value to check.
        EXPECT_EQ(texts.width() + box_in("status_spacer", "status_card").width(), 188);
        EXPECT_EQ(box_in("busy_area", "status_card"), QRectF(252, 16, 24, column));
        // Centres the 24 high spinner between the paddings: 16 + (64 - 32 - 24) / 2 = 20 in the
        // low card, 28 in the high one.
        const QRectF spinner(252, 16 + (c.height - 16 - 16 - 24) / 2, 24, 24);
        EXPECT_EQ(box_in("busy_indicator_slot", "status_card"), spinner);
        // The spinner itself is made when first shown, into that slot.
        if (item("busy_area")->isVisible()) {
            EXPECT_EQ(box_in("busy_indicator", "status_card"), spinner);
        }
        // Checked in all cases, shown or not, because the cell keeps its place. In the 64 high
        // card the box reaches down to 16 + 48 = 64, the card's edge; in the 80 high one it leaves
        // the padding of 16.
        EXPECT_EQ(box_in("diagnostics_button", "status_card"), QRectF(288, 16, 48, 48));
    }
}

TEST_F(Layout, AStatusTitleWiderThanItsRoomPushesTheRestRight) {
    set("status_title", std::string("Creating the virtual display for the second group"));
    const double title = std::ceil(item("status_title_text")->implicitWidth());
    // Guards the test itself: in a font so narrow that the title fits in 188, the checks below
    // would prove nothing.
    ASSERT_GT(title, 188);
    EXPECT_EQ(box_in("status_text_column", "status_card").width(), title);
    // Starts from the column's left edge at 40. The spacer has shrunk to nothing, but the gaps of
    // 12 on its two sides remain.
    EXPECT_EQ(box_in("busy_area", "status_card").x(), 40 + title + 12 + 12);
    // A long detail only elides at the column's width.
    set("status_title", std::string("Stopped"));
    set("status_detail", std::string("Couldn\u2019t start mapping: topology: the virtual connector never became active"));
    // With a short title again the column returns to 188. The detail is cut there instead of
    // widening it, the opposite of what the title does.
    EXPECT_EQ(box_in("status_text_column", "status_card").width(), 188);
    EXPECT_TRUE(item("status_detail_text")->property("truncated").toBool());
}

// Every text the controller can put on the status line is shown whole: in
// one line, or in two in the taller card, with or without a notice.
TEST_F(Layout, EveryStatusTextIsShownWhole) {
    for (const bool notice : {false, true}) {
        SCOPED_TRACE(notice ? "notice" : "no notice");
        write({{"notice_text", std::string(notice ? "x" : "")}, {"status_title", std::string("Stopped")}});
        // Takes the texts from the controller's own list, so a new detail that does not fit fails
        // here without a change to the test.
        for (const std::string& detail : quick_access::status_text::all_details()) {
            SCOPED_TRACE(detail);
            set("status_detail", detail);
            QQuickItem* text = item("status_detail_text");
            EXPECT_FALSE(text->property("truncated").toBool());
            const int lines = text->property("lineCount").toInt();
            EXPECT_LE(lines, 2);
            const double card = item("status_card")->height();
            // Reads as (notice or two lines) ? 80 : 64. A second line makes the card taller on its
            // own, and a notice does so whatever the text.
            EXPECT_EQ(card, notice || lines == 2 ? 80 : 64);
            const QRectF box = box_in("status_detail_text", "status_card");
            // Two lines may use part of the card's padding of 16, but title and detail must stay 4
            // away from its edges.
            EXPECT_GE(box_in("status_title_text", "status_card").top(), 4);
            EXPECT_LE(box.bottom(), card - 4);
            EXPECT_LE(box.right(), 40 + 188);
        }
    }
    for (const std::string& title : quick_access::status_text::all_titles()) {
        set("status_title", title);
        // Titles are measured by their implicit width because they do not elide: a wider one would
        // push the cells to its right out of place.
        EXPECT_LE(std::ceil(item("status_title_text")->implicitWidth()), 188) << title;
    }
}

// A refused save's text names its file: with a long path it is shown
// whole, on the status line under its notice and in the target page's
// box, and moves no other row.
TEST_F(Layout, ARefusedSaveNamingALongPathIsShownWhole) {
    const auto kept_out = [](const char* file) {
        return fmt::format("another save of C:\\Users\\Streamer\\AppData\\Local\\ORVO\\{} did not finish within 2 "
                           "seconds; nothing was saved",
                           file);
    };
    const std::string main_text = kept_out("config-v2.json");
    write({{"notice_text", "Couldn\u2019t save mapping groups: " + main_text},
           {"status_title", std::string("Stopped")},
           {"status_detail", main_text}});
    QQuickItem* detail = item("status_detail_text");
    EXPECT_FALSE(detail->property("truncated").toBool());
    // Three lines are allowed here, one more than for the ordinary details, and they must still
    // fit in the 80 high card.
    EXPECT_LE(detail->property("lineCount").toInt(), 3);
    const QRectF shown = box_in("status_detail_text", "status_card");
    EXPECT_EQ(item("status_card")->height(), 80);
    EXPECT_GE(box_in("status_title_text", "status_card").top(), 4);
    EXPECT_LE(shown.bottom(), 80 - 4);
    // The text may go further right than the usual 40 + 188 = 228: here the limit is the
    // diagnostics button less a gap of 12, so 288 - 12 = 276.
    EXPECT_LE(shown.right(), box_in("diagnostics_button", "status_card").left() - 12);
    // The same two places as in the scenario with a notice and no card, so the extra line has not
    // made the card any taller.
    EXPECT_EQ(box("target_section_title"), QRectF(16, 208, 352, 20));
    EXPECT_EQ(box("start_stop_button"), QRectF(16, 454, 352, 48));

    open("show_target_screen_page", edid_target_display());
    write({{"target_diagonal_text", std::string("32")},
           {"target_size_error", kept_out("display-overrides-v1.json")},
           {"target_size_save_failed", true}});
    QQuickItem* summary = item("summary_box");
    QQuickItem* error = find_item(summary, QStringLiteral("summary_detail"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->property("truncated").toBool());
    // Makes sure the text really wraps, since a message that fits on one line would not test the
    // box.
    EXPECT_GT(error->property("lineCount").toInt(), 1);
    const QRectF in_box = error->mapRectToItem(summary, QRectF(0, 0, error->width(), error->height()));
    // The truncated property reports eliding or a line limit, not text that runs out of its item.
    // Comparing the given height with the needed one covers that case.
    EXPECT_GE(error->height(), std::ceil(error->implicitHeight()));
    EXPECT_LE(in_box.bottom(), summary->height() - 4);
    EXPECT_LE(in_box.right(), summary->width() - 12);
    // The note under the box moves down into the column's spare room, and
    // the buttons stay.
    EXPECT_LE(box("summary_box").bottom() + 8, box("usage_note").top());
    EXPECT_LE(box("usage_note").bottom() + 8, box("button_row").top());
    EXPECT_EQ(box("button_row"), QRectF(16, 480, 352, 48));
}

// Both rows end in a 48 wide action cell, so the columns line up: 296 + 8 + 48 and 144 + 8 + 144 +
// 8 + 48 both make 352. The blank cell over the second button holds that column in the label row.
TEST_F(Layout, SelectorRowsAndTheirDropDowns) {
    EXPECT_EQ(box_in("target_selector", "target_row"), QRectF(0, 0, 296, 48));
    EXPECT_EQ(box_in("target_action_button", "target_row"), QRectF(304, 0, 48, 48));
    EXPECT_EQ(box_in("reference_labels_row", "reference_sizing_block"), QRectF(0, 0, 352, 20));
    EXPECT_EQ(box_in("reference_controls_row", "reference_sizing_block"), QRectF(0, 24, 352, 48));
    EXPECT_EQ(box_in("reference_section_title", "reference_labels_row"), QRectF(0, 0, 144, 20));
    EXPECT_EQ(box_in("sizing_section_title", "reference_labels_row"), QRectF(152, 0, 144, 20));
    EXPECT_EQ(box_in("reference_labels_blank", "reference_labels_row"), QRectF(304, 0, 48, 20));
    EXPECT_EQ(box_in("reference_selector", "reference_controls_row"), QRectF(0, 0, 144, 48));
    EXPECT_EQ(box_in("sizing_selector", "reference_controls_row"), QRectF(152, 0, 144, 48));
    EXPECT_EQ(box_in("reference_action_button", "reference_controls_row"), QRectF(304, 0, 48, 48));
    // Inside a drop-down of width W: the text at 16, W - 52 wide; the chevron at W - 36.
    for (const auto& [name, w] : {std::pair{"target_selector", 296.0}, std::pair{"sizing_selector", 144.0}}) {
        SCOPED_TRACE(name);
        QQuickItem* field = item(name);
        QQuickItem* text = find_item(field, QStringLiteral("drop_down_text"));
        QQuickItem* chevron = find_item(field, QStringLiteral("drop_down_chevron"));
        // For W = 296 the text spans 16 to 260 and the chevron 260 to 284, which leaves 12 to the
        // edge. Positions are relative to the direct parent.
        EXPECT_EQ(QRectF(text->position(), text->size()), QRectF(16, 0, w - 52, 48));
        EXPECT_EQ(QRectF(chevron->position(), chevron->size()), QRectF(w - 36, 12, 24, 24));
    }
}

TEST_F(Layout, VirtualDisplayCardColumnsFollowTheRoute) {
    for (bool stream_only : {false, true}) {
        SCOPED_TRACE(stream_only ? "stream only" : "mirror");
        set("active_group_stream_only", stream_only);
        EXPECT_EQ(box_in("virtual_state_dot", "virtual_display_card"), QRectF(16, 26, 12, 12));
        // The left column takes the rest, 140 or 100, but its title does not
        // elide: in Roboto "Virtual display" needs 103, and pushes the right
        // column on.
        const double title = std::ceil(item("virtual_display_title")->implicitWidth());
        const double left = std::max(stream_only ? 100.0 : 140.0, title);
        EXPECT_EQ(box_in("virtual_left_column", "virtual_display_card"), QRectF(40, 16, left, 32));
        // In both routes the columns are meant to end at 336, the card's width less its padding:
        // 40 + 140 + 12 + 144 or 40 + 100 + 12 + 184. With a title of 103 in the stream-only route
        // the right column starts at 155 and ends at 339.
        EXPECT_EQ(box_in("virtual_right_column", "virtual_display_card"),
                  QRectF(40 + left + 12, 16, stream_only ? 184 : 144, 32));
        EXPECT_EQ(item("virtual_refresh_value")->width(), stream_only ? 184 : 144);
        EXPECT_EQ(item("virtual_refresh_value")->property("horizontalAlignment").toInt(), Qt::AlignRight);
    }
    // A long resolution line elides at the column.
    set("virtual_resolution_text", std::string("15360 \u00D7 8640 \u00B7 rotated 90\u00B0 \u00B7 HDR"));
    EXPECT_TRUE(item("virtual_resolution_value")->property("truncated").toBool());
}

// The box is 20 high while the font is 14 pixels, so with bottom alignment the spare height lies
// above the text, and the heading stays close to the control it names.
TEST_F(Layout, HeadingsAreFixedBoxesAlignedToTheirBottom) {
    EXPECT_EQ(box("target_section_title").size(), QSizeF(352, 20));
    for (const char* name : {"target_section_title", "reference_section_title", "sizing_section_title"}) {
        EXPECT_EQ(item(name)->property("verticalAlignment").toInt(), Qt::AlignBottom) << name;
        EXPECT_EQ(item(name)->property("font").value<QFont>().pixelSize(), 14) << name;
    }
}

}  // namespace
}  // namespace orvo::ui::page_layout_test

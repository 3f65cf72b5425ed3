// The display mapping page's state tables as the user sees them: start and
// stop, the status card, the frame-rate panel and its digits, the glyph
// buttons' dispatch, the selectors, the virtual display card, the stream
// host card, and Escape.
#include <cmath>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlProperty>
#include <gtest/gtest.h>

#include "ui/page_test_support.h"

namespace orvo::ui::page_test {
namespace {

using namespace testing;

// Unlike a layout test, SetUp here does not show the window. Tests that depend on keyboard focus,
// hover or an open list call show() themselves.
class Page : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        write(idle_mirror_group());
    }
    // Needs an item of that name to exist. Tests that expect an item to be absent search for it
    // with find_item instead.
    QString text_of(const char* name) { return item(name)->property("text").toString(); }
    // Each case on a fresh page, dark (scheme 0) and light (scheme 1).
    template <class Case, class Check>
    void in_both_schemes(const std::vector<Case>& cases, Check check) {
        // The scheme number is also the index into the two-entry colour arrays of the cases, so
        // dark must stay 0 and light 1. The check receives the window's live palette for colours
        // that a case gives as a role.
        for (int scheme : {0, 1}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (scheme == 0 ? " dark" : " light"));
                SetUp();
                scheme_.set_scheme(scheme == 0 ? ColorScheme::dark : ColorScheme::light);
                write(c.writes);
                check(c, scheme, window_->theme_palette());
            }
        }
    }
};

// One row of the button's state table. The visible label and the accessible one are separate
// fields because they differ in some states: "Starting" is still announced as "Start mapping".
struct StartStopCase {
    const char* what;
    bool active, busy;
    int target;
    const char* label;
    const char* accessible;
    bool enabled;
    const char* fires;  // nullptr: the click does nothing
    const char* hint;
};

// The button is enabled when nothing is busy and there is either a running mapping to stop or a
// chosen target to start. A mapping that runs without a target can therefore still be stopped.
TEST_F(Page, StartStopButtonInEachState) {
    const std::vector<StartStopCase> cases = {
        {"idle, no target", false, false, -1, "Start mapping", "Start mapping", false, nullptr, ""},
        {"idle, target chosen", false, false, 1, "Start mapping", "Start mapping", true, "start_mapping", ""},
        {"starting", false, true, 1, "Starting", "Start mapping", false, nullptr, ""},
        {"running", true, false, 1, "Stop and restore", "Stop mapping and restore windows", true, "stop_mapping",
         "Press F8 to release mouse capture"},
        {"running without a target", true, false, -1, "Stop and restore", "Stop mapping and restore windows", true,
         "stop_mapping", "Press F8 to release mouse capture"},
        {"stopping", true, true, 1, "Stop and restore", "Stop mapping and restore windows", false, nullptr,
         "Press F8 to release mouse capture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes the same four properties, so the cases can share a page and their order
        // does not matter. The title is "Starting" in the stopping case too, yet the label must
        // stay "Stop and restore" there.
        write({{"mapping_active", c.active}, {"mapping_busy", c.busy}, {"target_choice_index", c.target},
               {"status_title", std::string(c.busy ? "Starting" : "Stopped")}});
        QQuickItem* button = item("start_stop_button");
        EXPECT_EQ(text_of("start_stop_button"), QString::fromUtf8(c.label));
        EXPECT_EQ(button->property("accessible_label").toString(), QString::fromUtf8(c.accessible));
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(text_of("capture_hint"), QString::fromUtf8(c.hint));
        EXPECT_EQ(item("capture_hint")->height(), 18);  // also while empty
        // Empties the record first, so that the comparison after the click sees just what that
        // click caused.
        take_calls();
        click(button);
        // The click is sent in the disabled states too, where it must leave no call behind.
        EXPECT_EQ(take_calls(), c.fires ? Strings{c.fires} : Strings{});
    }
}

struct StatusCase {
    const char* what;
    Writes writes;
    const char* title;
    // dark / light
    const char* background[2];
    const char* dot[2];  // nullptr: the palette's role below
    // Must be set wherever the dot's colour is null, as the check builds a string from it. Rows
    // with fixed dot colours leave it null because they do not reach that branch.
    const char* dot_role;
    const char* texts[2];  // title and detail colour; nullptr: the palette's
    bool busy_shown, diagnostics_shown;
};

// The table fixes an order of precedence: a notice wins over busy and running. It replaces the
// title, takes the error colours and hides the spinner although the busy flag is still set. The
// notice is not trimmed, so two blanks count as one.
TEST_F(Page, StatusCardInEachState) {
    const std::vector<StatusCase> cases = {
        {"idle", {}, "Stopped", {"#1C1B1F", "#FFFBFE"}, {nullptr, nullptr}, "outline", {nullptr, nullptr}, false, false},
        {"busy", {{"mapping_busy", true}, {"status_title", std::string("Starting")}}, "Starting",
         {"#1C1B1F", "#FFFBFE"}, {nullptr, nullptr}, "outline", {nullptr, nullptr}, true, false},
        {"running", {{"mapping_active", true}, {"status_title", std::string("Running")}}, "Running",
         {"#4F378B", "#EADDFF"}, {nullptr, nullptr}, "primary", {"#EADDFF", "#21005D"}, false, false},
        {"notice while running",
         {{"mapping_active", true}, {"notice_text", std::string("Couldn\u2019t stop")}}, "Action failed",
         {"#93000A", "#FFDAD6"}, {"#FFDAD6", "#410002"}, nullptr, {"#FFDAD6", "#410002"}, false, true},
        {"notice while busy", {{"mapping_busy", true}, {"notice_text", std::string("x")}}, "Action failed",
         {"#93000A", "#FFDAD6"}, {"#FFDAD6", "#410002"}, nullptr, {"#FFDAD6", "#410002"}, false, true},
        {"a notice of blanks is a notice", {{"notice_text", std::string("  ")}}, "Action failed",
         {"#93000A", "#FFDAD6"}, {"#FFDAD6", "#410002"}, nullptr, {"#FFDAD6", "#410002"}, false, true},
    };
    in_both_schemes(cases, [&](const StatusCase& c, int scheme, ThemePalette& theme) {
            EXPECT_EQ(text_of("status_title_text"), QString::fromUtf8(c.title));
            // No case writes the detail, so it is the idle group's text throughout: a notice
            // replaces the title but leaves the detail alone.
            EXPECT_EQ(text_of("status_detail_text"), QStringLiteral("Choose a display to start"));
            // A fixed colour for the scheme comes first, and just without one is the role looked
            // up in the palette.
            const QColor dot = c.dot[scheme] ? QColor(c.dot[scheme])
                               : std::string(c.dot_role) == "primary" ? theme.primary() : theme.outline();
            EXPECT_EQ(colour_of("status_dot"), dot);
            EXPECT_EQ(colour_of("status_title_text"), c.texts[scheme] ? QColor(c.texts[scheme]) : theme.on_surface_strong());
            EXPECT_EQ(colour_of("status_detail_text"), c.texts[scheme] ? QColor(c.texts[scheme]) : theme.on_surface());
            EXPECT_EQ(item("busy_area")->isVisible(), c.busy_shown);
            EXPECT_EQ(item("diagnostics_button")->isVisible(), c.diagnostics_shown);
            // The taller card and the diagnostics button go together in this table, since a notice
            // causes both. That is why one flag decides the height.
            EXPECT_EQ(item("status_card")->height(), c.diagnostics_shown ? 80 : 64);
            // The background fades in 150 ms; probe a solid spot right of the texts.
            process_events(250);
            // The card starts at (16, 120), so the probe is 234 into it and 4 below its top edge:
            // left of the busy area at 252 and above the cells, which begin at 16.
            EXPECT_TRUE(near(pixel(grab(w()), 250, 124), QColor(c.background[scheme])))
                << pixel(grab(w()), 250, 124).name().toStdString();
    });
}

// The notice hides the spinner without resetting the busy flag. Clearing the notice alone must
// therefore be enough to show it again, with no second write of the flag.
TEST_F(Page, ClearingANoticeWhileBusyBringsTheSpinnerBack) {
    write({{"mapping_busy", true}, {"notice_text", std::string("x")}});
    EXPECT_FALSE(item("busy_area")->isVisible());
    take_calls();
    // Clicks the touch area inside the button, the part that lies over the glyph and takes the
    // pointer.
    click(testing::find_item(item("diagnostics_button"), QStringLiteral("touch_area")));
    EXPECT_EQ(take_calls(), Strings{"show_diagnostics"});  // enabled while busy
    set("notice_text", std::string());
    EXPECT_TRUE(item("busy_area")->isVisible());
    EXPECT_FALSE(item("diagnostics_button")->isVisible());
}

// The codes are the values of the three digit elements from left to right. The SegmentDigit test
// further down lists which segments each code lights.
struct RateCase {
    const char* what;
    bool error, not_applicable, running, known;
    int fps;
    std::vector<int> codes;
    const char* accessible;
};

// States are decided in this order: an error first, then "not applicable", and a number just when
// the mapping runs and the rate is known. The rate is limited to 0 to 999, so 1200 shows 999 and
// -5 shows 000, and the spoken text uses the limited number as well. Short rates are filled with
// zeros: 7 gives 0, 0, 7.
TEST_F(Page, FrameRatePanelInEachState) {
    const std::vector<RateCase> cases = {
        {"rate 60", false, false, true, true, 60, {0, 6, 0}, "Mapping frame rate 60 frames per second"},
        {"rate 7", false, false, true, true, 7, {0, 0, 7}, "Mapping frame rate 7 frames per second"},
        {"rate above 999", false, false, true, true, 1200, {9, 9, 9}, "Mapping frame rate 999 frames per second"},
        {"negative rate", false, false, true, true, -5, {0, 0, 0}, "Mapping frame rate 0 frames per second"},
        {"running, no rate yet", false, false, true, false, 0, {12, 12, 12}, "Mapping frame rate unavailable"},
        {"a rate but not running", false, false, false, true, 60, {12, 12, 12}, "Mapping frame rate unavailable"},
        {"stream only", false, true, false, false, 0, {13, 14, 13}, "Stream only output has no local frame rate"},
        {"stream only running", false, true, true, true, 60, {13, 14, 13}, "Stream only output has no local frame rate"},
        {"error wins over stream only", true, true, false, false, 0, {10, 11, 11}, "Mapping error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All five inputs are written for each case, so a flag from the previous row cannot
        // survive into this one.
        write({{"active_group_error", c.error}, {"frame_rate_not_applicable", c.not_applicable},
               {"mapping_active", c.running}, {"active_group_fps_known", c.known}, {"active_group_fps", c.fps}});
        std::vector<int> codes;
        for (int i = 0; i < 3; ++i) {
            codes.push_back(item(("frame_rate_digit_" + std::to_string(i)).c_str())->property("value").toInt());
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(item("frame_rate_display")->property("accessible_text").toString(), QString::fromUtf8(c.accessible));
    }
    // Digits at 13, 31, 49 (y 6) in the 76 x 36 panel.
    for (int i = 0; i < 3; ++i) {
        QQuickItem* digit = item(("frame_rate_digit_" + std::to_string(i)).c_str());
        // A digit is 14 wide and the gap is 4, hence the step of 18. The last one ends at 13 + 36
        // + 14 = 63, which leaves the same 13 on the right as on the left; 6 + 24 + 6 fills the
        // height of 36.
        EXPECT_EQ(QRectF(digit->position(), digit->size()), QRectF(13 + 18 * i, 6, 14, 24));
    }
}

// The idle group has no rate, so the first digit is a dash, code 12. An error makes it code 10.
// Both light the middle segment, so one probe point serves all four combinations.
TEST_F(Page, FrameRateDigitsTakeTheErrorOrTheAccentColour) {
    struct ColourCase {
        bool dark, error;
        QColor lit;
    };
    for (const auto& c : {ColourCase{false, false, QColor(0x67, 0x50, 0xA4)}, ColourCase{true, false, QColor(0xD0, 0xBC, 0xFF)},
                          ColourCase{false, true, QColor(0xBA, 0x1A, 0x1A)}, ColourCase{true, true, QColor(0xFF, 0xB4, 0xAB)}}) {
        scheme_.set_scheme(c.dark ? ColorScheme::dark : ColorScheme::light);
        set("active_group_error", c.error);
        // The middle bar of the first digit is lit in both states (a dash, an E).
        const QImage image = grab(w());
        // The centre of the middle segment, which covers x 2 to 12 and y 11 to 13 of the digit.
        // Mapping it to the scene gives window coordinates, which the grabbed image uses.
        const QPointF bar = item("frame_rate_digit_0")->mapToScene(QPointF(7, 12));
        EXPECT_TRUE(near(pixel(image, static_cast<int>(bar.x()), static_cast<int>(bar.y())), c.lit))
            << c.dark << c.error;
    }
}

// Each code against the segments it lights, a to g.
TEST(SegmentDigit, LightsTheSegmentsOfEachCode) {
    SettableColorScheme scheme;
    // Hosts the element by itself, without the page. The lit colour is opaque, so a lit segment
    // can be told from an unlit one by its alpha.
    ComponentHost host(R"(SegmentDigit { objectName: "digit"; lit_colour: "#FF0000" })", scheme);
    ASSERT_TRUE(host.errors().empty()) << host.errors();
    QQuickItem* digit = host.item(QStringLiteral("digit"));
    // Letters must stand in alphabetical order, because the loop below collects them from a to g
    // and compares whole strings. Code 15 and the values outside the range, -1 and 16, light
    // nothing.
    const std::vector<std::pair<int, std::string>> table = {
        {0, "abcdef"}, {1, "bc"},     {2, "abdeg"},   {3, "abcdg"},  {4, "bcfg"},   {5, "acdfg"},
        {6, "acdefg"}, {7, "abc"},    {8, "abcdefg"}, {9, "abcdfg"}, {10, "adefg"}, {11, "eg"},
        {12, "g"},     {13, "ceg"},   {14, "abcefg"}, {15, ""},      {-1, ""},      {16, ""},
    };
    for (const auto& [code, lit] : table) {
        // The same element runs through the whole table, so a segment that stays lit from the
        // previous code is caught too.
        digit->setProperty("value", code);
        std::string got;
        for (char s = 'a'; s <= 'g'; ++s) {
            QQuickItem* segment = testing::find_item(digit, QStringLiteral("segment_%1").arg(QChar(s)));
            // Unlit segments remain as items, with a fully transparent colour, so alpha and not
            // presence or visibility tells the state.
            if (segment->property("color").value<QColor>().alpha() > 0) got += s;
        }
        EXPECT_EQ(got, lit) << "code " << code;
    }
    EXPECT_EQ(digit->size(), QSizeF(14, 24));
    QQuickItem* g = testing::find_item(digit, QStringLiteral("segment_g"));
    // The middle bar is centred: 2 + 10 + 2 = 14 across and 11 + 2 + 11 = 24 down. Segment c lies
    // against the right edge and begins at 13, where the bar ends.
    EXPECT_EQ(QRectF(g->position(), g->size()), QRectF(2, 11, 10, 2));
    QQuickItem* c = testing::find_item(digit, QStringLiteral("segment_c"));
    EXPECT_EQ(QRectF(c->position(), c->size()), QRectF(12, 13, 2, 9));
}

// The flags are filled by position, five booleans in a row, so their order here must match the
// rows of the table. A null call name means that the click must do nothing.
struct Dispatch {
    const char* what;
    bool stream_only, manual, active, busy, ready;
    int groups;
    // add group, target action, reference action
    bool add_enabled, target_enabled, reference_enabled;
    int target_glyph, reference_glyph;
    const char* target_label;
    const char* reference_label;
    const char* target_fires;
    const char* reference_fires;
};

// Returns the number in the name of the button's glyph element, or -1 if it has none. It looks at
// direct children only, and records a failure when a second glyph is found, for example an old one
// left in place after a change.
int glyph_of(QQuickItem* button) {
    int found = -1;
    for (QQuickItem* child : button->childItems()) {
        const QString name = child->objectName();
        if (name.startsWith(QStringLiteral("glyph_"))) {
            EXPECT_EQ(found, -1) << "two glyphs in one button";
            // Six is the length of "glyph_", so what remains is the number.
            found = name.mid(6).toInt();
        }
    }
    return found;
}

// What the buttons do depends on the group: the target button shows glyph 3 for a mirror group and
// 2 for a stream-only one, and the reference button 5 or, for a manual reference, 2. All three are
// disabled while running or busy. Adding also needs fewer than eight groups, so 7 passes and 8
// does not, and the reference action needs ready geometry even when the reference is manual.
TEST_F(Page, GlyphButtonsDispatchByTheActiveGroup) {
    const std::vector<Dispatch> cases = {
        {"mirror, display reference", false, false, false, false, true, 1, true, true, true, 3, 5,
         "Configure target screen size", "Calculate virtual display geometry", "open_target_screen_page",
         "calculate_virtual_geometry"},
        {"stream only, manual reference", true, true, false, false, true, 7, true, true, true, 2, 2,
         "Configure stream-only screen", "Configure manual reference display", "open_streaming_screen_page",
         "open_manual_reference_page"},
        {"geometry not ready", false, false, false, false, false, 1, true, true, false, 3, 5,
         "Configure target screen size", "Calculate virtual display geometry", "open_target_screen_page", nullptr},
        {"manual, geometry not ready", false, true, false, false, false, 1, true, true, false, 3, 2,
         "Configure target screen size", "Configure manual reference display", "open_target_screen_page", nullptr},
        {"eight groups", false, false, false, false, true, 8, false, true, true, 3, 5, "Configure target screen size",
         "Calculate virtual display geometry", "open_target_screen_page", "calculate_virtual_geometry"},
        {"running", true, false, true, false, true, 2, false, false, false, 2, 5, "Configure stream-only screen",
         "Calculate virtual display geometry", nullptr, nullptr},
        {"busy", false, true, false, true, true, 2, false, false, false, 3, 2, "Configure target screen size",
         "Configure manual reference display", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write({{"active_group_stream_only", c.stream_only}, {"reference_is_manual", c.manual},
               {"mapping_active", c.active}, {"mapping_busy", c.busy}, {"geometry_calculation_ready", c.ready},
               {"group_count", c.groups}});
        QQuickItem* add = item("add_group_button");
        QQuickItem* target = item("target_action_button");
        QQuickItem* reference = item("reference_action_button");
        EXPECT_EQ(add->isEnabled(), c.add_enabled);
        EXPECT_EQ(add->opacity(), c.add_enabled ? 1.0 : 0.38);
        EXPECT_EQ(target->isEnabled(), c.target_enabled);
        EXPECT_EQ(target->opacity(), c.target_enabled ? 1.0 : 0.38);
        EXPECT_EQ(reference->isEnabled(), c.reference_enabled);
        EXPECT_EQ(reference->opacity(), c.reference_enabled ? 1.0 : 0.38);
        EXPECT_EQ(glyph_of(add), 0);
        EXPECT_EQ(glyph_of(target), c.target_glyph);
        EXPECT_EQ(glyph_of(reference), c.reference_glyph);
        EXPECT_EQ(target->property("accessible_label").toString(), QString::fromUtf8(c.target_label));
        EXPECT_EQ(reference->property("accessible_label").toString(), QString::fromUtf8(c.reference_label));
        take_calls();
        // The three buttons are clicked one after another on the same page. The calls are just
        // recorded, so opening a sub-page from the target button does not take the reference
        // button away.
        click(add);
        EXPECT_EQ(take_calls(), c.add_enabled ? Strings{"add_mapping_group"} : Strings{});
        click(target);
        EXPECT_EQ(take_calls(), c.target_fires ? Strings{c.target_fires} : Strings{});
        click(reference);
        EXPECT_EQ(take_calls(), c.reference_fires ? Strings{c.reference_fires} : Strings{});
    }
    // Only the diagnostics button shows the dots, and only with a notice.
    EXPECT_EQ(glyph_of(item("diagnostics_button")), 4);
}

// Each glyph alone, centred in its button, in the foreground colour; any
// other number shows none; a change swaps the glyph element.
TEST(ActionGlyph, OneGlyphCentredInTheButton) {
    SettableColorScheme scheme;
    // The second button has no size of its own, so the test also covers the default: a 22 wide
    // glyph at 13 means 13 + 22 + 13 = 48.
    ComponentHost host(R"(
        OutlinedIconButton { objectName: "small"; x: 16; y: 16; width: 40; height: 40; icon_kind: 0 }
        OutlinedIconButton { objectName: "big"; x: 16; y: 80; icon_kind: 1 }
    )", scheme);
    ASSERT_TRUE(host.errors().empty()) << host.errors();
    QQuickItem* small = host.item(QStringLiteral("small"));
    QQuickItem* big = host.item(QStringLiteral("big"));
    // Returns the element itself, not its number as glyph_of does, because the test needs its
    // geometry and its lifetime.
    auto glyph = [](QQuickItem* button) -> QQuickItem* {
        for (QQuickItem* child : button->childItems()) {
            if (child->objectName().startsWith(QStringLiteral("glyph_"))) return child;
        }
        return nullptr;
    };
    QQuickItem* plus = glyph(small);
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(QRectF(plus->position(), plus->size()), QRectF(10, 10, 20, 20));
    for (int kind = 1; kind <= 5; ++kind) {
        big->setProperty("icon_kind", kind);
        QQuickItem* g = glyph(big);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->objectName(), QStringLiteral("glyph_%1").arg(kind));
        EXPECT_EQ(QRectF(g->position(), g->size()), QRectF(13, 13, 22, 22));
    }
    // A QPointer turns null when its object is destroyed, which makes it possible to check the
    // deletion later. After the loop the glyph is the one of kind 5.
    QPointer<QQuickItem> calculator = glyph(big);
    for (int none : {-1, 6}) {
        big->setProperty("icon_kind", none);
        // The old element may be deleted through the event loop, so pending events must run before
        // its absence is checked.
        testing::process_events();
        EXPECT_EQ(glyph(big), nullptr) << none;
    }
    EXPECT_FALSE(calculator) << "the old glyph outlived the change";
    // The state layer is under the glyph, the touch area over it.
    big->setProperty("icon_kind", 3);
    // Siblings with equal z are stacked in child order, the last on top. The glyph has just been
    // made anew, so this also shows that a late one still goes between the two and does not cover
    // the touch area.
    QList<QQuickItem*> children = big->childItems();
    EXPECT_EQ(children.first()->objectName(), QStringLiteral("state_layer"));
    EXPECT_EQ(children.last()->objectName(), QStringLiteral("touch_area"));

    // Pixels: the gear's hole shows the tile, its ring the foreground; the
    // calculator's frame is hollow around a filled display bar.
    for (bool dark : {false, true}) {
        scheme.set_scheme(dark ? ColorScheme::dark : ColorScheme::light);
        const QColor fg = dark ? QColor(0xE6, 0xE1, 0xE5) : QColor(0x1C, 0x1B, 0x1F);
        const QColor tile = dark ? QColor(0x1C, 0x1B, 0x1F) : QColor(0xFF, 0xFB, 0xFE);
        // Turns a point of the 24 unit view box into a window pixel: the button's origin (16, 80),
        // the glyph's offset of 13, then the scale 22 / 24. For (12, 9) that is x = 29 + 11 = 40
        // and y = 93 + 8.25, cut to 101. It grabs a new image on each call, so it sees the kind
        // and scheme set just before.
        auto at = [&](double vx, double vy) {  // a view-box point of the big button's glyph
            const QImage image = testing::grab(host.window());
            return testing::pixel(image, static_cast<int>(16 + 13 + vx * 22 / 24), static_cast<int>(80 + 13 + vy * 22 / 24));
        };
        big->setProperty("icon_kind", 3);
        // Points on the flat tile get a narrow tolerance of 6. Points on the glyph's strokes get
        // 40, because antialiasing can mix some of the tile into them.
        EXPECT_TRUE(testing::near(at(13, 12), tile, 6)) << "gear hole, dark " << dark;
        EXPECT_TRUE(testing::near(at(13, 6), fg, 40)) << "gear ring, dark " << dark;
        big->setProperty("icon_kind", 5);
        EXPECT_TRUE(testing::near(at(12, 9), fg, 40)) << "display bar";
        EXPECT_TRUE(testing::near(at(6, 12), tile, 6)) << "hollow frame";
        EXPECT_TRUE(testing::near(at(4, 12), fg, 40)) << "frame";
    }
}

struct SelectorCase {
    const char* what;
    Writes writes;
    bool target_enabled, reference_enabled, sizing_enabled;
    const char* target_value;
    const char* reference_value;
    const char* sizing_value;
};

// The closed field shows the detail at the index, and an index outside the list gives an empty
// text without disabling the field. An empty label list does disable it. The sizing selector
// depends only on the mapping state here. With one detail left and the index at 1 the target's
// text is empty, although its label still exists.
TEST_F(Page, SelectorsShowTheDetailsAtTheirIndexAndDisableWhileMapping) {
    const std::vector<SelectorCase> cases = {
        {"idle", {}, true, true, true, "LG ULTRAGEAR", "DELL U2720Q", "Physical"},
        {"stream only stays enabled", {{"target_choice_index", 2}, {"active_group_stream_only", true}}, true, true,
         true, "Stream only", "DELL U2720Q", "Physical"},
        {"running", {{"mapping_active", true}}, false, false, false, "LG ULTRAGEAR", "DELL U2720Q", "Physical"},
        {"busy", {{"mapping_busy", true}, {"sizing_strategy_index", 2}}, false, false, false, "LG ULTRAGEAR",
         "DELL U2720Q", "Integer"},
        {"indices outside the lists",
         {{"target_choice_index", -1}, {"reference_choice_index", 2}, {"sizing_strategy_index", 3}}, true, true, true,
         "", "", ""},
        {"empty lists",
         {{"target_choice_labels", Strings{}}, {"target_choice_details", Strings{}},
          {"reference_choice_labels", Strings{}}, {"reference_choice_details", Strings{}}},
         false, false, true, "", "", "Physical"},
        {"details shorter than labels", {{"target_choice_details", Strings{"DELL U2720Q"}}}, true, true, true, "",
         "DELL U2720Q", "Physical"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases write different properties, so each needs a fresh page: emptied lists would
        // otherwise still be empty in the next one.
        SetUp();
        write(c.writes);
        struct Row {
            const char* name;
            bool enabled;
            const char* value;
        };
        for (const Row& r : {Row{"target_selector", c.target_enabled, c.target_value},
                             Row{"reference_selector", c.reference_enabled, c.reference_value},
                             Row{"sizing_selector", c.sizing_enabled, c.sizing_value}}) {
            SCOPED_TRACE(r.name);
            QQuickItem* field = item(r.name);
            EXPECT_EQ(field->isEnabled(), r.enabled);
            EXPECT_EQ(field->opacity(), r.enabled ? 1.0 : 0.38);
            EXPECT_EQ(field->property("current_value").toString(), QString::fromUtf8(r.value));
        }
    }
    // The popup lists the labels, the closed field shows the detail.
    SetUp();
    show();
    QMetaObject::invokeMethod(item("target_selector"), "open_list");
    // The third entry of the list. Its first child is the text element, which carries the long
    // label and not the short detail.
    QQuickItem* last = item("drop_down_item_2");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->childItems().at(0)->property("text").toString(),
              QString::fromUtf8("Stream only \u00B7 Create a virtual display"));
    // Opening the list is not a pick: the shown value must still be the old one.
    EXPECT_EQ(item("target_selector")->property("current_value").toString(), QStringLiteral("LG ULTRAGEAR"));
}

// The order matters to the controller: the new index has to be in the root property before the
// callback runs, or the callback would read the old choice. The record shows a property change as
// "name=value" and a callback by its name, so one list proves the order.
TEST_F(Page, APickReachesTheRootBeforeItsCallbackAndControllerWritesFireNothing) {
    show();
    item("target_selector")->forceActiveFocus();
    key(Qt::Key_Down);
    // The idle group's target index is 1, so one step down gives 2. The arrow picks directly on
    // the closed field, without opening the list.
    EXPECT_EQ(take_calls(), (Strings{"target_choice_index=2", "target_selected"}));
    item("reference_selector")->forceActiveFocus();
    key(Qt::Key_Return);
    click(item("drop_down_item_1"));
    EXPECT_EQ(take_calls(), (Strings{"reference_choice_index=1", "reference_selected"}));
    item("sizing_selector")->forceActiveFocus();
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    key(Qt::Key_Up);  // on the first entry: no change, still a selection
    // Three key presses, but two index changes: from 0 to 1 and back to 0. The last press cannot
    // go higher, so it reports the selection without a write.
    EXPECT_EQ(take_calls(), (Strings{"sizing_strategy_index=1", "sizing_strategy_selected", "sizing_strategy_index=0",
                                     "sizing_strategy_selected", "sizing_strategy_selected"}));

    // The controller answers by writing the index: the field follows, silently.
    set("target_choice_index", 0);
    set("sizing_strategy_index", 2);
    EXPECT_EQ(item("target_selector")->property("current_value").toString(), QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(item("sizing_selector")->property("current_value").toString(), QStringLiteral("Integer"));
    // If a write from the controller were reported back as a pick, the controller would be
    // answering itself.
    EXPECT_EQ(take_calls(), Strings{});
}

struct CardCase {
    const char* what;
    Writes writes;
    const char* label;
    const char* endpoint;
    const char* endpoint_colour[2];  // dark, light; nullptr: a palette role
    const char* endpoint_role;
    int weight;
    bool accent_dot;
    int right_width;
};

// For a stream-only group the line follows the host state: 0 shows "--", 1 "Starting", 2 the
// address and port, 3 "Unavailable". Colour and weight follow the state and not the text, so ready
// without an address or a port is still primary and 500. The dot depends on saved geometry alone,
// even when the host has failed.
TEST_F(Page, VirtualDisplayCardAndEndpointLine) {
    const Writes stream = {{"active_group_stream_only", true}, {"lan_address", std::string("192.168.1.40")}};
    // Puts the stream-only defaults in front of the case's own writes. Writes take effect in
    // order, so a case can override a default, as the one with the address "--" does.
    auto with = [&](Writes w) {
        w.insert(w.begin(), stream.begin(), stream.end());
        return w;
    };
    const std::vector<CardCase> cases = {
        {"mirror, saved", {{"has_saved_geometry", true}, {"virtual_refresh_text", std::string("Saved \u00B7 144 Hz")}},
         "Saved geometry", "Saved \u00B7 144 Hz", {nullptr, nullptr}, "on_surface", 400, true, 144},
        {"mirror, driver default", {}, "Using driver default", "Driver \u00B7 240 Hz", {nullptr, nullptr}, "on_surface",
         400, false, 144},
        {"stream only, nothing running", with({}), "LAN endpoint", "--", {nullptr, nullptr}, "on_surface", 400, false, 184},
        {"stream only, starting", with({{"stream_host_state", 1}}), "LAN endpoint", "Starting", {nullptr, nullptr},
         "on_surface", 400, false, 184},
        {"stream only, ready", with({{"stream_host_state", 2}, {"lan_endpoint_port", 47989}}), "LAN endpoint",
         "192.168.1.40:47989", {nullptr, nullptr}, "primary", 500, false, 184},
        {"stream only, ready without an address",
         with({{"stream_host_state", 2}, {"lan_endpoint_port", 47989}, {"lan_address", std::string("--")}}),
         "LAN endpoint", "LAN unavailable", {nullptr, nullptr}, "primary", 500, false, 184},
        {"stream only, ready without a port", with({{"stream_host_state", 2}}), "LAN endpoint", "--",
         {nullptr, nullptr}, "primary", 500, false, 184},
        {"stream only, failed", with({{"stream_host_state", 3}, {"lan_endpoint_port", 47989}, {"has_saved_geometry", true}}),
         "LAN endpoint", "Unavailable", {"#FFB4AB", "#BA1A1A"}, nullptr, 400, true, 184},
    };
    in_both_schemes(cases, [&](const CardCase& c, int scheme, ThemePalette& theme) {
            EXPECT_EQ(text_of("virtual_source_text"), QString::fromUtf8(c.label));
            EXPECT_EQ(text_of("virtual_refresh_value"), QString::fromUtf8(c.endpoint));
            // The role is read only where the case has no fixed colour, so it may be null in the
            // failed row.
            const QColor want = c.endpoint_colour[scheme] ? QColor(c.endpoint_colour[scheme])
                                : std::string(c.endpoint_role) == "primary" ? theme.primary() : theme.on_surface();
            EXPECT_EQ(colour_of("virtual_refresh_value"), want);
            EXPECT_EQ(item("virtual_refresh_value")->property("font").value<QFont>().weight(), c.weight);
            EXPECT_EQ(colour_of("virtual_state_dot"), c.accent_dot ? theme.primary() : theme.outline());
            // The stream-only route gets the wider column, 184 instead of 144, which gives room
            // for an address with its port.
            EXPECT_EQ(item("virtual_right_column")->width(), c.right_width);
            EXPECT_EQ(item("virtual_resolution_value")->width(), c.right_width);
            EXPECT_EQ(colour_of("virtual_resolution_value"), theme.on_surface_strong());
    });
}

struct HostCardCase {
    const char* what;
    Writes writes;
    bool present;
    const char* text;
    bool enabled;
};

// The card exists only while a stream-only group is running; either condition alone is not enough.
// It can be clicked once the host is ready and nothing is busy, and its text depends on readiness
// and not on the busy flag.
TEST_F(Page, StreamHostCardWhileAStreamOnlyGroupRuns) {
    const std::vector<HostCardCase> cases = {
        {"stream only, idle", {{"active_group_stream_only", true}}, false, "", false},
        {"mirror, running", {{"mapping_active", true}}, false, "", false},
        {"stream only, running, waiting", {{"active_group_stream_only", true}, {"mapping_active", true}}, true,
         "Waiting for Sunshine", false},
        {"ready", {{"active_group_stream_only", true}, {"mapping_active", true}, {"stream_host_ready", true}}, true,
         "Open Sunshine", true},
        {"ready, busy",
         {{"active_group_stream_only", true}, {"mapping_active", true}, {"stream_host_ready", true}, {"mapping_busy", true}},
         true, "Open Sunshine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        write(c.writes);
        // Searches the window directly, since a missing card is a valid result in the first two
        // cases.
        QQuickItem* card = testing::find_item(w(), QStringLiteral("stream_host_card"));
        ASSERT_EQ(card != nullptr, c.present);
        if (!card) continue;
        EXPECT_EQ(card->property("text").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(card->property("accessible_label").toString(),
                  QString::fromUtf8("Open this Sunshine instance\u2019s web configuration panel"));
        EXPECT_EQ(card->isEnabled(), c.enabled);
        take_calls();
        click(card);
        EXPECT_EQ(take_calls(), c.enabled ? Strings{"open_stream_host_panel"} : Strings{});
    }
    // A screen reader's default action reaches the controller also while the
    // card waits: it answers with its not-ready notice.
    set("stream_host_ready", false);
    QAccessible::setActive(true);
    QQuickItem* card = testing::find_item(w(), QStringLiteral("stream_host_card"));
    ASSERT_NE(card, nullptr);
    take_calls();
    // Goes through the accessibility interface, not the pointer, so the disabled state does not
    // stop it. The page still has the writes of the last case, so the mapping is running and busy
    // here, while the host is no longer ready.
    QAccessible::queryAccessibleInterface(card)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(take_calls(), Strings{"open_stream_host_panel"});

    // Stopping removes the card.
    set("mapping_active", false);
    // Lets the removal finish before the search, in case the card is deleted through the event
    // loop.
    process_events();
    EXPECT_EQ(testing::find_item(w(), QStringLiteral("stream_host_card")), nullptr);
}

// The probe at (24, 478) lies 8 inside the card's left edge at 16 and halfway down its height, 454
// + 24. The waiting colour is translucent, so the expected value is blended with the light page
// background: red gives 0.12 * 28 + 0.88 * 248, about 222.
TEST_F(Page, StreamHostCardLooksDisabledUntilReady) {
    write({{"active_group_stream_only", true}, {"mapping_active", true}});
    const QColor background(0xF8, 0xF3, 0xF9);
    // Waiting: the on-surface colour at 12 %; ready: the secondary container.
    EXPECT_TRUE(near(pixel(grab(w()), 24, 478), blend(QColor(0x1C, 0x1B, 0x1F), 0.12, background)));
    set("stream_host_ready", true);
    EXPECT_TRUE(near(pixel(grab(w()), 24, 478), QColor(0xE8, 0xDE, 0xF8)));
}

TEST_F(Page, BackgroundAndHeaderColoursFollowTheScheme) {
    for (bool is_dark : {false, true}) {
        SCOPED_TRACE(is_dark ? "dark" : "light");
        scheme_.set_scheme(is_dark ? ColorScheme::dark : ColorScheme::light);
        // The expected colours are written out and not read from the palette, so a changed palette
        // value fails here as well.
        const QColor strong = is_dark ? QColor(0xE6, 0xE1, 0xE5) : QColor(0x1C, 0x1B, 0x1F);
        EXPECT_EQ(colour_of("page_background"), is_dark ? QColor(0x2A, 0x28, 0x2D) : QColor(0xF8, 0xF3, 0xF9));
        for (const char* name : {"product_title", "page_title", "target_section_title", "reference_section_title",
                                 "sizing_section_title", "capture_hint"}) {
            EXPECT_EQ(colour_of(name), strong) << name;
        }
    }
}

// The layer has an opacity of 0.08 on hover and 0.12 while pressed. The wait results are dropped
// on purpose, because the checks after them fail with the value that was actually reached.
TEST_F(Page, GlyphButtonStateLayerFadesOnHoverAndPress) {
    show();
    QQuickItem* button = item("target_action_button");
    QQuickItem* layer = testing::find_item(button, QStringLiteral("state_layer"));
    // The middle of the 48 wide button, in window coordinates as the mouse events need them.
    const QPoint centre = button->mapToScene(QPointF(24, 24)).toPoint();
    QTest::mouseMove(&w(), centre);
    (void)wait_until([&] { return std::abs(layer->opacity() - 0.08) < 1e-9; });
    EXPECT_NEAR(layer->opacity(), 0.08, 1e-9);
    QTest::mousePress(&w(), Qt::LeftButton, {}, centre);
    (void)wait_until([&] { return std::abs(layer->opacity() - 0.12) < 1e-9; });
    EXPECT_NEAR(layer->opacity(), 0.12, 1e-9);
    QTest::mouseRelease(&w(), Qt::LeftButton, {}, centre);
    QTest::mouseMove(&w(), QPoint(200, 20));
    (void)wait_until([&] { return layer->opacity() == 0; });
    EXPECT_EQ(layer->opacity(), 0);
    // Disabled: no highlight at all.
    set("mapping_active", true);
    QTest::mouseMove(&w(), centre);
    // That something does not happen cannot be waited for, so the test allows 200 ms, time in
    // which a fade would have shown.
    process_events(200);
    EXPECT_EQ(layer->opacity(), 0);
}

TEST_F(Page, EscapeHidesTheWindowUnlessAListIsOpen) {
    show();
    // Asserted before any click or focus call, so the page must have taken the keyboard by itself
    // when shown.
    ASSERT_TRUE(page()->hasActiveFocus()) << "the page has no keyboard focus of its own";
    // The writes add up from one state to the next: by the last one the mapping is running and
    // busy and has a notice. Escape must hide the window in all of them, and the reset after the
    // loop clears the three again.
    for (const Writes& state : {Writes{}, Writes{{"mapping_active", true}}, Writes{{"mapping_busy", true}},
                                Writes{{"notice_text", std::string("x")}}}) {
        write(state);
        key(Qt::Key_Escape);
        EXPECT_EQ(take_calls(), Strings{"hide_quick_access"});
    }
    write({{"mapping_active", false}, {"mapping_busy", false}, {"notice_text", std::string()}});
    key(Qt::Key_A);
    // The hint names F8 while a mapping runs, but the page does not handle the key: pressing it
    // here must cause no call.
    key(Qt::Key_F8);
    EXPECT_EQ(take_calls(), Strings{});

    // From a focused drop-down; an open list takes the first Escape.
    item("target_selector")->forceActiveFocus();
    // The closed drop-down has the focus but lets Escape through to the page.
    key(Qt::Key_Escape);
    EXPECT_EQ(take_calls(), Strings{"hide_quick_access"});
    key(Qt::Key_Return);
    ASSERT_TRUE(item("target_selector")->property("list_open").toBool());
    key(Qt::Key_Escape);
    EXPECT_FALSE(item("target_selector")->property("list_open").toBool());
    // The first Escape is used up by closing the list. It must not also reach the page, or one
    // press would close the list and hide the window.
    EXPECT_EQ(take_calls(), Strings{});
    key(Qt::Key_Escape);
    EXPECT_EQ(take_calls(), Strings{"hide_quick_access"});
}

TEST_F(Page, APageMadeAgainAfterASubPageHasTheKeyboard) {
    // The page itself takes it, not one of its fields: an arrow key must
    // not change a choice the user never went to.
    for (const Writes& state : {Writes{}, Writes{{"target_choice_labels", Strings{}}, {"reference_choice_labels", Strings{}}}}) {
        // The second state has empty target and reference lists, which disables both selectors.
        // The focus must be on the page then too, and not on some other field.
        SetUp();
        write(state);
        show();
        EXPECT_EQ(w().activeFocusItem(), page())
            << (w().activeFocusItem() ? w().activeFocusItem()->objectName().toStdString() : "nothing");
    }
    show();
    set("show_target_screen_page", true);
    process_events();
    set("show_target_screen_page", false);
    process_events();
    // Asks for the page again, because leaving the sub-page makes a new one and a pointer taken
    // earlier would be stale.
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(page()->hasActiveFocus());
    key(Qt::Key_Escape);
    EXPECT_EQ(take_calls(), Strings{"hide_quick_access"});
}

// Each case picks an entry with the mouse, which leaves the focus on the drop-down, then clicks
// something else and tries an arrow key. If the focus had stayed, Down would change the target and
// the record would not be empty.
TEST_F(Page, AClickOnThePageTakesTheKeyboardFromTheDropDownPickedLast) {
    // After a pick with the mouse, a click elsewhere on the page (its free
    // area, a glyph button or a card, which take no keyboard themselves)
    // leaves no drop-down listening to the arrows.
    struct Case {
        const char* what;
        const char* clicked;
    };
    for (const Case& c : {Case{"free area", "page_spacer"}, Case{"add button", "add_group_button"},
                          Case{"group card", "group_card_0"}, Case{"section title", "target_section_title"}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        write(idle_mirror_group());
        show();
        click("target_selector");
        click(shown_item(QStringLiteral("drop_down_item_0")));
        // Checks the starting point: if the pick did not leave the focus here, the click that
        // follows would have nothing to take away.
        ASSERT_TRUE(item("target_selector")->hasActiveFocus());
        click(c.clicked);
        EXPECT_EQ(w().activeFocusItem(), page())
            << (w().activeFocusItem() ? w().activeFocusItem()->objectName().toStdString() : "nothing");
        take_calls();
        key(Qt::Key_Down);
        EXPECT_EQ(take_calls(), Strings{});
        key(Qt::Key_Escape);  // the page still answers its own key
        EXPECT_EQ(take_calls(), Strings{"hide_quick_access"});
    }
}

TEST_F(Page, TabReachesStartAndTheFocusedButtonShowsIt) {
    show();
    QQuickItem* start = item("start_stop_button");
    QQuickItem* ring = testing::find_item(start, QStringLiteral("focus_ring"));
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->isVisible());
    // Stops as soon as the button has the focus. The limit of 12 ends the loop if Tab never gets
    // there, and the assertion after it reports that.
    for (int i = 0; i < 12 && !start->hasActiveFocus(); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(start->hasActiveFocus());
    EXPECT_TRUE(ring->isVisible());
    // Space on it acts, as a click does.
    key(Qt::Key_Space);
    // The idle group has a chosen target and is not running, so the button is enabled and its
    // action is to start.
    EXPECT_EQ(take_calls(), Strings{"start_mapping"});
    click("page_spacer");
    EXPECT_TRUE(page()->hasActiveFocus());
    EXPECT_FALSE(ring->isVisible());
}

TEST_F(Page, WithoutTheWindowBindingsFallBackAndNothingFires) {
    show();
    // Starts from a running stream-only group, so that the fallbacks differ from what was shown
    // before: the column goes from 184 back to 144, the target glyph from 2 to 3, and the host
    // card disappears.
    write({{"active_group_stream_only", true}, {"mapping_active", true}});
    QQuickItem* p = page();
    // Clears the reference that the page's bindings read from, as can happen while the window goes
    // away. The write must succeed, or the checks below would look at a page that is still
    // connected.
    ASSERT_TRUE(QQmlProperty::write(p, QStringLiteral("root"), QVariant::fromValue<QObject*>(nullptr)));
    process_events();
    EXPECT_EQ(text_of("status_title_text"), QString());
    EXPECT_EQ(text_of("virtual_source_text"), QStringLiteral("Using driver default"));
    EXPECT_EQ(text_of("virtual_refresh_value"), QString());
    EXPECT_EQ(item("virtual_right_column")->width(), 144);
    EXPECT_EQ(glyph_of(item("target_action_button")), 3);
    EXPECT_EQ(glyph_of(item("reference_action_button")), 5);
    EXPECT_TRUE(item("add_group_button")->isEnabled());
    EXPECT_TRUE(item("target_action_button")->isEnabled());
    // The fallbacks are not uniform: adding and the target action stay enabled, while the
    // reference action is off, as it is when geometry is not ready, and the target selector is
    // off, as with an empty list.
    EXPECT_FALSE(item("reference_action_button")->isEnabled());
    EXPECT_FALSE(item("target_selector")->isEnabled());
    EXPECT_TRUE(item("sizing_selector")->isEnabled());
    EXPECT_EQ(testing::find_item(w(), QStringLiteral("stream_host_card")), nullptr);
    EXPECT_EQ(testing::find_item(w(), QStringLiteral("group_card_0")), nullptr);
    take_calls();
    // The first two buttons are still enabled, so these clicks do reach their handlers, which must
    // cope with the missing root.
    for (const char* name : {"add_group_button", "target_action_button", "start_stop_button"}) click(item(name));
    // The clicks may have moved the focus, so the page takes it back to make sure Escape arrives
    // at its own key handler.
    p->forceActiveFocus();
    key(Qt::Key_Escape);
    EXPECT_EQ(take_calls(), Strings{});
}

}  // namespace
}  // namespace orvo::ui::page_test

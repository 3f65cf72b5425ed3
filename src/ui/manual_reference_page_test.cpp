// The manual reference page as a user meets it in the real window: the
// summary box and the save button as the controller's values set them, the
// callbacks each input and drop-down fires (with the root written first),
// Escape and the back header, the page's geometry, the scroll view that
// holds the card, and what a screen reader reads and can do.
#include <QMetaEnum>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QQmlProperty>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "ui/page_test_support.h"

namespace orvo::ui::manual_reference_page_test {
namespace {

using testing::ReaderNode;

// Drives the page through real key, mouse and accessibility events and judges it by calls_. That
// log holds both the page's writes to the root, as "name=value", and the callbacks it fires, in
// the order they happened. Values a test writes with set() are expected to leave no entry, so a
// test clears the log just before the step it measures.
class ManualReferencePage : public testing::PageTest {
protected:
    // The base set-up runs first because open() works on what it prepares. Each test then starts
    // with the page open, and opening is expected to log nothing: some tests compare calls_ with
    // an empty list without clearing it.
    void SetUp() override {
        PageTest::SetUp();
        open("show_manual_reference_page");
    }
    // Opens a drop-down with the keyboard and picks an entry with the pointer.
    void pick(const char* combo, int entry) {
        // Return opens the list only for the drop-down that holds the keyboard, so focus comes
        // first. The ASSERTs here return from pick() alone; the calling test goes on and fails at
        // its own checks.
        item(combo)->forceActiveFocus();
        QTest::keyClick(&w(), Qt::Key_Return);
        ASSERT_TRUE(item(combo)->property("list_open").toBool());
        // Rows are found by a zero-based number in their object name, so entry 3 is
        // "drop_down_item_3", the same number the page then writes as the index.
        QQuickItem* row = shown_item(QStringLiteral("drop_down_item_%1").arg(entry));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(&w(), Qt::LeftButton, {}, centre(row));
    }
};

// One scheme and error text, with the box height and the two colours they must give. box is the
// fill, text the colour shared by title and detail.
struct SummaryCase {
    bool dark;
    const char* error;
    int height;
    const char* box;
    const char* text;
};

// Title and detail are set once and stay put, so a change between rows comes from the scheme or
// the error alone. An error replaces the detail line but leaves the title.
TEST_F(ManualReferencePage, SummaryBoxShowsTheResultOrTheErrorInTheSchemesColours) {
    set("reference_status_title", std::string("3840 × 2160"));
    set("reference_status_detail", std::string("Scale 1.50× × 1.50×"));
    const std::vector<SummaryCase> cases = {
        {false, "", 64, "#EADDFF", "#21005D"},
        {true, "", 64, "#4F378B", "#EADDFF"},
        {false, "Reference diagonal must be a number in inches", 84, "#FFDAD6", "#410002"},
        {true, "Reference diagonal must be a number in inches", 84, "#93000A", "#FFDAD6"},
        {false, " ", 84, "#FFDAD6", "#410002"},  // only the empty text is no error
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dark ? "dark, " : "light, ") + "error \"" + c.error + "\"");
        use_scheme(c.dark);
        set("reference_error", std::string(c.error));
        const QRectF summary = box("summary_box");
        // Worked up from the window's bottom edge: 544 less a 16 margin, the 48 button and an 8
        // gap puts the box's bottom at 472. At height 64 the top is 408, at 84 it is 388, so the
        // box grows upwards and the button never moves.
        EXPECT_EQ(summary, QRectF(16, 544 - 16 - 48 - 8 - c.height, 352, c.height));
        const QImage image = testing::grab(w());
        // The box spans x 16 to 368 and its text ends at 356, so x = 362 samples the plain fill
        // with no glyph in the way.
        EXPECT_TRUE(testing::near(testing::pixel(image, 362, static_cast<int>(summary.center().y())), QColor(c.box)));
        EXPECT_EQ(colour_of("summary_title"), QColor(c.text));
        EXPECT_EQ(colour_of("summary_detail"), QColor(c.text));
        EXPECT_EQ(text_of("summary_title"), "3840 × 2160");
        // The test looks at the first character only: "" falls back to the scale line, while " "
        // is shown as it is.
        EXPECT_EQ(text_of("summary_detail"), *c.error ? c.error : "Scale 1.50× × 1.50×");
        // The box takes its 20 from the scroll view; the header and the
        // save button stay.
        EXPECT_EQ(box("content_scroll_view"), QRectF(16, 72, 352, c.height == 64 ? 328 : 308));
        EXPECT_EQ(box("header_row"), QRectF(16, 16, 352, 48));
        EXPECT_EQ(box("save_button"), QRectF(16, 480, 352, 48));
    }
}

// Two kinds of text are tried because they wrap differently: sentences break at spaces, while the
// path holds a run of 264 letters with no place to break.
TEST_F(ManualReferencePage, ALongErrorWrapsInsideTheBoxWhichKeepsItsHeight) {
    std::string words;
    for (int i = 0; i < 12; ++i) words += "the sizing calculation refuses this reference geometry; ";
    // An unbroken word (a path) wraps anywhere rather than running past the line.
    std::string path = "Couldn't save C:\\Users\\";
    for (int i = 0; i < 8; ++i) path += "VeryLongFolderNameWithoutAnyBreak";
    path += "\\orvo.json";
    for (const std::string& error : {words, path}) {
        SCOPED_TRACE(error.substr(0, 20));
        set("reference_error", error);
        (void)testing::grab(w());
        // Geometry is read after a grab, so the text has been laid out and drawn with the new
        // error.
        const QRectF summary = box("summary_box");
        const QRectF detail = box("summary_detail");
        EXPECT_EQ(summary.height(), 84);
        // 328 is the box's 352 less 12 on each side. The item's width stays the same even if its
        // text overflows, so contentWidth below is the check that the lines really fit.
        EXPECT_EQ(detail.width(), 328);
        EXPECT_GT(item("summary_detail")->property("lineCount").toInt(), 1);
        EXPECT_LE(item("summary_detail")->property("contentWidth").toReal(), 328);
        EXPECT_GE(detail.top(), summary.top());
        EXPECT_LE(detail.bottom(), summary.bottom());
        EXPECT_GE(box("summary_title").top(), summary.top());
        // Clipping cuts whatever would still be painted past the fixed 84, so a long error can't
        // cover the scroll view or the save button.
        EXPECT_TRUE(item("summary_box")->clip());
    }
}

// stream_only chooses the wording and the screen reader label; ready and invalid decide whether
// the button works.
struct SaveCase {
    bool stream_only, ready, invalid;
    const char* text;
    const char* label;
    bool enabled;
};

TEST_F(ManualReferencePage, SaveButtonWordingAndWhenItSaves) {
    // The button is enabled only when the geometry is ready and the saved file is not invalid. The
    // fourth row shows that an invalid file wins over ready geometry.
    const std::vector<SaveCase> cases = {
        {false, true, false, "Save plan", "Save planned virtual display geometry", true},
        {true, true, false, "Save reference", "Save manual streaming reference display", true},
        {false, false, false, "Save plan", "Save planned virtual display geometry", false},
        {true, true, true, "Save reference", "Save manual streaming reference display", false},
        {false, false, true, "Save plan", "Save planned virtual display geometry", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + std::string(c.ready ? ", ready" : ", not ready") + (c.invalid ? ", invalid file" : ""));
        set("active_group_stream_only", c.stream_only);
        set("planned_geometry_ready", c.ready);
        set("saved_config_invalid", c.invalid);
        EXPECT_EQ(text_of("save_button"), c.text);
        QAccessibleInterface* node = testing::node_of(item("save_button"));
        EXPECT_EQ(node->text(QAccessible::Name).toStdString(), c.label);
        EXPECT_EQ(item("save_button")->isEnabled(), c.enabled);
        calls_.clear();
        // The button is pressed twice, by pointer and through the accessibility action, hence two
        // equal entries when enabled. Disabled, neither route may save: the action must not slip
        // past the state that stops the pointer.
        click("save_button");
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        const std::vector<std::string> saved = {"save_manual_reference", "save_manual_reference"};
        EXPECT_EQ(calls_, c.enabled ? saved : std::vector<std::string>{});
    }
}

// log is the exact sequence expected: the root write first, if the index changed, then the
// callbacks. A handler that reads the root therefore finds the new index.
struct ChoiceCase {
    const char* combo;
    int entry;
    std::vector<std::string> log;
};

TEST_F(ManualReferencePage, EachDropDownWritesItsIndexThenFiresItsCallbacksInOrder) {
    // The rows share one page and their order matters: the last row writes nothing only because
    // the first has already left the sizing strategy at 2. Only the sizing strategy has a callback
    // of its own before the common edit.
    const std::vector<ChoiceCase> cases = {
        {"sizing_strategy_combo", 2, {"sizing_strategy_index=2", "sizing_strategy_selected", "manual_reference_edited"}},
        {"ratio_combo", 3, {"reference_ratio_index=3", "manual_reference_edited"}},
        {"orientation_combo", 1, {"reference_orientation_index=1", "manual_reference_edited"}},
        // The entry already chosen: nothing to write, the callbacks still run.
        {"sizing_strategy_combo", 2, {"sizing_strategy_selected", "manual_reference_edited"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combo);
        calls_.clear();
        pick(c.combo, c.entry);
        EXPECT_EQ(calls_, c.log);
        EXPECT_FALSE(item(c.combo)->property("list_open").toBool());
    }
    // The ratio picked in the second row has survived the later picks; zero-based index 3 reads as
    // 4:3.
    EXPECT_EQ(item("ratio_combo")->property("current_value").toString(), QStringLiteral("4:3"));
}

// Guards against a feedback loop: a value coming from the controller must not be reported back to
// it as a user's edit.
TEST_F(ManualReferencePage, ControllerWritesMoveTheDropDownsAndInputsSilently) {
    set("reference_ratio_index", 5);
    set("reference_orientation_index", 3);
    set("sizing_strategy_index", 1);
    set("reference_width_text", std::string("3440"));
    set("reference_diagonal_text", std::string("34"));
    EXPECT_EQ(item("ratio_combo")->property("current_value").toString(), QStringLiteral("32:9"));
    EXPECT_EQ(item("orientation_combo")->property("current_value").toString(),
              QStringLiteral("Portrait (counter-clockwise)"));
    EXPECT_EQ(item("sizing_strategy_combo")->property("current_value").toString(), QStringLiteral("Rounded"));
    EXPECT_EQ(input("width_field")->property("text").toString(), QStringLiteral("3440"));
    EXPECT_EQ(input("diagonal_input")->property("text").toString(), QStringLiteral("34"));
    // Events are run before the log is checked, so a callback that was merely delayed would be
    // caught too.
    testing::process_events(10);
    EXPECT_EQ(calls_, std::vector<std::string>{});
    // Index 0 of the ratio list is 16:9: there is no "Native" entry.
    set("reference_ratio_index", 0);
    EXPECT_EQ(item("ratio_combo")->property("current_value").toString(), QStringLiteral("16:9"));
    // Six entries make 5 the last valid index, the 32:9 chosen above.
    EXPECT_EQ(item("ratio_combo")->property("count").toInt(), 6);
}

// Each keystroke gives a pair of entries, the write and then the edit, so the controller never
// handles an edit while the root still holds the old text.
TEST_F(ManualReferencePage, TypingAndTabReachTheControllerWithTheNewText) {
    input("width_field")->forceActiveFocus();
    type("19");
    EXPECT_EQ(calls_, (std::vector<std::string>{"reference_width_text=1", "manual_reference_edited",
                                             "reference_width_text=19", "manual_reference_edited"}));
    // The controller offers 1920; Tab takes it with one edit.
    set("reference_width_suggestion", std::string("1920"));
    set("reference_width_suggestion_tail", std::string("20"));
    calls_.clear();
    // The field still holds "19" and the keyboard; the tail "20" completes it to 1920. Tab must
    // write the whole number at once, not one digit at a time.
    QTest::keyClick(&w(), Qt::Key_Tab);
    EXPECT_EQ(calls_, (std::vector<std::string>{"reference_width_text=1920", "manual_reference_edited"}));

    calls_.clear();
    input("diagonal_input")->forceActiveFocus();
    type("27.5");
    testing::process_events(10);
    // Unfinished text such as "27." is passed on as typed: the page neither holds it back nor
    // tidies it, so the controller has to cope with partial numbers.
    EXPECT_EQ(calls_, (std::vector<std::string>{"reference_diagonal_text=2", "manual_reference_edited",
                                             "reference_diagonal_text=27", "manual_reference_edited",
                                             "reference_diagonal_text=27.", "manual_reference_edited",
                                             "reference_diagonal_text=27.5", "manual_reference_edited"}));
    // A controller write after typing still shows.
    set("reference_diagonal_text", std::string("32"));
    EXPECT_EQ(input("diagonal_input")->property("text").toString(), QStringLiteral("32"));
}

// Escape has to work wherever the keyboard is, including inside a text input or on a closed
// drop-down. The callback only reports the wish to close; the page stays up here, which lets the
// rows share it.
TEST_F(ManualReferencePage, EscapeAndTheBackHeaderClose) {
    struct KeyCase {
        const char* focus;  // where the keyboard is
        Qt::Key key;
        std::vector<std::string> log;
    };
    // F5 and A are the counter-examples: with focus on the page itself, keys other than Escape
    // must log nothing.
    const std::vector<KeyCase> cases = {
        {"page_key_scope", Qt::Key_Escape, {"close_manual_reference_page"}},
        {"width_field", Qt::Key_Escape, {"close_manual_reference_page"}},
        {"diagonal_input", Qt::Key_Escape, {"close_manual_reference_page"}},
        {"sizing_strategy_combo", Qt::Key_Escape, {"close_manual_reference_page"}},
        {"page_key_scope", Qt::Key_F5, {}},
        {"page_key_scope", Qt::Key_A, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " " + QMetaEnum::fromType<Qt::Key>().valueToKey(c.key));
        QQuickItem* target = item(c.focus);
        // For a field, the keyboard belongs on the text input inside it; an item without one takes
        // the focus itself. The page scope is excluded by name so that the focus rests on the
        // scope and not on some input found within it.
        if (QQuickItem* inner = input(c.focus); inner && std::string(c.focus) != "page_key_scope") target = inner;
        target->forceActiveFocus();
        calls_.clear();
        QTest::keyClick(&w(), c.key);
        EXPECT_EQ(calls_, c.log);
    }
    // An open list takes Escape for itself.
    pick("ratio_combo", 1);
    // The pick above has closed the list, so it is focused and opened again to have Escape meet an
    // open one. The log is cleared after that, leaving out the entries of the pick.
    item("ratio_combo")->forceActiveFocus();
    QTest::keyClick(&w(), Qt::Key_Return);
    calls_.clear();
    QTest::keyClick(&w(), Qt::Key_Escape);
    EXPECT_EQ(calls_, std::vector<std::string>{});
    EXPECT_FALSE(item("ratio_combo")->property("list_open").toBool());

    click("back_header");
    EXPECT_EQ(calls_, std::vector<std::string>{"close_manual_reference_page"});
    // The page takes the keyboard when it opens, so Escape works at once.
    set("show_manual_reference_page", false);
    set("show_manual_reference_page", true);
    testing::process_events();
    calls_.clear();
    // Nothing is focused by hand after the reopening, so this key arrives only if the page took
    // the keyboard itself.
    QTest::keyClick(&w(), Qt::Key_Escape);
    EXPECT_EQ(calls_, std::vector<std::string>{"close_manual_reference_page"});
}

TEST_F(ManualReferencePage, APressOnTheFreeAreaTakesTheKeyboardFromAnInput) {
    show();
    click(input("diagonal_input"));
    ASSERT_TRUE(input("diagonal_input")->hasActiveFocus());
    click("page_title");
    EXPECT_TRUE(item("page_key_scope")->hasActiveFocus());
    EXPECT_FALSE(input("diagonal_input")->hasActiveFocus());
    calls_.clear();
    // The digit is a second proof that the focus left: had the input kept the keyboard, a text
    // write and an edit would be in the log.
    type("5");
    EXPECT_EQ(calls_, std::vector<std::string>{});
}

// The numbers hang together, so a change to one spacing moves several rows. The card's 200 is 12 +
// 20 + three rows of 4 + 48 + 12, and a 316 row holds two fields of 154 with 8 between them. The
// viewport is 12 smaller than its scroll view in both directions.
TEST_F(ManualReferencePage, ElementsLieWhereTheLayoutPutsThem) {
    const std::vector<std::pair<const char*, QRectF>> table = {
        {"page_key_scope", {0, 0, 384, 544}},
        {"page_background", {0, 0, 384, 544}},
        {"header_row", {16, 16, 352, 48}},
        {"back_header", {16, 16, 80, 48}},
        {"page_title", {104, 16, 264, 48}},
        {"content_scroll_view", {16, 72, 352, 328}},
        {"content_viewport", {16, 72, 340, 316}},
        {"content_column", {16, 72, 340, 316}},
        {"reference_card", {16, 72, 340, 200}},
        {"reference_card_title", {28, 84, 316, 20}},
        {"size_row", {28, 108, 316, 48}},
        {"width_field", {28, 108, 154, 48}},
        {"height_field", {190, 108, 154, 48}},
        {"diagonal_row", {28, 160, 316, 48}},
        {"diagonal_input", {28, 160, 154, 48}},
        {"ratio_combo", {190, 160, 154, 48}},
        {"choice_row", {28, 212, 316, 48}},
        {"orientation_combo", {28, 212, 154, 48}},
        {"sizing_strategy_combo", {190, 212, 154, 48}},
        {"summary_box", {16, 408, 352, 64}},
        {"save_button", {16, 480, 352, 48}},
    };
    for (const auto& [name, want] : table) EXPECT_EQ(box(name), want) << name;
    EXPECT_EQ(box("summary_title").left(), 28);
    EXPECT_EQ(box("summary_title").width(), 328);
    // Title and detail are centred as one block in the box.
    const double top_gap = box("summary_title").top() - 408;
    // 408 and 64 are the box's top and height with no error set. The 1.0 tolerance allows for text
    // heights that don't divide evenly.
    const double bottom_gap = 408 + 64 - box("summary_detail").bottom();
    EXPECT_NEAR(top_gap, bottom_gap, 1.0);
    EXPECT_NEAR(box("summary_detail").top() - box("summary_title").bottom(), 2, 0.5);
}

TEST_F(ManualReferencePage, TheCardScrollsInItsViewWhichStartsAtTheTopAndClipsNoList) {
    QQuickItem* viewport = item("content_viewport");
    EXPECT_EQ(viewport->property("contentY").toDouble(), 0);
    EXPECT_EQ(viewport->property("contentHeight").toDouble(), 316);  // the visible height, taller than the card
    set("reference_error", std::string("Check"));
    // The error box is 20 taller, so the view loses 20: 316 becomes 296. That is still more than
    // the card's 200, so there is nothing to scroll in the checks that follow.
    EXPECT_EQ(viewport->property("contentHeight").toDouble(), 296);
    // The card fits, so neither a wheel turn nor a drag moves it.
    const QPoint on_card(190, 150);
    // An angle delta of -240 is two ordinary wheel notches downwards, which would move the content
    // if it could scroll.
    QWheelEvent wheel(on_card, w().mapToGlobal(on_card), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w(), &wheel);
    // The press lands at y = 266, in the card's bottom padding: the last row ends at 260 and the
    // card at 272. The drag thus starts on the card and not on a drop-down.
    QTest::mousePress(&w(), Qt::LeftButton, {}, QPoint(190, 266));
    for (int y = 260; y > 100; y -= 20) QTest::mouseMove(&w(), QPoint(190, y));
    QTest::mouseRelease(&w(), Qt::LeftButton, {}, QPoint(190, 100));
    // Time for a flick or a bounce to show itself before the position is read.
    testing::process_events(50);
    EXPECT_EQ(viewport->property("contentY").toDouble(), 0);
    EXPECT_EQ(viewport->property("contentX").toDouble(), 0);

    // A list opened in the card is drawn whole, over the summary box.
    use_scheme(false);
    item("orientation_combo")->forceActiveFocus();
    QTest::keyClick(&w(), Qt::Key_Return);
    QQuickItem* panel = shown_item(QStringLiteral("drop_down_panel"));
    ASSERT_NE(panel, nullptr);
    const QRectF list = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    // Four entries of 48 and 8 more for the panel.
    EXPECT_EQ(list.height(), 4 * 48 + 8);
    EXPECT_GT(list.bottom(), box("content_viewport").bottom());
    EXPECT_EQ(list.width(), 316);  // as wide as the row, so the portrait entries read whole
    // Geometry alone would pass even if the panel were cut off at the viewport, so a pixel 8 above
    // its bottom edge must show the list's own colour.
    const QColor under = testing::pixel(testing::grab(w()), 300, static_cast<int>(list.bottom()) - 8);
    EXPECT_TRUE(testing::near(under, QColor(0xF8, 0xF3, 0xF9))) << under.name().toStdString();

    // Opened again, the page shows the root's current values, at the top.
    QTest::keyClick(&w(), Qt::Key_Escape);
    set("show_manual_reference_page", false);
    set("reference_height_text", std::string("1600"));
    set("show_manual_reference_page", true);
    testing::process_events();
    // The height was written while the page was closed, so this shows that reopening reads the
    // root again and doesn't keep the old text.
    EXPECT_EQ(input("height_field")->property("text").toString(), QStringLiteral("1600"));
    EXPECT_EQ(item("content_viewport")->property("contentY").toDouble(), 0);
}

// The list is compared in order, so it fixes the reading sequence as well as roles and names. An
// extra node, such as an entry of a closed list, fails it too.
TEST_F(ManualReferencePage, ScreenReaderReadsTwelveNodesAndTheirActionsWork) {
    set("reference_status_title", std::string("3840 × 2160"));
    const std::vector<ReaderNode> want = {
        {QAccessible::Button, "Back to quick access"},
        {QAccessible::StaticText, "Manual reference"},
        {QAccessible::StaticText, "Reference display"},
        {QAccessible::EditableText, "Reference display width in pixels"},
        {QAccessible::EditableText, "Reference display height in pixels"},
        {QAccessible::EditableText, "Reference display diagonal in inches"},
        {QAccessible::ComboBox, "Reference display physical aspect ratio"},
        {QAccessible::ComboBox, "Reference display orientation"},
        {QAccessible::ComboBox, "Virtual display sizing strategy"},
        {QAccessible::StaticText, "3840 × 2160"},
        {QAccessible::StaticText, "All values use pixels or millimetres"},
        {QAccessible::Button, "Save planned virtual display geometry"},
    };
    EXPECT_EQ(testing::nodes_inside(w(), item("manual_reference_page")), want);

    // The detail node reads what the box shows.
    set("reference_error", std::string("Enter a valid width"));
    EXPECT_EQ(testing::node_of(item("summary_detail"))->text(QAccessible::Name), QStringLiteral("Enter a valid width"));
    // A static text gives its words as the name only; a value as well could have them read twice.
    EXPECT_EQ(testing::node_of(item("page_title"))->text(QAccessible::Value), QString());

    // Set value on the diagonal: the root takes the text, one edit follows.
    calls_.clear();
    QAccessibleInterface* diagonal = testing::node_of(input("diagonal_input"));
    // Assistive tools replace the whole text in one step, so there is one write and one edit,
    // unlike the pair for each key when typing.
    diagonal->setText(QAccessible::Value, QStringLiteral("27"));
    testing::process_events(10);
    EXPECT_EQ(calls_, (std::vector<std::string>{"reference_diagonal_text=27", "manual_reference_edited"}));
    EXPECT_EQ(diagonal->text(QAccessible::Value), QStringLiteral("27"));
    set("reference_diagonal_text", std::string("24"));  // the input still follows the root
    EXPECT_EQ(diagonal->text(QAccessible::Value), QStringLiteral("24"));

    // Expand opens a list and picks nothing; the value is the entry's text.
    calls_.clear();
    QAccessibleInterface* ratio = testing::node_of(item("ratio_combo"));
    EXPECT_EQ(ratio->text(QAccessible::Value), QStringLiteral("16:9"));
    ratio->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(item("ratio_combo")->property("list_open").toBool());
    EXPECT_TRUE(ratio->state().expanded);
    // The empty log covers both steps: expanding chose no entry, and this Escape closed the list
    // without asking to close the page.
    QTest::keyClick(&w(), Qt::Key_Escape);
    EXPECT_EQ(calls_, std::vector<std::string>{});

    testing::node_of(item("back_header"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calls_, std::vector<std::string>{"close_manual_reference_page"});
}

// The three values are set away from their defaults first. Otherwise a page still reading the old
// root would look the same as one that had fallen back: 84 against 64, "Save reference" against
// "Save plan", enabled against disabled.
TEST_F(ManualReferencePage, WithoutItsWindowThePageShowsDefaultsAndDoesNothing) {
    set("reference_error", std::string("Enter a valid width"));
    set("active_group_stream_only", true);
    set("planned_geometry_ready", true);
    QQuickItem* page = item("manual_reference_page");
    // The null is wrapped as a QObject pointer so that the variant has a type the property
    // accepts. A failed write would leave the old root in place and make the checks below
    // meaningless, hence the ASSERT.
    ASSERT_TRUE(QQmlProperty::write(page, QStringLiteral("root"), QVariant::fromValue<QObject*>(nullptr)));
    EXPECT_EQ(text_of("summary_title"), "");
    EXPECT_EQ(text_of("summary_detail"), "");
    EXPECT_EQ(box("summary_box").height(), 64);
    EXPECT_EQ(text_of("save_button"), "Save plan");
    EXPECT_FALSE(item("save_button")->isEnabled());
    item("page_key_scope")->forceActiveFocus();
    QTest::keyClick(&w(), Qt::Key_Escape);
    click("back_header");
    // Escape and the back header both ran with no root to call. The log was never cleared in this
    // test, so it also shows that losing the root fired nothing.
    EXPECT_EQ(calls_, std::vector<std::string>{});
}

}  // namespace
}  // namespace orvo::ui::manual_reference_page_test

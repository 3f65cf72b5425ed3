// The diagnostics page in the real window: its texts and colours in both
// schemes, the notice line that takes its room from the records, the
// read-only records area in a monospaced font, the elided log path whose
// accessible label stays whole, the buttons and keys, and what a screen
// reader reads.
#include <QMetaEnum>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "ui/monospace_font.h"
#include "ui/page_test_support.h"

namespace orvo::ui::diagnostics_page_test {
namespace {

using testing::ReaderNode;

// Two records parted by an empty line. The first carries HTML-like tags and a line break of its
// own, so text read as markup, or with blank lines collapsed, would no longer equal this string.
const std::string kRecords =
    "[-1.2s] INFO · controller/start · 4242-3\nStarting mapping <b>2</b>\n\n[now] ERROR · mapping/device · 4242-3\n"
    "group 1 device: the virtual display did not appear";

// Each test starts with the page open on a short error, two records and a short log path. The
// notice is not set here, so a test that needs one sets diagnostics_action_error itself. calls_
// gathers the callbacks the page makes, by name and in order.
class DiagnosticsPage : public testing::PageTest {
protected:
    void SetUp() override {
        // The base set-up goes first, then the values, then the page, so the page comes up with
        // its texts already in place.
        PageTest::SetUp();
        set("last_error_text", std::string("Couldn’t start mapping: group 1 device: <i>timeout</i>"));
        set("diagnostics_records_text", kRecords);
        set("diagnostics_log_path", std::string("/home/streamer/.local/share/ORVO/logs/orvo.log"));
        open("show_diagnostics_page");
    }
    // Looked up on each call and not kept in a member, because a test may close the page and open
    // it again, which can leave an old pointer behind.
    QQuickItem* records() { return item("records_text"); }
};

// Both schemes are checked on one open page, so a colour read once at creation and not bound to
// the scheme fails in the second round. Texts are compared after the loop because the scheme has
// no part in them.
TEST_F(DiagnosticsPage, TextsAndColoursFollowTheRootAndTheScheme) {
    struct Look {
        bool dark;
        const char* background;
        const char* error_box;
        const char* error_text;
        const char* heading;
        const char* notice;
    };
    set("diagnostics_action_error", std::string("Couldn’t open the log folder: denied"));
    for (const Look& look : {Look{false, "#F8F3F9", "#FFDAD6", "#410002", "#1C1B1F", "#BA1A1A"},
                             Look{true, "#2A282D", "#93000A", "#FFDAD6", "#E6E1E5", "#FFB4AB"}}) {
        SCOPED_TRACE(look.dark ? "dark" : "light");
        use_scheme(look.dark);  // switched while the page is shown
        const QImage image = testing::grab(w());
        // The point (4, 300) lies in the 16-pixel margin left of the content, where nothing covers
        // the background.
        EXPECT_TRUE(testing::near(testing::pixel(image, 4, 300), QColor(look.background)));
        // The box spans x 16 to 368 and its text column ends at 28 + 328 = 356, so x = 360 falls
        // in the right padding and meets the fill, not a glyph. Drawn pixels are compared with
        // near, while the colour properties below must match exactly.
        EXPECT_TRUE(testing::near(testing::pixel(image, 360, 116), QColor(look.error_box)));
        EXPECT_EQ(colour_of("last_error_label"), QColor(look.error_text));
        EXPECT_EQ(colour_of("last_error_message"), QColor(look.error_text));
        EXPECT_EQ(colour_of("page_title"), QColor(look.heading));
        EXPECT_EQ(colour_of("recent_activity_label"), QColor(look.heading));
        EXPECT_EQ(colour_of("log_path_text"), QColor(look.heading));  // the body colour, the same value
        EXPECT_EQ(colour_of("notice_line"), QColor(look.notice));
    }
    EXPECT_EQ(text_of("page_title"), "Diagnostics");
    EXPECT_EQ(text_of("last_error_label"), "Last error");
    EXPECT_EQ(text_of("recent_activity_label"), "Recent activity");
    EXPECT_EQ(text_of("last_error_message"), "Couldn’t start mapping: group 1 device: <i>timeout</i>");
    EXPECT_EQ(text_of("records_text"), kRecords);
    EXPECT_EQ(text_of("log_path_text"), "/home/streamer/.local/share/ORVO/logs/orvo.log");
    // An error reported while the page is open shows at once.
    set("last_error_text", std::string("Output 2 Sunshine: port in use"));
    EXPECT_EQ(text_of("last_error_message"), "Output 2 Sunshine: port in use");
}

TEST_F(DiagnosticsPage, RecordsErrorsAndPathsArePlainText) {
    // Walks the whole page and not a list of names, so a text element added later is held to the
    // same rule.
    for (QQuickItem* i : testing::all_items(item("diagnostics_page"))) {
        // Matched by class name, which also takes in types derived from these two. It spares the
        // test Qt Quick's private headers.
        if (i->inherits("QQuickText") || i->inherits("QQuickTextEdit")) {
            // 0 is PlainText. A Text element left at its default, AutoText, would guess from the
            // content and could render the tags of an error message as formatting.
            EXPECT_EQ(i->property("textFormat").toInt(), 0) << i->objectName().toStdString();
        }
    }
    // Markup in a record is drawn as typed: the area holds the characters.
    EXPECT_EQ(records()->property("length").toInt(), static_cast<int>(QString::fromStdString(kRecords).size()));
}

TEST_F(DiagnosticsPage, ALongErrorCanBeReadToItsEndInsideTheBox) {
    // A refused save names its file first, by a path longer than a line,
    // and says why last.
    const std::string refused = "Couldn\u2019t save mapping groups: could not write temporary configuration "
                                "/home/streamer/.local/share/ORVO/.config-v2.json.4242.1.tmp: No space left on device";
    set("last_error_text", refused);
    // The box keeps this size whatever the message. Its inner width is 352 - 2 × 12 = 328, and the
    // view ends 12 above the box's bottom edge, at 148.
    EXPECT_EQ(box("last_error_box"), QRectF(16, 72, 352, 88));
    const QRectF view = box("last_error_view");
    EXPECT_EQ(view.width(), 328);
    EXPECT_EQ(view.bottom(), 72 + 88 - 12);
    QQuickItem* message = item("last_error_message");
    QQuickItem* scroller = item("last_error_view");
    EXPECT_EQ(text_of("last_error_message"), refused);
    // No line runs out of the box sideways: the path breaks inside itself;
    // and all of it is in sight, without scrolling.
    EXPECT_LE(message->property("contentWidth").toDouble(), 328);
    // At least three lines proves that the long path wrapped. The height check that follows then
    // shows that the wrapped text still fits without the bar.
    EXPECT_GE(message->property("lineCount").toInt(), 3);
    EXPECT_LE(message->property("contentHeight").toDouble(), view.height());
    EXPECT_FALSE(item("last_error_scroll_bar")->isVisible());

    // Two files' reasons are more than the box holds: they scroll, with a
    // bar beside them, to the last line.
    const std::string both =
        "C:\\Users\\Streamer\\AppData\\Local\\ORVO\\config-v2.json is invalid and was left unchanged: expected "
        "a value at line 3 column 1\nC:\\Users\\Streamer\\AppData\\Local\\ORVO\\display-overrides-v1.json is "
        "invalid and was left unchanged: unexpected end of input at line 1 column 28";
    set("last_error_text", both);
    EXPECT_LE(message->property("contentWidth").toDouble(), 328);
    const double room = scroller->height();
    const double whole = message->property("contentHeight").toDouble();
    // Stops the test here if the text happens to fit, since the bar and scrolling checks below
    // would then prove nothing.
    ASSERT_GT(whole, room);
    EXPECT_GE(scroller->property("contentHeight").toDouble(), whole);
    EXPECT_TRUE(item("last_error_scroll_bar")->isVisible());
    EXPECT_LE(box("last_error_scroll_bar").right(), 16 + 352);
    // The furthest scroll position is the content's height less the visible height. A
    // contentHeight shorter than the message would leave the last line out of reach even here.
    ASSERT_TRUE(scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - room));
    // Scrolling has moved the message up in the scene, so its top plus its full text height is
    // where the last line now ends. That must be no lower than the view's bottom edge.
    EXPECT_LE(box("last_error_message").top() + whole, view.bottom());

    // A short error shows no bar.
    set("last_error_text", std::string("Output 2 Sunshine: port in use"));
    EXPECT_FALSE(item("last_error_scroll_bar")->isVisible());
    // With no error the box still shows its label over an empty message.
    set("last_error_text", std::string());
    EXPECT_EQ(box("last_error_box").height(), 88);
    EXPECT_EQ(text_of("last_error_label"), "Last error");
}

// The notice and the records share a fixed stretch above the button. Without a notice the records
// end at 200 + 264 = 464, and the empty line sits at 472 with no height. With one they end at 446,
// the line fills 454 to 472, and the button stays at 480. The gaps of 8 are the same in both
// states.
TEST_F(DiagnosticsPage, ANoticeTakesItsLineFromTheRecordsAlone) {
    struct NoticeCase {
        const char* notice;
        bool shown;
        double records_height;
    };
    // A single space counts as a notice: only an empty string hides the line. The last case goes
    // back to empty to show that the records regain their 18 pixels.
    for (const NoticeCase& c : {NoticeCase{"", false, 264}, NoticeCase{"Couldn’t open the log folder: denied", true, 246},
                                NoticeCase{" ", true, 246}, NoticeCase{"", false, 264}}) {
        SCOPED_TRACE(std::string("notice \"") + c.notice + "\"");
        set("diagnostics_action_error", std::string(c.notice));
        EXPECT_EQ(item("notice_line")->isVisible(), c.shown);
        EXPECT_EQ(box("records_area"), QRectF(16, 200, 352, c.records_height));
        EXPECT_EQ(box("notice_line"), QRectF(16, c.shown ? 454 : 472, 352, c.shown ? 18 : 0));
        EXPECT_EQ(box("open_log_folder_button"), QRectF(16, 480, 352, 48));
        EXPECT_EQ(box("recent_activity_row"), QRectF(16, 168, 352, 24));
    }
}

TEST_F(DiagnosticsPage, ElementsLieWhereTheLayoutPutsThem) {
    // Scene rectangles with no notice set. Content keeps 16 from the page's edges, so the button
    // ends at 480 + 48 = 528 of 544. Most blocks are 8 apart, for example 72 + 88 + 8 = 168 for
    // the activity row. The records and the button are 16 apart, with the collapsed notice line
    // between them.
    const std::vector<std::pair<const char*, QRectF>> table = {
        {"page_key_scope", {0, 0, 384, 544}},
        {"page_background", {0, 0, 384, 544}},
        {"header_row", {16, 16, 352, 48}},
        {"back_header", {16, 16, 80, 48}},
        {"page_title", {104, 16, 264, 48}},
        {"last_error_box", {16, 72, 352, 88}},
        {"recent_activity_row", {16, 168, 352, 24}},
        {"recent_activity_label", {16, 168, 168, 24}},
        {"log_path_text", {192, 168, 176, 24}},
        {"records_area", {16, 200, 352, 264}},
        {"open_log_folder_button", {16, 480, 352, 48}},
    };
    for (const auto& [name, want] : table) EXPECT_EQ(box(name), want) << name;
    // The label starts 12 inside the box, at (28, 84). The view begins 4 below the label's
    // measured height, so the test fixes the spacing without fixing the font's line height.
    const QRectF label = box("last_error_label"), message = box("last_error_message"),
                 view = box("last_error_view");
    EXPECT_EQ(label.topLeft(), QPointF(28, 84));
    EXPECT_EQ(label.width(), 328);
    EXPECT_EQ(message.topLeft(), view.topLeft());
    EXPECT_EQ(message.width(), 328);
    EXPECT_EQ(view.left(), 28);
    EXPECT_EQ(view.top(), label.bottom() + 4);
    EXPECT_EQ(view.bottom(), 72 + 88 - 12);  // the message has the rest of the 60
}

// The controller sets the records before it shows the page. A full line,
// here one broken inside a display's long id, then still starts at the
// area's padding and ends inside it, not cut off at the right.
TEST_F(DiagnosticsPage, RecordsSetBeforeThePageOpensShowEveryCharacter) {
    const std::string id = "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
    set("show_diagnostics_page", false);
    set("diagnostics_records_text", "[now] INFO · controller/plan · 4242-3\ngroup 1 route=mirror target=" + id);
    open("show_diagnostics_page");
    QQuickItem* text = records();
    const QRectF area = item("records_view")->mapRectToScene(QRectF(0, 0, item("records_view")->width(), item("records_view")->height()));
    // Gives the cursor rectangle before a character, in scene coordinates. Mapping through the
    // text item brings in any offset it has inside the view, which item coordinates alone would
    // hide.
    const auto scene_rect = [&](int position) {
        QRectF r;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, position));
        return text->mapRectToScene(r);
    };
    EXPECT_EQ(scene_rect(0).left(), area.left() + 11);
    // Every character of the wrapped id, the last of each line included,
    // lies inside the padding.
    const QString all = text->property("text").toString();
    // A cursor rectangle says where a character starts but not how wide it is. The step between
    // the first two characters stands in for every width, which holds only while the records are
    // drawn in a monospaced font.
    const qreal advance = scene_rect(1).left() - scene_rect(0).left();
    // The first backslash is where the id starts, and the id is the last thing in the text, so the
    // loop covers exactly the part that has to break inside a word.
    for (int k = all.indexOf('\\'); k < all.size(); ++k) {
        const QRectF at = scene_rect(k);
        EXPECT_GE(at.left(), area.left() + 11) << k;
        // The right padding is 15 and the left 11. The half pixel allows for fractional character
        // widths.
        EXPECT_LE(at.left() + advance, area.right() - 15 + 0.5) << k;
    }
}

TEST_F(DiagnosticsPage, RecordsAreSelectableAndCopyableButNotEditable) {
    records()->forceActiveFocus();
    // The area has the focus, so these keys reach it and would change the text if it were
    // editable.
    type("abc");
    QTest::keyClick(&w(), Qt::Key_Backspace);
    QTest::keyClick(&w(), Qt::Key_Delete);
    EXPECT_EQ(text_of("records_text"), kRecords);
    QTest::keyClick(&w(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&w(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kRecords);
    EXPECT_EQ(calls_, std::vector<std::string>{});  // nothing went to the controller

    // A press and a drag select with the pointer.
    records()->setProperty("cursorPosition", 0);
    // Setting the cursor has dropped the selection made by Ctrl+A, so any text selected after the
    // release comes from the drag.
    const QPoint from = records()->mapToScene(QPointF(14, 12)).toPoint();
    QTest::mousePress(&w(), Qt::LeftButton, {}, from);
    QTest::mouseMove(&w(), from + QPoint(120, 0));
    QTest::mouseRelease(&w(), Qt::LeftButton, {}, from + QPoint(120, 0));
    EXPECT_FALSE(records()->property("selectedText").toString().isEmpty());

    EXPECT_TRUE(records()->isEnabled());
    EXPECT_EQ(records()->property("wrapMode").toInt(), 4);  // wrap, at word boundaries where it can
}

TEST_F(DiagnosticsPage, RecordsUseCascadiaMonoOrAMonospacedStandIn) {
    const QFont font = records()->property("font").value<QFont>();
    // A QFont keeps the family that was asked for, installed or not. Which face is really used is
    // told by QFontInfo, further down.
    EXPECT_EQ(font.family(), QStringLiteral("Cascadia Mono"));
    EXPECT_EQ(font.pixelSize(), 12);
    // Wherever the system has a monospaced family the records use one.
    QStringList monospaced;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) monospaced.push_back(family);
    }
    // A system with no monospaced family has nothing to offer, so the check is left out there
    // instead of failing.
    if (!monospaced.isEmpty()) {
        EXPECT_TRUE(QFontInfo(font).fixedPitch())
            << QFontInfo(font).family().toStdString() << " among " << monospaced.join(", ").toStdString();
    }
    // Everything else stays in Roboto.
    EXPECT_EQ(QFontInfo(item("last_error_message")->property("font").value<QFont>()).family(), QStringLiteral("Roboto"));
}

// An empty result means no substitution, either because Cascadia Mono is installed, in any letter
// case, or because no monospaced family is. Otherwise Consolas comes first, then the system's
// fixed font if it really is monospaced, then an installed family that is.
TEST(RecordsFont, StandInForCascadiaMono) {
    // A fixed answer in place of the font database, so the outcome does not depend on the fonts of
    // the machine running the test.
    const auto fixed = [](const QString& family) {
        return family == QStringLiteral("Consolas") || family == QStringLiteral("Courier New") ||
               family == QStringLiteral("DejaVu Sans Mono");
    };
    struct Case {
        const char* what;
        QStringList installed;
        const char* system_fixed;
        const char* stand_in;
    };
    const std::vector<Case> cases = {
        {"installed", {"Segoe UI", "Cascadia Mono", "Consolas"}, "Courier New", ""},
        {"installed, other case", {"cascadia mono"}, "Courier New", ""},
        {"Consolas first", {"Segoe UI", "Courier New", "Consolas"}, "Courier New", "Consolas"},
        {"the system's fixed font", {"Roboto", "DejaVu Sans Mono"}, "DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"a system font that is not monospaced", {"Roboto", "DejaVu Sans", "DejaVu Sans Mono"}, "DejaVu Sans",
         "DejaVu Sans Mono"},
        {"none at all", {"Roboto"}, "Roboto", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(records_font_stand_in(c.installed, fixed, QString::fromLatin1(c.system_fixed)),
                  QString::fromLatin1(c.stand_in))
            << c.what;
    }
}

TEST_F(DiagnosticsPage, ALongPathIsElidedWhileItsLabelStaysWhole) {
    const std::string path =
        "C:\\Users\\A streamer with a long name\\AppData\\Local\\ORVO\\logs\\orvo.log";
    set("diagnostics_log_path", path);
    QQuickItem* text = item("log_path_text");
    // The drawn text is cut at 176 pixels, but the accessible name is made from the full path, so
    // a screen reader loses nothing.
    EXPECT_TRUE(text->property("truncated").toBool());
    EXPECT_EQ(text->width(), 176);
    EXPECT_EQ(testing::node_of(text)->text(QAccessible::Name).toStdString(), "Log file " + path);
    set("diagnostics_log_path", std::string("Log path unavailable: LOCALAPPDATA is unavailable"));
    // The same property also carries the reason when there is no path. The prefix is put before
    // whatever it holds, even an empty string.
    EXPECT_EQ(testing::node_of(text)->text(QAccessible::Name).toStdString(),
              "Log file Log path unavailable: LOCALAPPDATA is unavailable");
    set("diagnostics_log_path", std::string());
    EXPECT_EQ(testing::node_of(text)->text(QAccessible::Name), QStringLiteral("Log file "));
}

TEST_F(DiagnosticsPage, ButtonsAndKeysReachTheController) {
    click("open_log_folder_button");
    // The accessible press is a second way in, apart from the mouse. Each must make one callback,
    // so the log holds the name twice.
    testing::node_of(item("open_log_folder_button"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calls_, (std::vector<std::string>{"open_log_folder", "open_log_folder"}));
    EXPECT_NE(item("diagnostics_page"), nullptr);  // opening the folder never closes the page

    struct KeyCase {
        const char* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> log;
    };
    // Escape closes from the page and from inside the focused records area, with or without
    // modifiers. F5 and Q stand for keys the page has no use for.
    const std::vector<KeyCase> cases = {
        {"page_key_scope", Qt::Key_Escape, Qt::NoModifier, {"close_diagnostics_page"}},
        {"page_key_scope", Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier, {"close_diagnostics_page"}},
        {"records_text", Qt::Key_Escape, Qt::NoModifier, {"close_diagnostics_page"}},
        {"page_key_scope", Qt::Key_F5, Qt::NoModifier, {}},
        {"page_key_scope", Qt::Key_Q, Qt::NoModifier, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " " + QMetaEnum::fromType<Qt::Key>().valueToKey(c.key));
        item(c.focus)->forceActiveFocus();
        calls_.clear();
        QTest::keyClick(&w(), c.key, c.modifiers);
        EXPECT_EQ(calls_, c.log);
    }
    calls_.clear();
    // The page is still there after three Escapes, because the callback only asks for the close.
    // It stays until show_diagnostics_page is cleared.
    click("back_header");
    testing::node_of(item("back_header"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calls_, (std::vector<std::string>{"close_diagnostics_page", "close_diagnostics_page"}));
}

TEST_F(DiagnosticsPage, ScreenReaderReadsNineNodes) {
    set("diagnostics_action_error", std::string("Couldn’t open the log folder: denied"));
    // Order counts as well as content, since this is the sequence a reader steps through.
    // Decorative items such as the background must not appear in it.
    const std::vector<ReaderNode> want = {
        {QAccessible::Button, "Back to quick access"},
        {QAccessible::StaticText, "Diagnostics"},
        {QAccessible::StaticText, "Last error"},
        {QAccessible::StaticText, "Couldn’t start mapping: group 1 device: <i>timeout</i>"},
        {QAccessible::StaticText, "Recent activity"},
        {QAccessible::StaticText, "Log file /home/streamer/.local/share/ORVO/logs/orvo.log"},
        {QAccessible::EditableText, "Recent diagnostic records. Text can be selected and copied."},
        {QAccessible::StaticText, "Couldn’t open the log folder: denied"},
        {QAccessible::Button, "Open the ORVO diagnostic log folder"},
    };
    EXPECT_EQ(testing::nodes_inside(w(), item("diagnostics_page")), want);
    QAccessibleInterface* area = testing::node_of(records());
    // Read-only and disabled are separate states. A disabled area would be presented as
    // unavailable, although its text can be read and copied.
    EXPECT_TRUE(area->state().readOnly);
    EXPECT_FALSE(area->state().disabled);
    EXPECT_EQ(area->text(QAccessible::Value).toStdString(), kRecords);
    EXPECT_EQ(area->text(QAccessible::Description), QString());
    // Without a notice its line is not read.
    set("diagnostics_action_error", std::string());
    EXPECT_EQ(testing::nodes_inside(w(), item("diagnostics_page")).size(), want.size() - 1);
}

TEST_F(DiagnosticsPage, WithoutItsWindowThePageShowsNothingAndDoesNothing) {
    set("diagnostics_action_error", std::string("Couldn’t open the log folder: denied"));
    // Overwrites the page's link to the root window with null while the page stays on screen. If
    // the write failed, the page would still show its old values, so the test stops here.
    ASSERT_TRUE(QQmlProperty::write(item("diagnostics_page"), QStringLiteral("root"),
                                    QVariant::fromValue<QObject*>(nullptr)));
    EXPECT_EQ(text_of("last_error_message"), "");
    EXPECT_EQ(text_of("records_text"), "");
    EXPECT_EQ(text_of("log_path_text"), "");
    EXPECT_FALSE(item("notice_line")->isVisible());
    // A notice was set before the link was cut. With no root it counts as empty, and the records
    // take back the full 264.
    EXPECT_EQ(box("records_area").height(), 264);
    EXPECT_EQ(testing::node_of(item("log_path_text"))->text(QAccessible::Name), QStringLiteral("Log file "));
    // The buttons and Escape still get their input but have no window to call, so they must do
    // nothing and leave calls_ empty.
    click("open_log_folder_button");
    click("back_header");
    item("page_key_scope")->forceActiveFocus();
    QTest::keyClick(&w(), Qt::Key_Escape);
    EXPECT_EQ(calls_, std::vector<std::string>{});
}

}  // namespace
}  // namespace orvo::ui::diagnostics_page_test

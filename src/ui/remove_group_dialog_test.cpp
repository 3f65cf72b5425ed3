// The remove-group dialog over the page beneath, in the real window: the
// ways to confirm and to cancel (pointer, keyboard, screen reader), a modal
// hold on the keyboard and the pointer so nothing reaches the page beneath,
// its place and colours, and its buttons' normal and destructive looks with
// hover and press feedback.
#include <cmath>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "ui/page_test_support.h"

namespace orvo::ui::remove_group_dialog_test {
namespace {

using testing::ReaderNode;

// Sits on top of the page beneath and counts everything that reaches it: a
// pointer area, a hover handler and a focused item that takes every key
// (as a focused drop-down takes the arrows).
const char* const kProbe = R"(
import QtQuick
Item {
    anchors.fill: parent
    z: 100
    property int presses: 0
    property int wheels: 0
    property int hovers: 0
    property var keys: []
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onPressed: parent.presses++
        onWheel: parent.wheels++
        onPositionChanged: parent.hovers++
        onContainsMouseChanged: if (containsMouse) parent.hovers++
    }
    property int handler_hovers: 0
    HoverHandler { onPointChanged: parent.handler_hovers++ }
    Item {
        objectName: "probe_focus"
        width: 10; height: 10
        Keys.onPressed: (event) => { parent.keys = parent.keys.concat([event.key]); event.accepted = true }
    }
}
)";

// Opens the dialog by setting the pending group's id, as the pages do through the same property,
// and reads the outcome from calls_, the list of callbacks and property changes the dialog made.
// The tests compare the whole list, so a second or an unexpected call fails them too.
class RemoveGroupDialog : public testing::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        (void)testing::grab(w());
    }
    // The probe on the page that shows beneath the dialog.
    QObject* add_probe() {
        // The slot's "item" property holds the page loaded into it; the probe has to go inside
        // that page, not beside it.
        QQuickItem* slot = item("slot_display_mapping_page");
        auto* page = qvariant_cast<QQuickItem*>(slot->property("item"));
        EXPECT_NE(page, nullptr);
        QQmlComponent component(&window_->engine());
        component.setData(kProbe, QUrl(QStringLiteral("qrc:/ui_tests/Probe.qml")));
        auto* probe = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(probe, nullptr) << component.errorString().toStdString();
        // The parent item puts the probe into the scene, and the QObject parent owns it: create()
        // returns an object without an owner, and the local component does not keep it.
        probe->setParentItem(page);
        probe->setParent(page);
        return probe;
    }
    void open_dialog(int index) {
        set("pending_remove_group_id", index);
        testing::process_events();
        // The tests open the dialog several times over, and without this the calls of the round
        // before would still be in the list.
        calls_.clear();
    }
    // Closed means that no item of this name is found in the window.
    bool dialog_shown() { return testing::find_item(w(), QStringLiteral("remove_group_dialog")) != nullptr; }
    // Both buttons have a "touch_area", so the search starts inside the named button.
    QQuickItem* touch(const char* button) { return testing::find_item(item(button), QStringLiteral("touch_area")); }
    // Goes through the accessibility interface alone, with no pointer or key event, as a screen
    // reader would.
    void press_by_screen_reader(const char* button) {
        testing::node_of(touch(button))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
};

using Way = std::function<void()>;

// The callback has to come before the reset: the other way round it would carry -1 instead of the
// group's id. The key sequences also fix the order of focus. No button has it at first, Tab goes
// to Cancel and then to Remove, and Shift+Tab goes straight to Remove, the last one.
TEST_F(RemoveGroupDialog, EveryWayToConfirmRemovesThePendingGroupOnceThenCloses) {
    const std::vector<std::pair<const char*, Way>> ways = {
        {"click", [this] { click("remove_button"); }},
        {"Tab twice, Return",
         [this] {
             QTest::keyClick(&w(), Qt::Key_Tab);
             QTest::keyClick(&w(), Qt::Key_Tab);
             QTest::keyClick(&w(), Qt::Key_Return);
         }},
        {"Shift+Tab, Space",
         [this] {
             QTest::keyClick(&w(), Qt::Key_Backtab, Qt::ShiftModifier);
             QTest::keyClick(&w(), Qt::Key_Space);
         }},
        {"screen reader", [this] { press_by_screen_reader("remove_button"); }},
    };
    for (const auto& [what, way] : ways) {
        SCOPED_TRACE(what);
        open_dialog(2);
        way();
        EXPECT_EQ(calls_, (std::vector<std::string>{"confirm_remove_group 2", "pending_remove_group_id=-1"}));
        EXPECT_EQ(w().property("pending_remove_group_id").toInt(), -1);
        // The dialog goes away on a turn of the event loop, so the events are run before looking
        // for it.
        testing::process_events();
        EXPECT_FALSE(dialog_shown());
    }
    // A new id while the dialog shows is the one removed.
    open_dialog(0);
    set("pending_remove_group_id", 1);
    click("remove_button");
    // Opened for group 0 and changed to 1, the dialog must confirm 1, so the id is read at the
    // click and not kept from the opening.
    EXPECT_EQ(calls_, (std::vector<std::string>{"confirm_remove_group 1", "pending_remove_group_id=-1"}));
}

// Cancelling only resets the id; a confirm_remove_group in the list would fail the comparison. The
// card covers x 32 to 352 and y 180 to 364, so (192, 100) lies above it and (20, 530) below it,
// both on the dismiss area.
TEST_F(RemoveGroupDialog, EveryWayToCancelKeepsTheGroup) {
    const std::vector<std::pair<const char*, Way>> ways = {
        {"Cancel clicked", [this] { click("cancel_button"); }},
        {"click above the card", [this] { click_at(QPoint(192, 100)); }},
        {"click below the card", [this] { click_at(QPoint(20, 530)); }},
        {"Escape right after opening", [this] { QTest::keyClick(&w(), Qt::Key_Escape); }},
        {"Escape on a button",
         [this] {
             // Two Tabs put the focus on Remove, so this shows that Escape cancels even from the
             // button that confirms.
             QTest::keyClick(&w(), Qt::Key_Tab);
             QTest::keyClick(&w(), Qt::Key_Tab);
             QTest::keyClick(&w(), Qt::Key_Escape);
         }},
        {"Tab, Return on Cancel",
         [this] {
             QTest::keyClick(&w(), Qt::Key_Tab);
             QTest::keyClick(&w(), Qt::Key_Return);
         }},
        {"screen reader", [this] { press_by_screen_reader("cancel_button"); }},
    };
    for (const auto& [what, way] : ways) {
        SCOPED_TRACE(what);
        open_dialog(1);
        way();
        EXPECT_EQ(calls_, std::vector<std::string>{"pending_remove_group_id=-1"});
        testing::process_events();
        EXPECT_FALSE(dialog_shown());
    }
    // A click on the card beside the buttons does nothing at all.
    open_dialog(1);
    // (60, 340) is in the empty space left of Cancel, which starts at x 132, and (192, 210) is on
    // the title. Neither may count as a click outside the card.
    click_at(QPoint(60, 340));
    click_at(QPoint(192, 210));
    EXPECT_EQ(calls_, std::vector<std::string>{});
    EXPECT_TRUE(dialog_shown());
}

TEST_F(RemoveGroupDialog, NothingReachesThePageBeneathWhileItShows) {
    // The page owns the probe, so the pointer is a guarded one that turns null if the page takes
    // the probe with it.
    QPointer<QObject> probe = add_probe();
    QQuickItem* beneath = testing::find_item(w(), QStringLiteral("probe_focus"));
    beneath->forceActiveFocus();
    // Without a key that does arrive before the dialog opens, the empty list at the end would
    // prove nothing.
    QTest::keyClick(&w(), Qt::Key_Down);
    ASSERT_EQ(probe->property("keys").toList().size(), 1);  // the probe works
    probe->setProperty("keys", QVariantList{});
    open_dialog(1);
    // Only what comes after the dialog opened counts (the window hovers the
    // probe at the pointer's last place once when it is made).
    (void)testing::grab(w());
    for (const char* counter : {"presses", "wheels", "hovers", "handler_hovers"}) probe->setProperty(counter, 0);

    // The keyboard is the dialog's: arrows, letters and Tab go nowhere near
    // the page, and Escape does not hide the window.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_A, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Left}) {
        QTest::keyClick(&w(), key);
    }
    EXPECT_TRUE(item("remove_group_dialog")->hasActiveFocus());
    // Something beneath that takes the keyboard gives it straight back.
    beneath->forceActiveFocus();
    // No events are run in between, so the dialog has to take the focus back within the call that
    // lost it.
    EXPECT_TRUE(item("remove_group_dialog")->hasActiveFocus());
    // Sent after the focus was fought over; it would show up in the probe's keys if the page had
    // kept any of it.
    QTest::keyClick(&w(), Qt::Key_Down);

    // Pointer: hover, presses of every button, the wheel, on and off the card.
    for (QPoint at : {QPoint(10, 10), QPoint(100, 250), QPoint(192, 520), QPoint(300, 190)}) {
        QTest::mouseMove(&w(), at);
        // A second move a few pixels on, so that a handler which reports only changes of position
        // has one to report.
        QTest::mouseMove(&w(), at + QPoint(3, 3));
        // The left button is not pressed in this loop, since off the card it would cancel and
        // close the dialog.
        QTest::mousePress(&w(), Qt::RightButton, {}, at);
        QTest::mouseRelease(&w(), Qt::RightButton, {}, at);
        QTest::mousePress(&w(), Qt::MiddleButton, {}, at);
        QTest::mouseRelease(&w(), Qt::MiddleButton, {}, at);
        // Built by hand and sent straight to the window; an angle of -120 is one notch of a common
        // wheel, turned towards the user.
        QWheelEvent wheel(at, w().mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&w(), &wheel);
    }
    click_at(QPoint(100, 250));  // the card beside the text
    testing::process_events(20);
    EXPECT_EQ(probe->property("presses").toInt(), 0);
    EXPECT_EQ(probe->property("wheels").toInt(), 0);
    EXPECT_EQ(probe->property("hovers").toInt(), 0);
    EXPECT_EQ(probe->property("handler_hovers").toInt(), 0);
    EXPECT_EQ(probe->property("keys").toList(), QVariantList{});
    // Right and middle clicks outside the card must not cancel either, so nothing at all may have
    // been called.
    EXPECT_EQ(calls_, std::vector<std::string>{});
    EXPECT_TRUE(dialog_shown());

    // Closed, the page beneath has its keyboard back.
    QTest::keyClick(&w(), Qt::Key_Escape);
    testing::process_events();
    EXPECT_FALSE(dialog_shown());
    // The test does not focus the page again; closing the dialog has to give the focus back to the
    // item that had it.
    EXPECT_TRUE(beneath->hasActiveFocus());
    QTest::keyClick(&w(), Qt::Key_Down);
    // Exactly one key: the Escape that closed the dialog must not have gone on to the page, or
    // there would be two.
    EXPECT_EQ(probe->property("keys").toList().size(), 1);
}

// The card is centred: (384 - 320) / 2 = 32 and (544 - 184) / 2 = 180. Inside a margin of 20 the
// title ends at 228, the body runs from 236 to 288 and the buttons from 296 to 344, 20 above the
// card's end at 364. The row adds up as 72 + 8 + 96 + 8 + 96 = 280.
TEST_F(RemoveGroupDialog, CardSitsMidWindowOverAnUndimmedPage) {
    const QImage before = testing::grab(w());
    open_dialog(0);
    const std::vector<std::pair<const char*, QRectF>> table = {
        {"remove_group_dialog", {0, 0, 384, 544}},
        {"backdrop", {0, 0, 384, 544}},
        {"dismiss_area", {0, 0, 384, 544}},
        {"card", {32, 180, 320, 184}},
        {"card_guard", {32, 180, 320, 184}},
        {"title", {52, 200, 280, 28}},
        {"body", {52, 236, 280, 52}},
        {"button_row", {52, 296, 280, 48}},
        {"spacer", {52, 296, 72, 48}},
        {"cancel_button", {132, 296, 96, 48}},
        {"remove_button", {236, 296, 96, 48}},
    };
    for (const auto& [name, want] : table) EXPECT_EQ(box(name), want) << name;
    EXPECT_EQ(text_of("title"), "Remove mapping group?");
    EXPECT_EQ(text_of("body"), "Its target, sizing and stream settings will be discarded.");
    const QImage after = testing::grab(w());
    // All four points are off the card. They must match the picture from before the opening
    // exactly, so even a faint tint from the backdrop would fail.
    for (QPoint at : {QPoint(4, 4), QPoint(20, 540), QPoint(380, 100), QPoint(30, 70)}) {
        EXPECT_EQ(testing::pixel(after, at.x(), at.y()), testing::pixel(before, at.x(), at.y())) << at.x() << "," << at.y();
    }
}

// The expected colours for one scheme, as strings that QColor reads.
struct SchemeLook {
    bool dark;
    const char* card;
    const char* border;
    const char* title;
    const char* body;
    const char* normal;
    const char* normal_label;
    const char* destructive;
    const char* destructive_label;
};

TEST_F(RemoveGroupDialog, ColoursOfTheCardAndItsButtonsFollowTheScheme) {
    open_dialog(0);
    for (const SchemeLook& look :
         {SchemeLook{false, "#F8F3F9", "#79747E", "#1C1B1F", "#1C1B1F", "#FFFBFE", "#1C1B1F", "#FFDAD6", "#410002"},
          SchemeLook{true, "#2A282D", "#938F99", "#E6E1E5", "#E6E1E5", "#1C1B1F", "#E6E1E5", "#93000A", "#FFDAD6"}}) {
        SCOPED_TRACE(look.dark ? "dark" : "light");
        // Parks the pointer away from the buttons, as a hover layer would tint the pixels read
        // below.
        QTest::mouseMove(&w(), QPoint(4, 4));
        use_scheme(look.dark);
        // At once, without an animation.
        EXPECT_EQ(colour_of("card"), QColor(look.card));
        const QImage image = testing::grab(w());
        // Each point avoids the text. (192, 190) is in the card's top margin, and (32, 272) is on
        // its leftmost column, halfway down, where the border runs. (138, 320) and (242, 320) are
        // 6 pixels inside the left edges of Cancel and Remove.
        EXPECT_TRUE(testing::near(testing::pixel(image, 192, 190), QColor(look.card)));
        EXPECT_TRUE(testing::near(testing::pixel(image, 32, 272), QColor(look.border)));
        // The border is a grouped property, an object of its own, so its width is read through
        // that object.
        EXPECT_EQ(item("card")->property("border").value<QObject*>()->property("width").toInt(), 1);
        EXPECT_EQ(colour_of("title"), QColor(look.title));
        EXPECT_EQ(colour_of("body"), QColor(look.body));
        EXPECT_TRUE(testing::near(testing::pixel(image, 138, 320), QColor(look.normal)));
        EXPECT_TRUE(testing::near(testing::pixel(image, 242, 320), QColor(look.destructive)));
        // Label colours are read from the property: the edges of drawn letters blend with the
        // button, so a pixel would not give the plain colour.
        EXPECT_EQ(testing::find_item(item("cancel_button"), QStringLiteral("label"))->property("color").value<QColor>(),
                  QColor(look.normal_label));
        EXPECT_EQ(testing::find_item(item("remove_button"), QStringLiteral("label"))->property("color").value<QColor>(),
                  QColor(look.destructive_label));
    }
}

TEST_F(RemoveGroupDialog, ButtonsLightUpOnHoverAndPress) {
    open_dialog(0);
    for (const char* name : {"cancel_button", "remove_button"}) {
        SCOPED_TRACE(name);
        QQuickItem* layer = testing::find_item(item(name), QStringLiteral("state_layer_container"));
        // For Cancel the centre is (180, 320), which gives (140, 320), 8 pixels inside its left
        // edge.
        const QPoint on = centre(item(name)) + QPoint(-40, 0);  // clear of the label
        // Taken before the pointer arrives; later pixels are compared with a blend over this
        // colour.
        const QColor body = testing::pixel(testing::grab(w()), on.x(), on.y());
        const QColor label = testing::find_item(item(name), QStringLiteral("label"))->property("color").value<QColor>();

        QTest::mouseMove(&w(), on);
        EXPECT_LT(layer->opacity(), 0.08);  // it fades in over 100 ms
        (void)testing::wait_until([&] { return std::abs(layer->opacity() - 0.08) < 1e-9; });
        // The wait's own result is dropped, so if the time runs out it is this check that fails,
        // and it shows the opacity reached.
        EXPECT_DOUBLE_EQ(layer->opacity(), 0.08);
        EXPECT_TRUE(testing::near(testing::pixel(testing::grab(w()), on.x(), on.y()), testing::blend(label, 0.08, body)));

        QTest::mousePress(&w(), Qt::LeftButton, {}, on);
        (void)testing::wait_until([&] { return std::abs(layer->opacity() - 0.12) < 1e-9; });
        // Pressing replaces the hover value and does not add to it, which would give 0.20.
        EXPECT_DOUBLE_EQ(layer->opacity(), 0.12);
        EXPECT_TRUE(testing::near(testing::pixel(testing::grab(w()), on.x(), on.y()), testing::blend(label, 0.12, body)));
        // Released off the button: no click, and the layer goes out.
        QTest::mouseMove(&w(), QPoint(192, 190));
        // (192, 190) is on the card above the title. A release there is off the button but also
        // off the dismiss area, so it can neither click nor cancel.
        QTest::mouseRelease(&w(), Qt::LeftButton, {}, QPoint(192, 190));
        (void)testing::wait_until([&] { return layer->opacity() == 0.0; });
        EXPECT_DOUBLE_EQ(layer->opacity(), 0.0);
        EXPECT_EQ(calls_, std::vector<std::string>{});
    }
    // Space held on a button shows it pressed until the key comes up.
    QTest::keyClick(&w(), Qt::Key_Tab);
    // Only the press is sent, after a Tab to Cancel, so the button stays held while its look is
    // checked.
    QTest::keyPress(&w(), Qt::Key_Space);
    QQuickItem* held_layer = testing::find_item(item("cancel_button"), QStringLiteral("state_layer_container"));
    (void)testing::wait_until([&] { return std::abs(held_layer->opacity() - 0.12) < 1e-9; });
    EXPECT_DOUBLE_EQ(testing::find_item(item("cancel_button"), QStringLiteral("state_layer_container"))->opacity(), 0.12);
    EXPECT_TRUE(testing::find_item(item("cancel_button"), QStringLiteral("focus_ring"))->isVisible());
    // The key acts when it comes up, not when it goes down: the list is empty while Space is held
    // and has the one reset after the release.
    EXPECT_EQ(calls_, std::vector<std::string>{});
    QTest::keyRelease(&w(), Qt::Key_Space);
    EXPECT_EQ(calls_, std::vector<std::string>{"pending_remove_group_id=-1"});
}

TEST_F(RemoveGroupDialog, ScreenReaderReadsTheTextsAndTwoPressableButtons) {
    open_dialog(0);
    // Order matters, and so does the length: the texts come before the buttons, and an extra node,
    // say for the backdrop, would fail the comparison. The buttons' spoken names say what they act
    // on.
    const std::vector<ReaderNode> want = {
        {QAccessible::StaticText, "Remove mapping group?"},
        {QAccessible::StaticText, "Its target, sizing and stream settings will be discarded."},
        {QAccessible::Button, "Cancel removing mapping group"},
        {QAccessible::Button, "Confirm removing mapping group"},
    };
    EXPECT_EQ(testing::nodes_inside(w(), item("remove_group_dialog")), want);
    for (const char* name : {"cancel_button", "remove_button"}) {
        // The accessible button is the touch area inside the button item, so that is the node
        // asked.
        QAccessibleInterface* node = testing::node_of(touch(name));
        EXPECT_EQ(node->childCount(), 0) << name;  // the label is not a node of its own
        // press_by_screen_reader() runs this same action, so a button without it could not be used
        // by a reader.
        EXPECT_TRUE(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction())) << name;
        EXPECT_TRUE(node->state().focusable) << name;
    }
}

TEST_F(RemoveGroupDialog, WithoutItsWindowTheDialogStillTakesEscapeButDoesNothing) {
    open_dialog(1);
    // Asserted, as the rest means nothing if the write fails: the dialog would still have its
    // window and the clicks would work.
    ASSERT_TRUE(QQmlProperty::write(item("remove_group_dialog"), QStringLiteral("root"),
                                    QVariant::fromValue<QObject*>(nullptr)));
    click("remove_button");
    click("cancel_button");
    QTest::keyClick(&w(), Qt::Key_Escape);
    EXPECT_EQ(calls_, std::vector<std::string>{});
    // The id keeps the value it was opened with, so neither the buttons nor Escape reset it
    // without a root to write to.
    EXPECT_EQ(w().property("pending_remove_group_id").toInt(), 1);
}

}  // namespace
}  // namespace orvo::ui::remove_group_dialog_test

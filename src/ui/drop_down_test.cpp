// The own drop-down as a holder page meets it: the pointer and key tables,
// the index the holder writes back on `activated` before its callback, controller
// writes that move it silently, the popup's look and place, and the
// combo-box node a screen reader reads.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "ui/ui_test_support.h"

namespace orvo::ui::drop_down_test {
namespace {

using testing::ComponentHost;

// A holder like the pages: the index lives in the host (the root's part),
// `seen` records the host's index each time `selected` ran, and `passed`
// every key the drop-down let through to the holder's focus scope.
const char* const kHolder = R"(
    property int chosen: 1
    property var seen: []
    property var passed: []
    FocusScope {
        objectName: "holder"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { host.passed = host.passed.concat([event.key]); event.accepted = true }
        DropDown {
            objectName: "drop_down"
            x: 16; y: 100; width: 296
            model: ["Alpha", "Beta", "Gamma"]
            currentIndex: host.chosen
            current_value: currentIndex >= 0 && currentIndex < model.length ? model[currentIndex] : ""
            accessible_label: "Target screen"
            popup_width: 352
            onActivated: (index) => { host.chosen = index; host.seen = host.seen.concat([host.chosen]) }
        }
        DropDown {
            objectName: "low_drop_down"
            x: 168; y: 440; width: 144
            model: ["Physical", "Rounded", "Integer"]
            currentIndex: host.chosen
            popup_width: 144
            onActivated: (index) => host.chosen = index
        }
        Item { objectName: "elsewhere"; width: 10; height: 10 }
    }
)";

// Each test gets its own window built from kHolder. The tests drive the field with real key and
// mouse events and read the result back from the host's properties, so they check what a holder
// would see and not the drop-down's inner state alone.
class DropDownTest : public ::testing::Test {
protected:
    // One test calls this again by hand to start afresh: the old window goes when host_ is
    // replaced, and any item pointer taken from it goes with it.
    void SetUp() override {
        host_ = std::make_unique<ComponentHost>(kHolder, scheme_);
        ASSERT_TRUE(host_->errors().empty()) << host_->errors();
        (void)testing::grab(w());
        // Borrowed from the scene that host_ owns, so it has to be looked up again after each
        // rebuild.
        field_ = host_->item(QStringLiteral("drop_down"));
        ASSERT_NE(field_, nullptr);
    }
    QQuickWindow& w() { return host_->window(); }
    int chosen() { return w().property("chosen").toInt(); }
    QVariantList seen() { return w().property("seen").toList(); }
    QVariantList passed() { return w().property("passed").toList(); }
    bool open() { return field_->property("list_open").toBool(); }
    // Brings the shared window to a known state between table rows. The order matters: Escape
    // comes first because an open list swallows it, and the records are cleared after that.
    // Writing `chosen` moves the field through its binding without a callback, so `seen` stays
    // empty. Focus goes to the field last, so that the next key lands there.
    void reset(int index) {
        if (open()) QTest::keyClick(&w(), Qt::Key_Escape);
        w().setProperty("chosen", index);
        w().setProperty("seen", QVariantList{});
        w().setProperty("passed", QVariantList{});
        field_->forceActiveFocus();
    }
    // Maps to scene coordinates, which the mouse helpers take as window positions. The main field
    // at 16, 100 with a size of 296 by 48 gives (164, 124).
    QPoint centre(QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(QQuickItem* item) { QTest::mouseClick(&w(), Qt::LeftButton, {}, centre(item)); }
    // Of use only after the list has been opened once, since its entries do not exist before then.
    QQuickItem* entry(int index) { return host_->item(QStringLiteral("drop_down_item_%1").arg(index)); }

    // Declared before host_ so that it is destroyed after it: the window goes on taking its
    // colours from this object, and members are destroyed in reverse order.
    SettableColorScheme scheme_;
    std::unique_ptr<ComponentHost> host_;
    QQuickItem* field_ = nullptr;
};

// One row of the key table: the state before the key, the key, and the state after it. `seen`
// counts callbacks as well as naming the index, so {0} means exactly one call and {} means none.
struct KeyCase {
    const char* what;
    int start;
    bool list_open;
    Qt::Key key;
    int index_after;
    QVariantList seen;  // the host's index each time selected ran
    bool open_after;
    bool passed_on;  // reached the holder
};

// Up and Down stop at the ends without wrapping, yet still fire there: Down on index 2 of three
// entries leaves 2 and reports it once. From -1, Down goes to 0. Opening and closing fire nothing.
// Escape is the key whose route depends on the list: an open list consumes it, a closed field lets
// it through.
TEST_F(DropDownTest, KeysOnTheFieldAndOnTheOpenList) {
    const std::vector<KeyCase> cases = {
        {"closed, Up", 1, false, Qt::Key_Up, 0, {0}, false, false},
        {"closed, Up on the first", 0, false, Qt::Key_Up, 0, {0}, false, false},
        {"closed, Down", 1, false, Qt::Key_Down, 2, {2}, false, false},
        {"closed, Down on the last", 2, false, Qt::Key_Down, 2, {2}, false, false},
        {"closed, Down with nothing chosen", -1, false, Qt::Key_Down, 0, {0}, false, false},
        {"closed, Return opens", 1, false, Qt::Key_Return, 1, {}, true, false},
        {"closed, Escape goes to the holder", 1, false, Qt::Key_Escape, 1, {}, false, true},
        {"closed, a letter goes to the holder", 1, false, Qt::Key_A, 1, {}, false, true},
        {"open, Up", 1, true, Qt::Key_Up, 0, {0}, true, false},
        {"open, Down on the last", 2, true, Qt::Key_Down, 2, {2}, true, false},
        {"open, Return closes", 1, true, Qt::Key_Return, 1, {}, false, false},
        {"open, Escape closes and goes no further", 1, true, Qt::Key_Escape, 1, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.start);
        // Return neither fires the callback nor reaches the holder, so the records are still empty
        // when the key under test is sent.
        if (c.list_open) QTest::keyClick(&w(), Qt::Key_Return);
        ASSERT_EQ(open(), c.list_open);
        QTest::keyClick(&w(), c.key);
        EXPECT_EQ(chosen(), c.index_after);
        // Compared apart from the host's index: the two would differ if the field moved by itself
        // or lost its binding to the holder.
        EXPECT_EQ(field_->property("currentIndex").toInt(), c.index_after);
        EXPECT_EQ(seen(), c.seen);
        EXPECT_EQ(open(), c.open_after);
        EXPECT_EQ(!passed().isEmpty(), c.passed_on);
        // Keys go on reaching the list while it is open, the field after.
        if (c.list_open && !c.open_after) {
            EXPECT_TRUE(field_->hasActiveFocus());
        }
    }
}

// The list is not part of the first frame: it is made when first opened,
// and the same list opens again.
TEST_F(DropDownTest, TheListIsMadeOnFirstOpeningAndKept) {
    reset(1);
    // Searches the field's QObject children anew on each call, so null means that no popup has
    // been made yet.
    const auto list = [this] { return field_->findChild<QObject*>(QStringLiteral("drop_down_popup")); };
    EXPECT_EQ(list(), nullptr);
    QTest::keyClick(&w(), Qt::Key_Return);
    ASSERT_TRUE(open());
    QObject* first = list();
    ASSERT_NE(first, nullptr);
    QTest::keyClick(&w(), Qt::Key_Escape);
    ASSERT_FALSE(open());
    // The second opening is by pointer where the first was by key, so both routes have to lead to
    // the same popup object.
    click(field_);
    EXPECT_TRUE(open());
    EXPECT_EQ(list(), first);
}

TEST_F(DropDownTest, PointerOpensPicksAndClosesTheList) {
    reset(1);
    // reset() left the focus on the field; moving it away first makes the focus check below prove
    // that the click brought it back.
    host_->item(QStringLiteral("elsewhere"))->forceActiveFocus();
    click(field_);
    ASSERT_TRUE(open());
    // While the list is open the focus may sit on the field or on the list, and either will do.
    EXPECT_TRUE(field_->hasActiveFocus() || testing::find_item(w(), QStringLiteral("drop_down_list"))->hasActiveFocus());
    EXPECT_EQ(seen(), QVariantList{});

    click(entry(2));
    EXPECT_EQ(chosen(), 2);
    EXPECT_EQ(seen(), (QVariantList{2}));  // the host held 2 when selected ran
    EXPECT_FALSE(open());
    EXPECT_TRUE(field_->hasActiveFocus());

    // Picking the entry that is already chosen still fires.
    click(field_);
    click(entry(2));
    EXPECT_EQ(seen(), (QVariantList{2, 2}));

    // A press outside closes the list without a pick.
    click(field_);
    ASSERT_TRUE(open());
    // The point is clear of the field, which ends at x 312, and of the popup, which spans x 16 to
    // 368 and y 152 to 304.
    QTest::mouseClick(&w(), Qt::LeftButton, {}, QPoint(370, 20));
    EXPECT_FALSE(open());
    EXPECT_EQ(seen(), (QVariantList{2, 2}));
}

TEST_F(DropDownTest, NeitherAnEmptyNorADisabledFieldOpens) {
    for (const char* what : {"empty", "disabled"}) {
        SCOPED_TRACE(what);
        // Each case needs a fresh window, because an emptied model or a disabled field would carry
        // over into the next one. This also renews field_.
        SetUp();
        reset(1);
        if (std::string(what) == "empty") {
            field_->setProperty("model", QStringList{});
        } else {
            field_->setEnabled(false);
        }
        click(field_);
        EXPECT_FALSE(open());
        field_->forceActiveFocus();
        QTest::keyClick(&w(), Qt::Key_Return);
        QTest::keyClick(&w(), Qt::Key_Down);
        EXPECT_FALSE(open());
        EXPECT_EQ(chosen(), 1);
        EXPECT_EQ(seen(), QVariantList{});
        // Calls the method directly, past the click and key handling, so the list has to stay shut
        // by this route too.
        QMetaObject::invokeMethod(field_, "open_list");
        EXPECT_FALSE(open());
    }
}

TEST_F(DropDownTest, ControllerWritesMoveTheFieldWithoutACallback) {
    reset(1);
    EXPECT_EQ(field_->property("current_value").toString(), QStringLiteral("Beta"));
    w().setProperty("chosen", 0);
    EXPECT_EQ(field_->property("currentIndex").toInt(), 0);
    EXPECT_EQ(field_->property("current_value").toString(), QStringLiteral("Alpha"));
    // After a user's pick the field still follows the holder's index.
    QTest::keyClick(&w(), Qt::Key_Down);
    EXPECT_EQ(seen(), (QVariantList{1}));
    // This would go unnoticed by the field if the pick above had replaced its binding to `chosen`
    // with a plain value.
    w().setProperty("chosen", 2);
    EXPECT_EQ(field_->property("currentIndex").toInt(), 2);
    w().setProperty("chosen", -1);
    // The holder's own range check turns -1 into an empty text, so no entry of the model is read.
    EXPECT_EQ(field_->property("current_value").toString(), QString());
    EXPECT_EQ(seen(), (QVariantList{1}));
}

TEST_F(DropDownTest, FieldLookFollowsFocusHoverAndScheme) {
    struct Look {
        bool dark;
        QColor background, hover, outline, accent;
    };
    for (const Look& look : {Look{false, QColor(0xF8, 0xF3, 0xF9), QColor(0xFF, 0xFB, 0xFE), QColor(0x79, 0x74, 0x7E),
                                  QColor(0x67, 0x50, 0xA4)},
                             Look{true, QColor(0x2A, 0x28, 0x2D), QColor(0x1C, 0x1B, 0x1F), QColor(0x93, 0x8F, 0x99),
                                  QColor(0xD0, 0xBC, 0xFF)}}) {
        SCOPED_TRACE(look.dark ? "dark" : "light");
        scheme_.set_scheme(look.dark ? ColorScheme::dark : ColorScheme::light);
        host_->item(QStringLiteral("elsewhere"))->forceActiveFocus();
        // The previous pass left the pointer on the field. It is moved off, and the 200 ms wait
        // outlasts the fade, so the resting colour is not sampled halfway.
        QTest::mouseMove(&w(), QPoint(370, 20));
        testing::process_events(200);
        QImage image = testing::grab(w());
        // Inside: the fill; the left edge: a 1 px outline.
        EXPECT_TRUE(testing::near(testing::pixel(image, 200, 124), look.background));
        // x 16 is the field's first column and y 124 its middle row, 100 + 24. The next column
        // must already be fill, which pins the outline to one pixel.
        EXPECT_TRUE(testing::near(testing::pixel(image, 16, 124), look.outline));
        EXPECT_TRUE(testing::near(testing::pixel(image, 17, 124), look.background));
        // Focused: 2 px of the accent.
        field_->forceActiveFocus();
        image = testing::grab(w());
        EXPECT_TRUE(testing::near(testing::pixel(image, 16, 124), look.accent));
        EXPECT_TRUE(testing::near(testing::pixel(image, 17, 124), look.accent));
        // Hovered: the surface colour once the 120 ms fade is over.
        QTest::mouseMove(&w(), QPoint(200, 124));
        (void)testing::wait_until(
            [&] { return testing::near(testing::pixel(testing::grab(w()), 200, 124), look.hover); });
        // The wait's result is dropped above, so a fade that never arrives fails here.
        EXPECT_TRUE(testing::near(testing::pixel(testing::grab(w()), 200, 124), look.hover));
    }
}

TEST_F(DropDownTest, OpenListHighlightsTheChosenEntry) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        scheme_.set_scheme(dark ? ColorScheme::dark : ColorScheme::light);
        reset(1);
        QTest::keyClick(&w(), Qt::Key_Return);
        ASSERT_TRUE(open());
        QQuickItem* panel = host_->item(QStringLiteral("drop_down_panel"));
        ASSERT_NE(panel, nullptr);
        // Entries of 48 with 4 above and below; below the field, as wide as asked.
        EXPECT_EQ(panel->width(), 352);
        // Three entries make 3 × 48 + 8 = 152, and the top lies at 100 + 48 + 4 = 152, a gap of 4
        // under the field.
        EXPECT_EQ(panel->height(), 3 * 48 + 8);
        const QPointF top = panel->mapToScene(QPointF(0, 0));
        EXPECT_EQ(top, QPointF(16, 100 + 48 + 4));
        EXPECT_EQ(entry(1)->mapToScene(QPointF(0, 0)).y(), top.y() + 4 + 48);
        EXPECT_EQ(entry(1)->height(), 48);

        const QImage image = testing::grab(w());
        const QColor chosen_fill = dark ? QColor(0x4F, 0x37, 0x8B) : QColor(0xEA, 0xDD, 0xFF);
        const QColor panel_fill = dark ? QColor(0x2A, 0x28, 0x2D) : QColor(0xF8, 0xF3, 0xF9);
        // Right of the entries' texts: solid fills.
        EXPECT_TRUE(testing::near(testing::pixel(image, 330, static_cast<int>(top.y()) + 4 + 48 + 24), chosen_fill));
        EXPECT_TRUE(testing::near(testing::pixel(image, 330, static_cast<int>(top.y()) + 4 + 24), panel_fill));
        // Relies on the text being the entry's first child item; another item placed before it
        // would break these checks.
        const QQuickItem* chosen_text = entry(1)->childItems().at(0);
        EXPECT_EQ(chosen_text->property("color").value<QColor>(), dark ? QColor(0xEA, 0xDD, 0xFF) : QColor(0x21, 0x00, 0x5D));
        EXPECT_EQ(chosen_text->property("text").toString(), QStringLiteral("Beta"));
        // The highlight follows the index while the list is open.
        QTest::keyClick(&w(), Qt::Key_Down);
        // The middle of entry 2, at 152 + 4 + 96 + 24 = 276, now that Down has moved the index
        // from 1 to 2.
        EXPECT_TRUE(testing::near(testing::pixel(testing::grab(w()), 330, static_cast<int>(top.y()) + 4 + 96 + 24),
                                  chosen_fill));
    }
}

TEST_F(DropDownTest, AListWithoutRoomBelowOpensAbove) {
    QQuickItem* low = host_->item(QStringLiteral("low_drop_down"));
    low->forceActiveFocus();
    QTest::keyClick(&w(), Qt::Key_Return);
    ASSERT_TRUE(low->property("list_open").toBool());
    QQuickItem* panel = nullptr;
    // A panel's object name does not tell which drop-down it belongs to, so the visible one is
    // taken.
    for (QQuickItem* item : testing::all_items(w().contentItem())) {
        if (item->objectName() == QStringLiteral("drop_down_panel") && item->isVisible()) panel = item;
    }
    ASSERT_NE(panel, nullptr);
    const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    // The panel's bottom edge is at 284 + 152 = 436, which keeps the same gap of 4, now above the
    // field's top at 440.
    EXPECT_EQ(box, QRectF(168, 440 - 4 - 152, 144, 152));
}

// Accessibility is switched on by hand, as no screen reader is attached in a test. Qt keeps
// ownership of the returned interface, so callers must not delete it.
QAccessibleInterface* node_of(QQuickItem* item) {
    QAccessible::setActive(true);
    return QAccessible::queryAccessibleInterface(item);
}

TEST_F(DropDownTest, ScreenReaderReadsAComboBoxThatExpands) {
    reset(1);
    QAccessibleInterface* node = node_of(field_);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::ComboBox);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Target screen"));
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("Beta"));
    EXPECT_TRUE(node->state().expandable);
    EXPECT_FALSE(node->state().expanded);
    EXPECT_TRUE(node->state().collapsed);
    EXPECT_FALSE(node->state().disabled);
    EXPECT_EQ(node->rect().size(), QSize(296, 48));

    // It hangs in the tree where Qt Quick's own nodes find it.
    QAccessibleInterface* parent = node->parent();
    ASSERT_NE(parent, nullptr);
    // indexOfChild gives -1 for a node the parent does not list, so this checks the link downwards
    // as well as the one upwards.
    EXPECT_GE(parent->indexOfChild(node), 0);

    QAccessibleActionInterface* actions = node->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::showMenuAction()});
    // Opening through the action is no pick, so `seen` must stay empty afterwards.
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(open());
    EXPECT_TRUE(node->state().expanded);
    EXPECT_EQ(seen(), QVariantList{});

    QTest::keyClick(&w(), Qt::Key_Down);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("Gamma"));
    // The list is closed before the field is disabled, so that the last check shows the action
    // being refused and not a list left over from before.
    QTest::keyClick(&w(), Qt::Key_Escape);
    field_->setEnabled(false);
    EXPECT_TRUE(node->state().disabled);
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(open());
}

}  // namespace
}  // namespace orvo::ui::drop_down_test

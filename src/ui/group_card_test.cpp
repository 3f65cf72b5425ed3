// The mapping-group cards of the page's strip: what a click, the wheel and
// the remove button send, in which states they are dimmed or dead, the
// active card's colours, and a card whose row of the strip is not all there.
#include <cmath>
#include <QAccessible>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "ui/page_test_support.h"

namespace orvo::ui::group_card_test {
namespace {

using namespace testing;

// The controller's strip for `count` groups with `active` the active one:
// a window of three around it.
Writes strip(int count, int active) {
    const int first = count <= 3 ? 0 : std::min(count - 3, active == 0 ? 0 : active - 1);
    Strings titles, details;
    Ints values;
    for (int i = first; i < count && i < first + 3; ++i) {
        titles.push_back(std::to_string(i + 1));
        details.push_back(i % 2 ? "\u2014" : "27\u2033");
        values.push_back(i);
    }
    return {{"group_strip_titles", titles}, {"group_strip_details", details}, {"group_strip_values", values},
            {"group_strip_ids", values}, {"active_group_index", active}, {"group_count", count}};
}

class GroupCard : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        write(idle_mirror_group());
    }
    QQuickItem* card(int row) { return item(("group_card_" + std::to_string(row)).c_str()); }
    QQuickItem* part(int row, const char* name) { return find_item(card(row), QString::fromLatin1(name)); }
    // A wheel turn over a card, in degrees; whether an item took it.
    bool wheel(int row, double dx_degrees, double dy_degrees) {
        show();
        const QPointF at = card(row)->mapToScene(QPointF(20, 20));
        QWheelEvent event(at, w().mapToGlobal(at.toPoint()), QPoint(),
                          QPoint(static_cast<int>(dx_degrees * 8), static_cast<int>(dy_degrees * 8)), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&w(), &event);
        return event.isAccepted();
    }
};

TEST_F(GroupCard, AClickSelectsTheGroupsListPositionNotTheStripRow) {
    write(strip(5, 3));  // cards for positions 2, 3, 4
    take_calls();
    click(card(0));
    click(card(2));
    EXPECT_EQ(take_calls(), (Strings{"select_mapping_group 2", "select_mapping_group 4"}));
    EXPECT_EQ(part(0, "card_badge_digit")->property("text").toString(), QStringLiteral("3"));
    // Busy: the body takes no click; running: it does.
    set("mapping_busy", true);
    click(card(1));
    EXPECT_EQ(take_calls(), Strings{});
    write({{"mapping_busy", false}, {"mapping_active", true}});
    click(card(1));
    EXPECT_EQ(take_calls(), Strings{"select_mapping_group 3"});
}

struct WheelCase {
    double dx, dy;  // degrees
    const char* fires;
};

TEST_F(GroupCard, TheWheelStepsByItsDirectionBeyondOneDegree) {
    write(strip(3, 1));
    const std::vector<WheelCase> cases = {
        {0.5, 0.5, nullptr},
        {1, -1, nullptr},  // within the threshold on both axes
        {0, -3, "step_mapping_group 1"},
        {2, 0, "step_mapping_group -1"},
        {3, -3, "step_mapping_group 1"},  // the negative test comes first
        {0, -15, "step_mapping_group 1"},  // one notch towards the user
        {0, 15, "step_mapping_group -1"},
        {-15, 0, "step_mapping_group 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        take_calls();
        const bool taken = wheel(1, c.dx, c.dy);
        EXPECT_EQ(take_calls(), c.fires ? Strings{c.fires} : Strings{});
        EXPECT_EQ(taken, c.fires != nullptr);
    }
    // While busy the card takes no wheel either.
    set("mapping_busy", true);
    take_calls();
    (void)wheel(1, 0, -15);
    EXPECT_EQ(take_calls(), Strings{});
}

struct RemoveCase {
    const char* what;
    Writes writes;
    double opacity;
    bool enabled;
};

TEST_F(GroupCard, RemoveButtonByGroupCountAndMappingState) {
    const std::vector<RemoveCase> cases = {
        {"one group", strip(1, 0), 0.0, false},
        {"two groups", strip(2, 0), 1.0, true},
        {"two groups, running", joined_writes(strip(2, 0), {{"mapping_active", true}}), 0.38, false},
        {"two groups, busy", joined_writes(strip(2, 0), {{"mapping_busy", true}}), 0.38, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        write(c.writes);
        EXPECT_EQ(part(0, "card_remove_area")->opacity(), c.opacity);
        QQuickItem* touch = part(0, "card_remove_touch");
        EXPECT_EQ(touch->property("enabled").toBool(), c.enabled);
        take_calls();
        click(touch);
        // A dead remove area passes the click on to the card itself.
        const Strings calls = take_calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "pending_remove_group_id=0"), c.enabled ? 1 : 0);
        EXPECT_EQ(find_item(w(), QStringLiteral("remove_group_dialog")) != nullptr, c.enabled);
    }
    // The dialog is opened for the group's id, not its list position: the
    // third card of [2, 3, 4], whose group is Output 7 (id 6).
    SetUp();
    write(joined_writes(strip(5, 3), {{"group_strip_ids", Ints{1, 4, 6}}}));
    take_calls();
    click(part(2, "card_remove_touch"));
    EXPECT_EQ(take_calls(), Strings{"pending_remove_group_id=6"});
}

TEST_F(GroupCard, HoveringRemoveFadesItsCircleIn) {
    write(strip(2, 0));
    show();
    QQuickItem* hover = part(0, "card_remove_hover");
    EXPECT_EQ(hover->opacity(), 0);
    QTest::mouseMove(&w(), part(0, "card_remove_touch")->mapToScene(QPointF(14, 20)).toPoint());
    (void)wait_until([&] { return std::abs(hover->opacity() - 0.08) < 1e-9; });
    EXPECT_NEAR(hover->opacity(), 0.08, 1e-9);
    QTest::mouseMove(&w(), QPoint(200, 300));
    (void)wait_until([&] { return hover->opacity() == 0; });
    EXPECT_EQ(hover->opacity(), 0);
}

TEST_F(GroupCard, TheActiveCardHasItsOwnColours) {
    write(strip(3, 1));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        scheme_.set_scheme(dark ? ColorScheme::dark : ColorScheme::light);
        ThemePalette& theme = window_->theme_palette();
        const QImage image = grab(w());
        // Left of the badge: the card body.
        EXPECT_TRUE(near(pixel(image, 16 + 100 + 2, 36), dark ? QColor(0x4F, 0x37, 0x8B) : QColor(0xEA, 0xDD, 0xFF)));
        EXPECT_TRUE(near(pixel(image, 16 + 2, 36), theme.surface()));
        EXPECT_EQ(part(1, "card_detail")->property("color").value<QColor>(),
                  dark ? QColor(0xEA, 0xDD, 0xFF) : QColor(0x21, 0x00, 0x5D));
        EXPECT_EQ(part(0, "card_detail")->property("color").value<QColor>(), theme.on_surface());
        // The badge is the accent in either card.
        EXPECT_TRUE(near(pixel(image, 16 + 4 + 3, 36), theme.primary()));
        EXPECT_EQ(part(0, "card_badge_digit")->property("color").value<QColor>(), theme.on_primary());
    }
}

TEST_F(GroupCard, ALongDetailEndsInAnEllipsis) {
    write(strip(1, 0));
    set("group_strip_details", Strings{"127.5\u2033 wide"});
    EXPECT_TRUE(part(0, "card_detail")->property("truncated").toBool());
    EXPECT_EQ(part(0, "card_detail")->width(), 30);
}

// The controller writes the strip's titles, then its details, then its
// values and ids: in between, a new card has no value or id row and must
// not act on group 0 (nor show as the active one).
TEST_F(GroupCard, ACardWithoutItsValueRowDoesNothing) {
    write(strip(2, 1));
    write({{"group_strip_titles", Strings{"1", "2", "3"}}, {"group_count", 3}});
    ASSERT_NE(card(2), nullptr);
    show();
    take_calls();
    click(card(2));
    click(part(2, "card_remove_touch"));
    EXPECT_EQ(take_calls(), Strings{});
    set("active_group_index", 0);
    EXPECT_TRUE(near(pixel(grab(w()), 16 + 200 + 2, 36), window_->theme_palette().surface()));
    EXPECT_EQ(part(2, "card_detail")->property("text").toString(), QString());

    write({{"group_strip_details", Strings{"27\u2033", "\u2014", "16\u2033"}}, {"group_strip_values", Ints{0, 1, 2}}});
    click(part(2, "card_remove_touch"));
    EXPECT_EQ(take_calls(), Strings{});
    write({{"group_strip_ids", Ints{0, 1, 2}}});
    click(card(2));
    click(part(2, "card_remove_touch"));
    EXPECT_EQ(take_calls(), (Strings{"select_mapping_group 2", "pending_remove_group_id=2"}));
}

TEST_F(GroupCard, AccessibleLabelsNameTheGroupAndItsDetail) {
    write(strip(5, 3));
    QAccessible::setActive(true);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(part(1, "card_touch"))->text(QAccessible::Name),
              QString::fromUtf8("Open mapping group 4, \u2014"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(part(1, "card_remove_touch"))->text(QAccessible::Name),
              QStringLiteral("Remove mapping group 4"));
    // With one group the remove node stays, though its area is see-through.
    SetUp();
    write(strip(1, 0));
    QAccessibleInterface* remove = QAccessible::queryAccessibleInterface(part(0, "card_remove_touch"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->role(), QAccessible::Button);
    EXPECT_EQ(remove->text(QAccessible::Name), QStringLiteral("Remove mapping group 1"));
}

}  // namespace
}  // namespace orvo::ui::group_card_test

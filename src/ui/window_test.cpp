// The root window itself: its fixed settings, the six page slots, the
// pages' weak reference, the live scheme switch and the plain-text rule.
#include <QFontInfo>
#include <QPointer>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "ui/quick_access_window.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::window_test {
namespace {

using testing::find_item;

class Window : public testing::QuickAccessWindowTest {
protected:
    QQuickItem* page(const char* name) { return find_item(w(), QString::fromLatin1(name)); }
};

TEST_F(Window, IsAFixedFramelessTopmostToolWindowCreatedHidden) {
    EXPECT_EQ(w().title(), QStringLiteral("ORVO Quick Access"));
    EXPECT_EQ(w().size(), QSize(384, 544));
    EXPECT_EQ(w().minimumSize(), QSize(384, 544));
    EXPECT_EQ(w().maximumSize(), QSize(384, 544));
    const Qt::WindowFlags flags = w().flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);  // no taskbar button
    EXPECT_FALSE(w().isVisible());
    EXPECT_EQ(w().color().alpha(), 255);
    EXPECT_EQ(w().color(), QColor(0xF8, 0xF3, 0xF9));
}

// Every text is measured and drawn in the bundled Roboto, the standard
// controls' labels included, whatever fonts the machine has.
TEST_F(Window, TextsUseTheBundledRoboto) {
    QQuickItem* title = find_item(w(), QStringLiteral("product_title"));
    ASSERT_NE(title, nullptr);
    const QFont font = title->property("font").value<QFont>();
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Roboto"));
    ComponentHost host(R"(ActionButton { objectName: "b"; text: "Save" })", scheme_);
    QQuickItem* button = host.item(QStringLiteral("b"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(QFontInfo(button->property("font").value<QFont>()).family(), QStringLiteral("Roboto"));
}

const char* const kPages[] = {"display_mapping_page", "target_screen_size_page", "streaming_screen_page",
                              "manual_reference_page", "diagnostics_page", "remove_group_dialog"};

struct SlotCase {
    const char* what;
    RootWrites writes;
    std::vector<std::string> present;  // in stacking order, bottom first
};

TEST_F(Window, SlotsHoldThePagesTheirConditionsAskFor) {
    const std::vector<SlotCase> cases = {
        {"fresh window", {}, {"display_mapping_page"}},
        {"target page", {{"show_target_screen_page", true}}, {"target_screen_size_page"}},
        {"streaming page", {{"show_streaming_screen_page", true}}, {"streaming_screen_page"}},
        {"manual reference page", {{"show_manual_reference_page", true}}, {"manual_reference_page"}},
        {"diagnostics page", {{"show_diagnostics_page", true}}, {"diagnostics_page"}},
        {"two sub-pages, the later on top",
         {{"show_target_screen_page", true}, {"show_diagnostics_page", true}},
         {"target_screen_size_page", "diagnostics_page"}},
        {"remove dialog over the main page", {{"pending_remove_group_id", 0}},
         {"display_mapping_page", "remove_group_dialog"}},
        {"remove dialog over a sub-page",
         {{"show_streaming_screen_page", true}, {"pending_remove_group_id", 2}},
         {"streaming_screen_page", "remove_group_dialog"}},
        {"index below zero is no dialog", {{"pending_remove_group_id", -2}}, {"display_mapping_page"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (const auto& [name, value] : c.writes) set(name, value);
        std::vector<std::string> present;
        // The slots are the window's children; with equal z their order is
        // the stacking order, later above earlier.
        for (QQuickItem* slot : w().contentItem()->childItems()) {
            // The drop-downs' popup layer is no slot.
            if (slot->inherits("QQuickOverlay")) continue;
            EXPECT_EQ(slot->z(), 0);
            for (const char* name : kPages) {
                if (find_item(slot, QString::fromLatin1(name))) present.push_back(name);
            }
        }
        EXPECT_EQ(present, c.present);
    }
}

TEST_F(Window, APageShownAgainIsAFreshInstance) {
    QPointer<QQuickItem> first = page("display_mapping_page");
    ASSERT_TRUE(first);
    set("show_diagnostics_page", true);
    testing::process_events();
    EXPECT_FALSE(first) << "the main page outlived its slot condition";
    QPointer<QQuickItem> diagnostics = page("diagnostics_page");
    ASSERT_TRUE(diagnostics);

    set("show_diagnostics_page", false);
    testing::process_events();
    EXPECT_FALSE(diagnostics);
    QQuickItem* again = page("display_mapping_page");
    ASSERT_NE(again, nullptr);
    // Page state does not survive: a new page starts without the focus or
    // values the old one had.
    set("show_diagnostics_page", true);
    set("show_diagnostics_page", false);
    testing::process_events();
    EXPECT_NE(page("display_mapping_page"), nullptr);
}

TEST_F(Window, PagesReferToTheWindowAndFallBackWithoutIt) {
    set("status_title", std::string("Running"));
    QQuickItem* main = page("display_mapping_page");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->property("root").value<QObject*>(), &w());
    QQuickItem* title = find_item(main, QStringLiteral("status_title_text"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Running"));

    ASSERT_TRUE(QQmlProperty::write(main, QStringLiteral("root"), QVariant::fromValue<QObject*>(nullptr)));
    EXPECT_EQ(title->property("text").toString(), QString());
    QQuickItem* background = find_item(main, QStringLiteral("page_background"));
    EXPECT_EQ(background->property("color").value<QColor>().alpha(), 0);
}

TEST_F(Window, SchemeSwitchRecoloursTheShownWindowAtOnce) {
    const QColor light(0xF8, 0xF3, 0xF9), dark(0x2A, 0x28, 0x2D);
    EXPECT_EQ(testing::pixel(testing::grab(w()), 4, 4), light);
    scheme_.set_scheme(ColorScheme::dark);
    EXPECT_EQ(testing::pixel(testing::grab(w()), 4, 4), dark);
    // The sub-page that is made later binds the same palette.
    set("show_target_screen_page", true);
    EXPECT_EQ(testing::pixel(testing::grab(w()), 4, 4), dark);
    scheme_.set_scheme(ColorScheme::unset);  // not set counts as light
    EXPECT_EQ(testing::pixel(testing::grab(w()), 4, 4), light);
    EXPECT_EQ(w().color(), light);
}

// Every text that can show an outside string must be plain text; walking
// the whole tree, with every page and dialog made once, catches a text
// that was left to guess its format.
TEST_F(Window, EveryTextItemIsPlainText) {
    RootWrites states = {
        {"group_strip_titles", std::vector<std::string>{"<b>1</b>", "2"}},
        {"group_strip_details", std::vector<std::string>{"<i>27</i>", "--"}},
        {"active_group_stream_only", true},
        {"mapping_active", true},
        {"notice_text", std::string("<b>x</b>")},
        {"mapping_busy", true},
        {"show_target_screen_page", true},
        {"show_streaming_screen_page", true},
        {"show_manual_reference_page", true},
        {"show_diagnostics_page", true},
        {"pending_remove_group_id", 0},
    };
    int checked = 0;
    auto walk = [&](const char* state) {
        for (QQuickItem* item : testing::all_items(w().contentItem())) {
            if (!item->inherits("QQuickText")) continue;
            ++checked;
            EXPECT_EQ(item->property("textFormat").toInt(), 0)
                << state << ": text item " << item->objectName().toStdString() << " showing \""
                << item->property("text").toString().toStdString() << "\" is not plain text";
        }
    };
    walk("fresh window");
    for (const auto& [name, value] : states) {
        set(name, value);
        walk(name);
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace orvo::ui::window_test

// The shared components as a user meets them: colours read from a grabbed
// window in each state and scheme, clicks, the suggestion field's keys and
// hint, and what accessibility tools read.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFont>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <cstdio>
#include <gtest/gtest.h>

#include "ui/ui_test_support.h"
#include "ui/ui_toolkit.h"

namespace orvo::ui::components_test {
namespace {

using testing::ComponentHost;

const char* const kButtons = R"(
    PageHeader { objectName: "header"; x: 16; y: 16; accessible_label: "Back to quick access" }
    IconButton { objectName: "icon_button"; x: 16; y: 80; width: 352; text: "Start mapping" }
    ActionButton { objectName: "tonal"; x: 16; y: 144; text: "Reset" }
    ActionButton { objectName: "primary"; x: 128; y: 144; text: "Save"; primary: true }
    ActionButton { objectName: "disabled_primary"; x: 240; y: 144; text: "Save"; primary: true; enabled: false }
    ActionButton { objectName: "disabled_tonal"; x: 16; y: 208; text: "Reset"; enabled: false }
    ActionButton { objectName: "empty"; x: 128; y: 208 }
    ActionButton { objectName: "long"; x: 240; y: 208; text: "Use the detected EDID size" }
    ActionButton { objectName: "labelled"; x: 16; y: 272; text: "Reset"; accessible_label: "Use detected EDID size" }
)";

class Buttons : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<ComponentHost>(kButtons, scheme_);
        ASSERT_TRUE(host_->errors().empty()) << host_->errors();
    }
    QQuickItem* button(const char* name) {
        QQuickItem* item = host_->item(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    // A solid spot of the fill: mid-height, clear of the corners and label.
    QColor fill_at(const QImage& image, const char* name) {
        QQuickItem* b = button(name);
        return testing::pixel(image, static_cast<int>(b->x()) + 6, static_cast<int>(b->y()) + 24);
    }
    QColor label_color(const char* name) {
        QQuickItem* label = testing::find_item(button(name), QStringLiteral("button_label"));
        if (!label || !qvariant_cast<QQuickItem*>(label->property("item"))) return QColor();
        return qvariant_cast<QQuickItem*>(label->property("item"))->property("color").value<QColor>();
    }

    SettableColorScheme scheme_;
    std::unique_ptr<ComponentHost> host_;
};

struct ButtonState {
    const char* button;
    const char* light_fill;  // drawn over the window background
    const char* dark_fill;
    const char* light_label;  // with its alpha
    const char* dark_label;
};

TEST_F(Buttons, FillAndLabelFollowStateAndScheme) {
    // Disabled: the foreground colour at 12 % whatever the style, the
    // tonal label colour at 38 %.
    const QColor light_bg(0xF8, 0xF3, 0xF9), dark_bg(0x2A, 0x28, 0x2D);
    const QColor light_disabled = testing::blend(QColor(0x1C, 0x1B, 0x1F), 0.12, light_bg);
    const QColor dark_disabled = testing::blend(QColor(0xE6, 0xE1, 0xE5), 0.12, dark_bg);
    const std::vector<ButtonState> table = {
        {"icon_button", "#6750A4", "#D0BCFF", "#FFFFFFFF", "#FF371E73"},
        {"primary", "#6750A4", "#D0BCFF", "#FFFFFFFF", "#FF371E73"},
        {"tonal", "#E8DEF8", "#4A4458", "#FF1E192B", "#FFE8DEF8"},
        {"header", "#E8DEF8", "#4A4458", "#FF1E192B", "#FFE8DEF8"},
        {"disabled_primary", nullptr, nullptr, "#611E192B", "#61E8DEF8"},
        {"disabled_tonal", nullptr, nullptr, "#611E192B", "#61E8DEF8"},
    };
    for (bool dark : {false, true}) {
        scheme_.set_scheme(dark ? ColorScheme::dark : ColorScheme::light);
        const QImage image = testing::grab(host_->window());
        for (const auto& row : table) {
            SCOPED_TRACE(std::string(row.button) + (dark ? " dark" : " light"));
            const char* want_fill = dark ? row.dark_fill : row.light_fill;
            const QColor expected = want_fill ? QColor(QString::fromLatin1(want_fill)) : (dark ? dark_disabled : light_disabled);
            EXPECT_TRUE(testing::near(fill_at(image, row.button), expected))
                << fill_at(image, row.button).name().toStdString() << " != " << expected.name().toStdString();
            EXPECT_EQ(label_color(row.button).name(QColor::HexArgb).toUpper().toStdString(),
                      dark ? row.dark_label : row.light_label);
            // The 0.38 is in the label colour only: nothing dims the button again.
            EXPECT_EQ(button(row.button)->opacity(), 1.0);
        }
    }
}

TEST_F(Buttons, EnablingARestoresTheFilledLook) {
    QQuickItem* b = button("disabled_primary");
    b->setProperty("enabled", true);
    EXPECT_TRUE(testing::near(fill_at(testing::grab(host_->window()), "disabled_primary"), QColor(0x67, 0x50, 0xA4)));
}

TEST_F(Buttons, AnAccentRecoloursTheFilledButtonLive) {
    (void)testing::grab(host_->window());
    scheme_.set_accent(rgb_hex(0x0078D4));
    EXPECT_TRUE(testing::near(fill_at(testing::grab(host_->window()), "primary"), QColor(0x00, 0x63, 0xB1)));
}

TEST_F(Buttons, OnlyAnEnabledButtonReactsToAClick) {
    (void)testing::grab(host_->window());
    for (const char* name : {"primary", "disabled_primary", "header"}) {
        QQuickItem* b = button(name);
        QSignalSpy clicked(b, SIGNAL(clicked()));
        const QPoint centre = b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint();
        QTest::mouseClick(&host_->window(), Qt::LeftButton, {}, centre);
        EXPECT_EQ(clicked.count(), b->isEnabled() ? 1 : 0) << name;
    }
}

TEST_F(Buttons, SizesAndLabelElements) {
    EXPECT_EQ(button("header")->size(), QSizeF(80, 48));
    EXPECT_EQ(button("icon_button")->size(), QSizeF(352, 48));
    EXPECT_EQ(button("tonal")->size(), QSizeF(96, 48));
    // A label too long for 96 px does not widen the button; it is cut.
    QQuickItem* long_button = button("long");
    EXPECT_EQ(long_button->width(), 96);
    QQuickItem* slot = testing::find_item(long_button, QStringLiteral("button_label"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->width(), 48);  // all the room inside the padding, no more
    // A short label keeps its natural width, centred.
    QQuickItem* short_label = testing::find_item(button("tonal"), QStringLiteral("button_label"));
    EXPECT_GT(short_label->width(), 20);
    EXPECT_LT(short_label->width(), 48);
    const QPointF centre = short_label->mapToItem(button("tonal"), QPointF(short_label->width() / 2, 0));
    EXPECT_NEAR(centre.x(), 48, 1);
    // No text, no label element; the filled shape is still drawn.
    QQuickItem* empty = testing::find_item(button("empty"), QStringLiteral("button_label"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(qvariant_cast<QQuickItem*>(empty->property("item")), nullptr);
    EXPECT_TRUE(testing::near(fill_at(testing::grab(host_->window()), "empty"), QColor(0xE8, 0xDE, 0xF8)));
    // No icon is set anywhere: no icon element.
    QQuickItem* icon = testing::find_item(button("primary"), QStringLiteral("button_icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(qvariant_cast<QQuickItem*>(icon->property("item")), nullptr);
}

// The button template takes the platform theme's font unless it is told
// otherwise (the dialog font on Windows, the system sans elsewhere), so a
// label can come out in another face, wider, and cut ("Ba..."). Each label
// must be laid out exactly as a plain text in the bundled face at Medium.
TEST(ButtonLabels, UseTheBundledFaceAtMediumWeight) {
    const char* const body = R"(
        PageHeader { objectName: "header"; x: 16; y: 16 }
        IconButton { objectName: "icon_button"; x: 16; y: 80; width: 352; text: "Start mapping" }
        ActionButton { objectName: "action"; x: 16; y: 144; width: 352; text: "Use the detected EDID size" }
        Column {
            y: 208
            Text { objectName: "header_reference"; text: "Back"; font.pixelSize: 14; font.weight: Font.Medium }
            Text { objectName: "icon_button_reference"; text: "Start mapping"; font.pixelSize: 14; font.weight: Font.Medium }
            Text { objectName: "action_reference"; text: "Use the detected EDID size"; font.pixelSize: 14; font.weight: Font.Medium }
        }
    )";
    SettableColorScheme scheme;
    ComponentHost host(body, scheme);
    ASSERT_TRUE(host.errors().empty()) << host.errors();
    for (const char* name : {"header", "icon_button", "action"}) {
        SCOPED_TRACE(name);
        QQuickItem* slot = testing::find_item(host.item(QString::fromLatin1(name)), QStringLiteral("button_label"));
        ASSERT_NE(slot, nullptr);
        auto* label = qvariant_cast<QQuickItem*>(slot->property("item"));
        ASSERT_NE(label, nullptr);
        QQuickItem* reference = host.item(QString::fromLatin1(name) + QStringLiteral("_reference"));
        ASSERT_NE(reference, nullptr);
        const QFont font = label->property("font").value<QFont>();
        EXPECT_EQ(font.family().toStdString(), kUiFontFamily);
        EXPECT_EQ(font.weight(), QFont::Medium);
        EXPECT_EQ(label->implicitWidth(), reference->implicitWidth());
    }
}

// Weight 500 of the bundled family draws its Medium face (on Windows too,
// where GDI's font database knew that face only as a family of its own).
TEST(BundledFont, EachWeightDrawsItsOwnFace) {
    auto advance_at = [](QFont::Weight weight) {
        QFont font(QString::fromLatin1(kUiFontFamily));
        font.setPixelSize(22);
        font.setWeight(weight);
        return QFontMetricsF(font).horizontalAdvance(QStringLiteral("ORVO Display mapping 2560 \u00D7 1440"));
    };
    QFont medium(QString::fromLatin1(kUiFontFamily));
    medium.setPixelSize(16);
    medium.setWeight(QFont::Medium);
    const QFontInfo info(medium);
    EXPECT_EQ(info.family().toStdString(), kUiFontFamily);
    // The face the database matched, not only the weight asked for (GDI
    // would embolden or thin another face to it).
    EXPECT_EQ(info.styleName().toStdString(), "Medium");
    EXPECT_EQ(info.weight(), QFont::Medium);
    // Each face lays the line out in a width of its own (GDI's whole-pixel
    // advances do not keep them in order).
    const qreal regular = advance_at(QFont::Normal), middle = advance_at(QFont::Medium), bold = advance_at(QFont::Bold);
    EXPECT_NE(regular, middle);
    EXPECT_NE(middle, bold);
    EXPECT_NE(regular, bold);
}

// A face the machine lacks (Bahnschrift for the group badges, the menu face
// for the tray menu) comes out in the bundled sans face, not a serif.
TEST(BundledFont, MissingFacesFallBackToTheBundledSans) {
    QStringList families{QStringLiteral("Bahnschrift"), QApplication::font("QMenu").family()};
    for (const QString& family : families) {
        SCOPED_TRACE(family.toStdString());
        QFont font(family);
        const QString shown = QFontInfo(font).family();
        if (shown != family) {
            EXPECT_EQ(shown.toStdString(), kUiFontFamily);
        }
    }
}

QAccessibleInterface* accessible(QQuickItem* item) {
    // A screen reader connecting turns accessibility on; the controls set
    // their own roles then, which must not override ours.
    QAccessible::setActive(true);
    return QAccessible::queryAccessibleInterface(item);
}

TEST_F(Buttons, AccessibleLabelFollowsTextUntilSet) {
    QQuickItem* b = button("tonal");
    QAccessibleInterface* node = accessible(b);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Reset"));
    b->setProperty("text", QStringLiteral("Re-read"));
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Re-read"));
    // A page that sets the label keeps it whatever the text does.
    QQuickItem* labelled = button("labelled");
    labelled->setProperty("text", QStringLiteral("Again"));
    EXPECT_EQ(accessible(labelled)->text(QAccessible::Name), QStringLiteral("Use detected EDID size"));

    // The header reads its page's label; what it shows stays "Back".
    QQuickItem* header = button("header");
    EXPECT_EQ(accessible(header)->text(QAccessible::Name), QStringLiteral("Back to quick access"));
    EXPECT_EQ(header->property("text").toString(), QStringLiteral("Back"));
}

TEST_F(Buttons, AccessibleNodeIsAPlainButtonWhosePressActionClicks) {
    for (const char* name : {"header", "icon_button", "primary", "disabled_tonal"}) {
        SCOPED_TRACE(name);
        QQuickItem* b = button(name);
        QAccessibleInterface* node = accessible(b);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_FALSE(node->state().checkable);
        EXPECT_FALSE(node->state().checked);
        // Qt 6.4 reports no disabled state for Quick items; nothing to read.
        EXPECT_EQ(node->text(QAccessible::Description), QString());
        QSignalSpy clicked(b, SIGNAL(clicked()));
        ASSERT_NE(node->actionInterface(), nullptr);
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The toolkit does not press a disabled button.
        EXPECT_EQ(clicked.count(), b->isEnabled() ? 1 : 0);
    }
}

// A page binds the field's text to a root property and writes the user's
// change back in `edited`, before the page's callback.
const char* const kFields = R"(
    property string width_text: ""
    property var calls: []
    SuggestionField {
        objectName: "width_field"; x: 16; y: 16; width: 168
        placeholder: "Width px"; accessible_label: "Streaming screen width in pixels"
        text: host.width_text
        suggestion: "3840"; suggestion_tail: "40"
        onEdited: (text) => { host.width_text = text; host.calls = host.calls.concat([host.width_text]) }
    }
    SuggestionField {
        objectName: "height_field"; x: 200; y: 16; width: 168
        placeholder: "Height px"
    }
)";

class Field : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<ComponentHost>(kFields, scheme_);
        ASSERT_TRUE(host_->errors().empty()) << host_->errors();
        (void)testing::grab(host_->window());
        field_ = host_->item(QStringLiteral("width_field"));
        input_ = testing::find_item(field_, QStringLiteral("suggestion_input"));
        other_ = testing::find_item(host_->item(QStringLiteral("height_field")), QStringLiteral("suggestion_input"));
        ASSERT_TRUE(field_ && input_ && other_);
    }
    QQuickWindow& w() { return host_->window(); }
    QString root_text() { return w().property("width_text").toString(); }
    QStringList calls() { return w().property("calls").toStringList(); }
    QQuickItem* hint() {
        QQuickItem* slot = testing::find_item(field_, QStringLiteral("suggestion_hint_slot"));
        return slot ? qvariant_cast<QQuickItem*>(slot->property("item")) : nullptr;
    }
    void type(const char* keys) {
        for (const char* k = keys; *k; ++k) QTest::keyClick(&w(), *k);
    }

    SettableColorScheme scheme_;
    std::unique_ptr<ComponentHost> host_;
    QQuickItem* field_ = nullptr;
    QQuickItem* input_ = nullptr;
    QQuickItem* other_ = nullptr;
};

TEST_F(Field, TypingWritesTheRootFirstAndKeepsTheBinding) {
    input_->forceActiveFocus();
    type("38");
    EXPECT_EQ(calls(), (QStringList{"3", "38"}));  // the root held the new text when edited ran
    EXPECT_EQ(root_text(), QStringLiteral("38"));
    // A later controller write still reaches the field.
    w().setProperty("width_text", QStringLiteral("1280"));
    EXPECT_EQ(field_->property("text").toString(), QStringLiteral("1280"));
}

TEST_F(Field, HintShowsTheTailBehindTheTypedTextWhileFocused) {
    EXPECT_EQ(hint(), nullptr);  // not focused
    input_->forceActiveFocus();
    type("38");
    QQuickItem* h = hint();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->property("text").toString(), QStringLiteral("40"));
    const qreal typed = field_->property("typed_width").toReal();
    EXPECT_GT(typed, 10);
    EXPECT_EQ(testing::find_item(field_, QStringLiteral("suggestion_hint_slot"))->x(), 16 + typed);
    EXPECT_EQ(h->property("color").value<QColor>(), QColor(0x1C, 0x1B, 0x1F));
    scheme_.set_scheme(ColorScheme::dark);
    EXPECT_EQ(h->property("color").value<QColor>(), QColor(0xE6, 0xE1, 0xE5));

    other_->forceActiveFocus();
    EXPECT_EQ(hint(), nullptr);
    input_->forceActiveFocus();
    EXPECT_NE(hint(), nullptr);
    field_->setProperty("suggestion_tail", QString());
    EXPECT_EQ(hint(), nullptr);
}

// An emptied field's hint is the whole suggestion, drawn where the
// placeholder stands: the placeholder gives way only while the hint shows.
TEST_F(Field, AnEmptyFieldsPlaceholderGivesWayToTheSuggestion) {
    QQuickItem* placeholder = testing::find_item(input_, QStringLiteral("input_placeholder"));
    ASSERT_NE(placeholder, nullptr);
    field_->setProperty("suggestion_tail", QStringLiteral("3840"));
    EXPECT_TRUE(placeholder->isVisible()) << "not focused: no hint";

    input_->forceActiveFocus();
    ASSERT_NE(hint(), nullptr);
    EXPECT_EQ(hint()->property("text").toString(), QStringLiteral("3840"));
    EXPECT_FALSE(placeholder->isVisible());
    QTest::keyClick(&w(), Qt::Key_Tab);
    EXPECT_EQ(root_text(), QStringLiteral("3840"));  // Tab still takes it

    // Emptied again with no suggestion to show, and with one but unfocused.
    w().setProperty("width_text", QString());
    field_->setProperty("suggestion_tail", QString());
    input_->forceActiveFocus();
    EXPECT_EQ(hint(), nullptr);
    EXPECT_TRUE(placeholder->isVisible());
    field_->setProperty("suggestion_tail", QStringLiteral("3840"));
    other_->forceActiveFocus();
    EXPECT_TRUE(placeholder->isVisible());
}

int colour_distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The text box of a field, right of the cursor: its background, and the
// pixel that stands out most from it, the ink of the text drawn there.
struct TextInk {
    QColor background;
    QColor ink;
};
TextInk text_ink(QQuickWindow& window, QQuickItem* field) {
    const QImage image = testing::grab(window);
    const QPoint origin = field->mapToScene(QPointF(0, 0)).toPoint();
    TextInk out{testing::pixel(image, origin.x() + 20, origin.y() + 4), {}};
    out.ink = out.background;
    for (int y = origin.y() + 12; y < origin.y() + 36; ++y) {
        for (int x = origin.x() + 20; x < origin.x() + int(field->width()) - 20; ++x) {
            const QColor c = testing::pixel(image, x, y);
            if (colour_distance(c, out.background) > colour_distance(out.ink, out.background)) out.ink = c;
        }
    }
    return out;
}

// A suggestion standing alone in an empty field looks like the placeholder
// it stands in for, not like typed text; behind typed text it is the inline
// completion it always was.
TEST_F(Field, AnEmptyFieldsSuggestionIsDrawnAsThePlaceholder) {
    QQuickItem* placeholder = testing::find_item(input_, QStringLiteral("input_placeholder"));
    ASSERT_NE(placeholder, nullptr);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        scheme_.set_scheme(scheme);
        w().setProperty("width_text", QString());
        field_->setProperty("suggestion_tail", QStringLiteral("3840"));
        input_->forceActiveFocus();
        ASSERT_NE(hint(), nullptr);
        EXPECT_EQ(hint()->property("color").value<QColor>(), placeholder->property("color").value<QColor>());
        EXPECT_EQ(hint()->opacity(), placeholder->opacity());
        // Its strongest ink is the placeholder's colour at the placeholder's opacity.
        const TextInk shown = text_ink(w(), field_);
        const QColor hint_ink = shown.ink;
        const QColor placeholder_ink = testing::blend(placeholder->property("color").value<QColor>(),
                                                      placeholder->opacity(), shown.background);
        EXPECT_TRUE(testing::near(hint_ink, placeholder_ink, 12))
            << hint_ink.name().toStdString() << " vs " << placeholder_ink.name().toStdString();

        QTest::keyClick(&w(), Qt::Key_Tab);  // Tab still takes it, as typed text
        ASSERT_EQ(root_text(), QStringLiteral("3840"));
        const QColor typed_ink = text_ink(w(), field_).ink;
        EXPECT_GT(colour_distance(typed_ink, hint_ink), 90)
            << typed_ink.name().toStdString() << " vs " << hint_ink.name().toStdString();

        // Behind typed text the tail keeps the typed text's weight.
        w().setProperty("width_text", QStringLiteral("38"));
        field_->setProperty("suggestion_tail", QStringLiteral("40"));
        input_->forceActiveFocus();
        ASSERT_NE(hint(), nullptr);
        EXPECT_EQ(hint()->opacity(), 1.0);
        EXPECT_NE(hint()->property("color").value<QColor>(), QColor(Qt::transparent));
    }
}

TEST_F(Field, HintHasNoRoomBehindALongText) {
    input_->forceActiveFocus();
    w().setProperty("width_text", QStringLiteral("1234567890123456"));
    ASSERT_NE(hint(), nullptr);
    EXPECT_EQ(testing::find_item(field_, QStringLiteral("suggestion_hint_slot"))->width(), 0);
}

struct TabCase {
    const char* what;
    const char* suggestion;
    const char* tail;
    const char* text_after;
    int edits;
};

TEST_F(Field, TabAcceptsTheSuggestionAndStillMovesTheFocus) {
    const std::vector<TabCase> cases = {
        {"suggestion with a tail", "3840", "40", "3840", 1},
        {"suggestion without a tail", "3840", "", "3840", 1},
        {"no suggestion", "", "", "38", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w().setProperty("width_text", QStringLiteral("38"));
        w().setProperty("calls", QVariant::fromValue(QStringList{}));
        field_->setProperty("suggestion", QString::fromLatin1(c.suggestion));
        field_->setProperty("suggestion_tail", QString::fromLatin1(c.tail));
        input_->forceActiveFocus();
        QTest::keyClick(&w(), Qt::Key_Tab);
        EXPECT_EQ(root_text(), QString::fromLatin1(c.text_after));
        EXPECT_EQ(calls().size(), c.edits);
        EXPECT_TRUE(other_->hasActiveFocus()) << "Tab did not move the focus on";
    }
    // After an acceptance the page's binding still holds.
    w().setProperty("width_text", QStringLiteral("2560"));
    EXPECT_EQ(field_->property("text").toString(), QStringLiteral("2560"));
}

TEST_F(Field, AccessibleNodeIsTheInputWithThePrompt) {
    QAccessibleInterface* node = accessible(input_);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::EditableText);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Streaming screen width in pixels"));
    EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("Suggested 3840. Press Tab to accept."));
    w().setProperty("width_text", QStringLiteral("38"));
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("38"));
    field_->setProperty("suggestion", QString());
    EXPECT_EQ(node->text(QAccessible::Description), QString());
}

TEST_F(Field, TakesWholeNumbersOnly) {
    input_->forceActiveFocus();
    type("1a2-");
    EXPECT_EQ(root_text(), QStringLiteral("12"));
}

}  // namespace
}  // namespace orvo::ui::components_test

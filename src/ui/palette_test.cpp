// The palettes: listed colours without an accent, the OKLCH tint with one,
// light and dark, read from the objects the markup binds to.
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ui/palettes.h"

namespace orvo::ui::palette_test {
namespace {

std::string hex(const QColor& c) { return c.name(QColor::HexRgb).toUpper().toStdString(); }

struct PaletteCase {
    const char* what;
    ColorScheme scheme;
    std::optional<Rgb> accent;
    // primary, on_primary, secondary_container, on_secondary_container
    std::array<const char*, 4> tinted;
    bool dark;
};

TEST(Palettes, RolesBySchemeAndAccent) {
    const Rgb navy = rgb_hex(0x0B3D91), grey = rgb_hex(0x808080);
    const std::vector<PaletteCase> cases = {
        {"light, no accent", ColorScheme::light, std::nullopt, {"#6750A4", "#FFFFFF", "#E8DEF8", "#1E192B"}, false},
        {"not set counts as light", ColorScheme::unset, std::nullopt,
         {"#6750A4", "#FFFFFF", "#E8DEF8", "#1E192B"}, false},
        {"dark, no accent", ColorScheme::dark, std::nullopt, {"#D0BCFF", "#371E73", "#4A4458", "#E8DEF8"}, true},
        // A dark accent gives its hue, not its lightness.
        {"light, dark accent", ColorScheme::light, navy, {"#2C5EB5", "#FFFFFF", "#D4E4FF", "#001849"}, false},
        {"dark, dark accent", ColorScheme::dark, navy, {"#ABCAFF", "#002D79", "#104196", "#D4E4FF"}, true},
        // A grey has no hue: the roles become greys of their own lightness.
        {"light, grey accent", ColorScheme::light, grey, {"#626262", "#FFFFFF", "#E3E3E3", "#1C1C1C"}, false},
        {"dark, grey accent", ColorScheme::dark, grey, {"#C9C9C9", "#343434", "#484848", "#E3E3E3"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettableColorScheme source;
        source.set_scheme(c.scheme);
        source.set_accent(c.accent);
        GeneratedGlobals g = init_generated_globals(source);
        const StylePalette& s = *g.style;
        const ThemePalette& t = *g.theme;
        EXPECT_EQ(hex(s.primary()), c.tinted[0]);
        EXPECT_EQ(hex(s.on_primary()), c.tinted[1]);
        EXPECT_EQ(hex(s.secondary_container()), c.tinted[2]);
        EXPECT_EQ(hex(s.on_secondary_container()), c.tinted[3]);
        EXPECT_EQ(s.dark(), c.dark);
        EXPECT_EQ(s.color_scheme(), static_cast<int>(c.scheme));
        // The untinted roles are the listed ones whatever the accent.
        const char* fg = c.dark ? "#E6E1E5" : "#1C1B1F";
        EXPECT_EQ(hex(s.foreground()), fg);
        EXPECT_EQ(hex(s.selection_foreground()), fg);
        EXPECT_EQ(s.selection_background().rgb(), s.primary().rgb());
        EXPECT_NEAR(s.selection_background().alphaF(), 0.3, 0.005);

        EXPECT_EQ(t.primary(), s.primary());
        EXPECT_EQ(t.on_primary(), s.on_primary());
        EXPECT_EQ(hex(t.surface()), c.dark ? "#1C1B1F" : "#FFFBFE");
        EXPECT_EQ(hex(t.on_surface()), fg);
        EXPECT_EQ(hex(t.surface_container()), c.dark ? "#2A282D" : "#F8F3F9");
        EXPECT_EQ(hex(t.outline()), c.dark ? "#938F99" : "#79747E");
        EXPECT_EQ(hex(t.on_surface_strong()), fg);
    }
}

TEST(Palettes, TintKeepsLightnessAndTakesTheAccentsHue) {
    const std::vector<Rgb> accents = {rgb_hex(0x0B3D91), rgb_hex(0x0078D4), rgb_hex(0xC42B1C), rgb_hex(0x107C10)};
    for (Rgb accent : accents) {
        for (Rgb listed : {rgb_hex(0x6750A4), rgb_hex(0xD0BCFF), rgb_hex(0x4A4458)}) {
            const Oklch out = to_oklch(tint(listed, accent));
            // A saturated accent leaves the gamut: chroma gives way, not lightness.
            EXPECT_NEAR(out.l, to_oklch(listed).l, 0.005);
            // Only the 8-bit rounding moves the hue.
            const double dh = std::abs(out.h - to_oklch(accent).h);
            EXPECT_LT(std::min(dh, 360.0 - dh), 3.0);
        }
    }
    // White and black have no room for chroma at all.
    EXPECT_EQ(tint(rgb_hex(0xFFFFFF), rgb_hex(0xFF00FF)), rgb_hex(0xFFFFFF));
    EXPECT_EQ(from_oklch(Oklch{2.0, 0.5, 30}), rgb_hex(0xFFFFFF));
    EXPECT_EQ(from_oklch(Oklch{-1.0, 0.5, 30}), rgb_hex(0x000000));
}

TEST(Palettes, ChangeOnlyWhenAColourChanges) {
    SettableColorScheme source;
    GeneratedGlobals g = init_generated_globals(source);
    QSignalSpy style_changed(g.style.get(), &StylePalette::changed);
    QSignalSpy theme_changed(g.theme.get(), &ThemePalette::changed);
    source.set_scheme(ColorScheme::light);  // light already: same colours, but the scheme role moved
    EXPECT_EQ(style_changed.count(), 1);
    source.set_scheme(ColorScheme::dark);
    EXPECT_EQ(style_changed.count(), 2);
    EXPECT_EQ(theme_changed.count(), 2);
    source.set_accent(rgb_hex(0x0078D4));
    EXPECT_EQ(style_changed.count(), 3);
    EXPECT_EQ(hex(g.theme->primary()), "#A0CDFF");
    source.set_accent(std::nullopt);
    EXPECT_EQ(hex(g.theme->primary()), "#D0BCFF");
}

// The Windows source: the scheme follows the application palette, live, and
// no accent is reported.
TEST(Palettes, ToolkitSchemeFollowsTheApplicationPalette) {
    const QPalette original = QGuiApplication::palette();
    ToolkitColorScheme source;
    GeneratedGlobals g = init_generated_globals(source);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QGuiApplication::setPalette(dark);
    EXPECT_EQ(source.scheme(), ColorScheme::dark);
    EXPECT_EQ(hex(g.theme->surface_container()), "#2A282D");
    EXPECT_FALSE(source.accent().has_value());
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    QGuiApplication::setPalette(light);
    EXPECT_EQ(source.scheme(), ColorScheme::light);
    EXPECT_EQ(hex(g.theme->surface_container()), "#F8F3F9");
    QGuiApplication::setPalette(original);
}

}  // namespace
}  // namespace orvo::ui::palette_test

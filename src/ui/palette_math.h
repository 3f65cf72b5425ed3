// The colour roles of the Quick Access UI, light and dark, and the accent
// tint: a role keeps its own OKLCH lightness and takes the accent's chroma
// and hue. Plain values, no toolkit.
#pragma once

#include <cstdint>
#include <optional>

namespace orvo::ui {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr Rgb rgb_hex(std::uint32_t v) {
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v)};
}

struct Oklch {
    double l = 0, c = 0, h = 0;  // lightness 0..1, chroma >= 0, hue in degrees
};

Oklch to_oklch(Rgb colour);
// Back to 8-bit sRGB. Lightness is clamped to 0..1; a colour outside the
// gamut loses chroma (lightness and hue kept) until it fits.
Rgb from_oklch(const Oklch& colour);

// The listed colour's lightness with the accent's chroma and hue.
Rgb tint(Rgb listed, Rgb accent);

// Roles of the toolkit style the UI relies on.
struct StyleColors {
    Rgb primary, on_primary, secondary_container, on_secondary_container, foreground,
        selection_foreground;
    // selection_background is primary at 30 % opacity.
    friend bool operator==(const StyleColors&, const StyleColors&) = default;
};

// The program's own roles.
struct ThemeColors {
    Rgb primary, on_primary, surface, on_surface, surface_container, outline, on_surface_strong;
};

// No accent: the listed values. With one, the accent-tinted roles are tinted.
StyleColors style_colors(bool dark, std::optional<Rgb> accent);
ThemeColors theme_colors(const StyleColors& style, bool dark);

}  // namespace orvo::ui

/*
 * Converts 8-bit sRGB colours to OKLCH and back, and builds the light and dark role tables on top
 * of that. style_colors picks the listed values for the scheme and, given an accent, sends some of
 * them through tint, which joins two to_oklch results and returns to 8 bits through from_oklch.
 * theme_colors takes the finished StyleColors as input, so it runs second. No function keeps
 * state, so equal arguments give equal colours.
 */
#include "ui/palette_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvo::ui {
namespace {

double to_linear(std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint8_t to_srgb8(double linear) {
    const double l = std::clamp(linear, 0.0, 1.0);
    const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

// Degrees per radian: multiply to get degrees, divide to get radians.
constexpr double kDegrees = 180.0 / std::numbers::pi;

}  // namespace

// The OKLab matrices of Björn Ottosson's definition.
Oklch to_oklch(Rgb colour) {
    const double r = to_linear(colour.r), g = to_linear(colour.g), b = to_linear(colour.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double lab_l = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double lab_a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double lab_b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    Oklch out;
    out.l = lab_l;
    out.c = std::hypot(lab_a, lab_b);
    // Near zero chroma both lab_a and lab_b are rounding noise, so their angle would be arbitrary.
    if (out.c < 0.00001) {
        out.h = 0;  // no defined hue for a grey
    } else {
        out.h = std::atan2(lab_b, lab_a) * kDegrees;
        // atan2 answers in -180..180; adding a turn maps -90 to 270.
        if (out.h < 0) out.h += 360.0;
    }
    return out;
}

namespace {

struct LinearRgb {
    double r, g, b;
    bool in_gamut() const {
        // The matrices leave rounding noise, so a colour on the edge of the gamut may come out
        // just past 0 or 1. The tolerance is far smaller than one 8-bit step.
        constexpr double e = 1e-7;
        return r >= -e && r <= 1 + e && g >= -e && g <= 1 + e && b >= -e && b <= 1 + e;
    }
};

// Runs to_oklch backwards: polar to a and b, then cubes in place of the cube roots. Channels may
// fall outside 0..1, so the caller has to test or clamp them.
LinearRgb oklch_to_linear(double lightness, double chroma, double hue) {
    const double a = chroma * std::cos(hue / kDegrees);
    const double b = chroma * std::sin(hue / kDegrees);
    const double l_ = lightness + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = lightness - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = lightness - 0.0894841775 * a - 1.2914855480 * b;
    const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return LinearRgb{4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                     -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                     -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

}  // namespace

// A colour outside sRGB keeps its lightness and hue and gives up chroma
// until it fits, so a tinted role never gets lighter or darker than listed.
Rgb from_oklch(const Oklch& colour) {
    const double lightness = std::clamp(colour.l, 0.0, 1.0);
    double chroma = std::max(colour.c, 0.0);
    if (!oklch_to_linear(lightness, chroma, colour.h).in_gamut()) {
        // Bisects on chroma. lo stays on the side that fits, starting from 0, a grey, which fits
        // at any clamped lightness; hi stays on the side that does not. From a chroma of 0.5 the
        // first probe is 0.25. Ending on lo keeps the result inside the gamut.
        double lo = 0.0, hi = chroma;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            (oklch_to_linear(lightness, mid, colour.h).in_gamut() ? lo : hi) = mid;
        }
        chroma = lo;
    }
    const LinearRgb c = oklch_to_linear(lightness, chroma, colour.h);
    return Rgb{to_srgb8(c.r), to_srgb8(c.g), to_srgb8(c.b)};
}

// The accent's chroma may be more than the listed lightness can hold; from_oklch then reduces it.
// A grey accent brings almost none, so 0x6750A4 tinted with 0x808080 becomes the grey 0x626262.
Rgb tint(Rgb listed, Rgb accent) {
    const Oklch base = to_oklch(listed);
    const Oklch hue = to_oklch(accent);
    return from_oklch(Oklch{std::clamp(base.l, 0.0, 1.0), std::max(hue.c, 0.0), hue.h});
}

StyleColors style_colors(bool dark, std::optional<Rgb> accent) {
    StyleColors c;
    if (dark) {
        c.primary = rgb_hex(0xD0BCFF);
        c.on_primary = rgb_hex(0x371E73);
        c.secondary_container = rgb_hex(0x4A4458);
        c.on_secondary_container = rgb_hex(0xE8DEF8);
        c.foreground = rgb_hex(0xE6E1E5);
        c.selection_foreground = rgb_hex(0xE6E1E5);
    } else {
        c.primary = rgb_hex(0x6750A4);
        c.on_primary = rgb_hex(0xFFFFFF);
        c.secondary_container = rgb_hex(0xE8DEF8);
        c.on_secondary_container = rgb_hex(0x1E192B);
        c.foreground = rgb_hex(0x1C1B1F);
        c.selection_foreground = rgb_hex(0x1C1B1F);
    }
    // foreground and selection_foreground are left out here, so text keeps its listed colour under
    // any accent.
    if (accent) {
        c.primary = tint(c.primary, *accent);
        if (dark) c.on_primary = tint(c.on_primary, *accent);  // white stays white in light
        c.secondary_container = tint(c.secondary_container, *accent);
        c.on_secondary_container = tint(c.on_secondary_container, *accent);
    }
    return c;
}

// Only the two copied roles carry the accent. dark must be the value the style was built with, or
// light and dark roles would mix.
ThemeColors theme_colors(const StyleColors& style, bool dark) {
    ThemeColors t;
    t.primary = style.primary;
    t.on_primary = style.on_primary;
    t.surface = dark ? rgb_hex(0x1C1B1F) : rgb_hex(0xFFFBFE);
    t.on_surface = dark ? rgb_hex(0xE6E1E5) : rgb_hex(0x1C1B1F);
    t.surface_container = dark ? rgb_hex(0x2A282D) : rgb_hex(0xF8F3F9);
    t.outline = dark ? rgb_hex(0x938F99) : rgb_hex(0x79747E);
    t.on_surface_strong = dark ? rgb_hex(0xE6E1E5) : rgb_hex(0x1C1B1F);
    return t;
}

}  // namespace orvo::ui

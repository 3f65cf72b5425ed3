/*
 * Exposes the computed colour roles to markup as two QObjects and carries changes through them.
 * The source's changed signal runs StylePalette::refresh, which recomputes and signals only on a
 * difference; that signal runs ThemePalette::refresh, which reads the style again. The theme holds
 * a reference to its style, so the style must be created first and outlive it.
 */
#include "ui/palettes.h"

namespace orvo::ui {

QColor to_qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

StylePalette::StylePalette(ColorSchemeSource& source, QObject* parent)
    : QObject(parent), source_(&source) {
    colors_ = style_colors(false, std::nullopt);
    refresh();
    connect(&source, &ColorSchemeSource::changed, this, &StylePalette::refresh);
}

void StylePalette::refresh() {
    // The QPointer turns null when the source is destroyed; the palette then keeps its last
    // colours.
    if (!source_) return;
    const ColorScheme scheme = source_->scheme();
    const bool dark = scheme == ColorScheme::dark;
    const std::optional<Rgb> accent = source_->accent();
    const StyleColors colors = style_colors(dark, accent);
    // The scheme is compared as well as the colours because color_scheme shares the changed
    // signal: going from unset to light leaves the colours equal, yet bindings on the scheme must
    // update.
    const bool same = scheme == scheme_ && dark == dark_ && colors == colors_;
    // Stored before the signal, since ThemePalette::refresh and bindings read these members while
    // it is being emitted.
    scheme_ = scheme;
    dark_ = dark;
    colors_ = colors;
    if (!same) Q_EMIT changed();
}

QColor StylePalette::primary() const { return to_qcolor(colors_.primary); }
QColor StylePalette::on_primary() const { return to_qcolor(colors_.on_primary); }
QColor StylePalette::secondary_container() const { return to_qcolor(colors_.secondary_container); }
QColor StylePalette::on_secondary_container() const { return to_qcolor(colors_.on_secondary_container); }
QColor StylePalette::foreground() const { return to_qcolor(colors_.foreground); }
QColor StylePalette::selection_background() const {
    QColor c = primary();
    c.setAlphaF(0.3f);
    return c;
}
QColor StylePalette::selection_foreground() const { return to_qcolor(colors_.selection_foreground); }

ThemePalette::ThemePalette(const StylePalette& style, QObject* parent) : QObject(parent), style_(style) {
    colors_ = theme_colors(style.colors(), style.dark());
    connect(&style, &StylePalette::changed, this, &ThemePalette::refresh);
}

// Emits without comparing, so a scheme change that leaves the theme colours equal is signalled
// too.
void ThemePalette::refresh() {
    colors_ = theme_colors(style_.colors(), style_.dark());
    Q_EMIT changed();
}

QColor ThemePalette::primary() const { return to_qcolor(colors_.primary); }
QColor ThemePalette::on_primary() const { return to_qcolor(colors_.on_primary); }
QColor ThemePalette::surface() const { return to_qcolor(colors_.surface); }
QColor ThemePalette::on_surface() const { return to_qcolor(colors_.on_surface); }
QColor ThemePalette::surface_container() const { return to_qcolor(colors_.surface_container); }
QColor ThemePalette::outline() const { return to_qcolor(colors_.outline); }
QColor ThemePalette::on_surface_strong() const { return to_qcolor(colors_.on_surface_strong); }

// The theme refers to the heap object, not to the globals struct, so moving the struct keeps that
// reference valid. Members are destroyed in reverse order, which removes the theme before its
// style.
GeneratedGlobals init_generated_globals(ColorSchemeSource& source) {
    GeneratedGlobals globals;
    globals.style = std::make_unique<StylePalette>(source);
    globals.theme = std::make_unique<ThemePalette>(*globals.style);
    return globals;
}

}  // namespace orvo::ui

/*
 * Keeps plain pointers to the two palettes, which their maker owns and must keep alive, and
 * signals a change only when the pointer differs.
 */
#include "ui/quick_access_root.h"

namespace orvo::ui {

QuickAccessRoot::QuickAccessRoot(QWindow* parent) : QQuickWindow(parent) {}

QuickAccessRoot::~QuickAccessRoot() = default;

void QuickAccessRoot::set_style_palette(StylePalette* palette) {
    if (style_palette_ == palette) return;
    style_palette_ = palette;
    Q_EMIT style_palette_changed();
}

void QuickAccessRoot::set_theme_palette(ThemePalette* palette) {
    if (theme_palette_ == palette) return;
    theme_palette_ = palette;
    Q_EMIT theme_palette_changed();
}

}  // namespace orvo::ui

// The two palettes every component tree binds its colours to. Each role is
// recomputed when the colour scheme or the accent changes, so the UI
// recolours live.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "ui/color_scheme.h"
#include "ui/palette_math.h"

namespace orvo::ui {

// The style roles the own controls and the toolkit's standard parts use.
class StylePalette final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each window is given its palettes")
    Q_PROPERTY(QColor primary READ primary NOTIFY changed FINAL)
    Q_PROPERTY(QColor on_primary READ on_primary NOTIFY changed FINAL)
    Q_PROPERTY(int color_scheme READ color_scheme NOTIFY changed FINAL)
    Q_PROPERTY(QColor secondary_container READ secondary_container NOTIFY changed FINAL)
    Q_PROPERTY(QColor on_secondary_container READ on_secondary_container NOTIFY changed FINAL)
    Q_PROPERTY(bool dark READ dark NOTIFY changed FINAL)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY changed FINAL)
    Q_PROPERTY(QColor selection_background READ selection_background NOTIFY changed FINAL)
    Q_PROPERTY(QColor selection_foreground READ selection_foreground NOTIFY changed FINAL)
public:
    explicit StylePalette(ColorSchemeSource& source, QObject* parent = nullptr);

    QColor primary() const;
    QColor on_primary() const;
    int color_scheme() const { return static_cast<int>(scheme_); }
    QColor secondary_container() const;
    QColor on_secondary_container() const;
    bool dark() const { return dark_; }
    QColor foreground() const;
    QColor selection_background() const;
    QColor selection_foreground() const;
    const StyleColors& colors() const { return colors_; }

Q_SIGNALS:
    void changed();

private:
    void refresh();

    QPointer<ColorSchemeSource> source_;
    ColorScheme scheme_ = ColorScheme::unset;
    bool dark_ = false;
    StyleColors colors_;
};

// The program's own roles: page backgrounds, cards, secondary texts, outlines.
class ThemePalette final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each window is given its palettes")
    Q_PROPERTY(QColor primary READ primary NOTIFY changed FINAL)
    Q_PROPERTY(QColor on_primary READ on_primary NOTIFY changed FINAL)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed FINAL)
    Q_PROPERTY(QColor on_surface READ on_surface NOTIFY changed FINAL)
    Q_PROPERTY(QColor surface_container READ surface_container NOTIFY changed FINAL)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed FINAL)
    Q_PROPERTY(QColor on_surface_strong READ on_surface_strong NOTIFY changed FINAL)
public:
    explicit ThemePalette(const StylePalette& style, QObject* parent = nullptr);

    QColor primary() const;
    QColor on_primary() const;
    QColor surface() const;
    QColor on_surface() const;
    QColor surface_container() const;
    QColor outline() const;
    QColor on_surface_strong() const;

Q_SIGNALS:
    void changed();

private:
    void refresh();

    const StylePalette& style_;
    ThemeColors colors_;
};

// One component tree's palettes: the style palette first, then the theme
// palette that forwards two of its roles.
struct GeneratedGlobals {
    std::unique_ptr<StylePalette> style;
    std::unique_ptr<ThemePalette> theme;
};

GeneratedGlobals init_generated_globals(ColorSchemeSource& source);

QColor to_qcolor(Rgb colour);

}  // namespace orvo::ui

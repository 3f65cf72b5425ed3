/*
 * Makes the root window from its markup, with or without reading it ahead. The reading ahead fills
 * an engine in the background; new_quick_access_window() takes that engine over, or makes a fresh
 * one, and loads the same address on it, so what was read is not read again. The palettes are made
 * before the object and handed in at its creation, and a failure at any step returns the
 * component's errors as text.
 */
#include "ui/quick_access_window.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// Has to stand outside any namespace, as the macro declares the plugin's symbols at global scope.
Q_IMPORT_QML_PLUGIN(Orvo_QuickAccessPlugin)

namespace orvo::ui {

// A call to this empty function makes the linker keep this object file, and the plugin import
// above with it.
void link_quick_access_module() {}

QuickAccessWindow::~QuickAccessWindow() = default;
QuickAccessMarkup::~QuickAccessMarkup() = default;

std::unique_ptr<QuickAccessMarkup> start_reading_quick_access_markup() {
    std::unique_ptr<QuickAccessMarkup> markup(new QuickAccessMarkup());
    markup->engine_ = std::make_unique<QQmlEngine>();
    markup->reading_ = std::make_unique<QQmlComponent>(
        markup->engine_.get(), QUrl(QString::fromLatin1(kQuickAccessWindowUrl)), QQmlComponent::Asynchronous);
    return markup;
}

void QuickAccessMarkup::wait_until_read() {
    // A component of the same file, made synchronously, waits for the
    // reading ahead.
    QQmlComponent waiting(engine_.get(), QUrl(QString::fromLatin1(kQuickAccessWindowUrl)));
}

namespace {
std::string component_errors(const QQmlComponent& component) {
    std::string text;
    for (const auto& error : component.errors()) {
        if (!text.empty()) text += "; ";
        text += error.toString().toStdString();
    }
    // Several errors are joined as "a; b"; a component that lists none still gives a text to show.
    return text.empty() ? std::string("unknown error") : text;
}
}  // namespace

Result<std::shared_ptr<QuickAccessWindow>, std::string> new_quick_access_window(
    ColorSchemeSource& scheme, std::unique_ptr<QuickAccessMarkup> markup) {
    if (!qGuiApp) return fail(std::string("the UI toolkit has no application object"));
    std::shared_ptr<QuickAccessWindow> window(new QuickAccessWindow());
    window->engine_ = markup ? std::move(markup->engine_) : std::make_unique<QQmlEngine>();
    window->globals_ = init_generated_globals(scheme);
    // globals_ owns both palettes, so the engine's garbage collector must not delete them as well.
    QQmlEngine::setObjectOwnership(window->globals_.style.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(window->globals_.theme.get(), QQmlEngine::CppOwnership);

    // Waits for the reading ahead, if any, as the engine knows the file.
    QQmlComponent component(window->engine_.get(), QUrl(QString::fromLatin1(kQuickAccessWindowUrl)));
    if (component.isError()) return fail("Quick Access window: " + component_errors(component));
    // Both palettes are REQUIRED properties of the root, so a plain create() would fail; given
    // here, they are set before the bindings run.
    QObject* object = component.createWithInitialProperties(
        {{"style_palette", QVariant::fromValue(window->globals_.style.get())},
         {"theme_palette", QVariant::fromValue(window->globals_.theme.get())}});
    if (!object) return fail("Quick Access window: " + component_errors(component));
    auto* quick = qobject_cast<QuickAccessRoot*>(object);
    if (!quick) {
        // Nothing owns the object yet, so a root of the wrong type is deleted by hand.
        delete object;
        return fail(std::string("Quick Access window: the root is not the Quick Access root"));
    }
    window->root_.reset(quick);
    window->host_ = std::make_unique<QuickWindowHost>(quick);
    return window;
}

}  // namespace orvo::ui

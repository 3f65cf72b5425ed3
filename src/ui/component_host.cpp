/*
 * Builds a window from a QML fragment and keeps the engine and palettes it uses alive. The
 * constructor does the whole job, and a failed load leaves no window but fills the error text, so
 * errors() has to be checked before window() is used.
 */
#include "ui/component_host.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include "ui/quick_access_window.h"

namespace orvo::ui {

// With duplicate names the first match wins: a parent before its children, and one child's whole
// subtree before the next child.
QQuickItem* find_named_item(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems()) {
        if (QQuickItem* found = find_named_item(child, name)) return found;
    }
    return nullptr;
}

ComponentHost::ComponentHost(const std::string& body, ColorSchemeSource& scheme)
    : engine_(std::make_unique<QQmlEngine>()), globals_(init_generated_globals(scheme)) {
    link_quick_access_module();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    // globals_ keeps ownership of both palettes, so the QML engine must not garbage-collect them.
    QQmlEngine::setObjectOwnership(globals_.style.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(globals_.theme.get(), QQmlEngine::CppOwnership);
    // The body lands inside the root element, so its bindings can refer to the root as `host`.
    const std::string source = R"(
import QtQuick
import Orvo.QuickAccess
QuickAccessRoot {
    id: host
    width: 384
    height: 544
    color: theme_palette.surface_container
)" + body + "\n}\n";
    QQmlComponent component(engine_.get());
    component.setData(QByteArray::fromStdString(source), QUrl(QStringLiteral("qrc:/ui_tests/Host.qml")));
    // Qt 6.4 dereferences a null creator when asked to create from markup
    // that failed to load: report the errors instead.
    if (component.isError()) {
        for (const auto& e : component.errors()) errors_ += e.toString().toStdString() + "\n";
        return;
    }
    QObject* object = component.createWithInitialProperties(
        {{"style_palette", QVariant::fromValue(globals_.style.get())},
         {"theme_palette", QVariant::fromValue(globals_.theme.get())}});
    for (const auto& e : component.errors()) errors_ += e.toString().toStdString() + "\n";
    window_.reset(qobject_cast<QQuickWindow*>(object));
}

// Defined here, where QQmlEngine is a complete type, as the unique_ptr's deleter requires.
ComponentHost::~ComponentHost() = default;

QQuickItem* ComponentHost::item(const QString& object_name) const {
    if (!window_) return nullptr;
    return find_named_item(window_->contentItem(), object_name);
}

}  // namespace orvo::ui

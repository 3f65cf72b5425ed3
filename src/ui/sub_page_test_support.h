// Helpers of the sub-page tests: a log of every callback the window fires
// and of every root property the markup writes before it, pointer and key
// input by object name, colours by scheme, and the accessible nodes a
// screen reader finds inside a page.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ui/ui_test_support.h"

namespace orvo::ui::testing {

inline std::string describe(const UiValue& value) {
    struct Print {
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(int v) const { return std::to_string(v); }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const std::vector<std::string>&) const { return "[strings]"; }
        std::string operator()(const std::vector<int>&) const { return "[ints]"; }
    };
    return std::visit(Print{}, value);
}

// One node a screen reader reads: its role and its name.
struct ReaderNode {
    QAccessible::Role role;
    std::string name;
    bool operator==(const ReaderNode&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ReaderNode& node) {
    return out << "{" << static_cast<int>(node.role) << ", \"" << node.name << "\"}";
}

inline bool inside(QObject* object, const QQuickItem* ancestor) {
    for (auto* item = qobject_cast<QQuickItem*>(object); item; item = item->parentItem()) {
        if (item == ancestor) return true;
    }
    return false;
}

inline QAccessibleInterface* node_of(QObject* object) {
    QAccessible::setActive(true);
    return QAccessible::queryAccessibleInterface(object);
}

// The nodes under the window whose items lie inside `within`, in tree order.
inline void collect_nodes(QAccessibleInterface* node, const QQuickItem* within, std::vector<ReaderNode>& out) {
    if (!node) return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child) continue;
        if (inside(child->object(), within) && !child->state().invisible) {
            out.push_back({child->role(), child->text(QAccessible::Name).toStdString()});
        }
        collect_nodes(child, within, out);
    }
}

inline std::vector<ReaderNode> nodes_inside(QQuickWindow& window, const QQuickItem* within) {
    std::vector<ReaderNode> out;
    collect_nodes(node_of(&window), within, out);
    return out;
}

// A fresh window whose callbacks all write into `log`: "name" or
// "name(arg)", and "property=value" for each write by the markup, which
// comes before the callback it belongs to.
class SubPageTest : public QuickAccessWindowTest {
protected:
    void SetUp() override {
        QuickAccessWindowTest::SetUp();
        record();
    }
    void record() {
        log.clear();
        for (const auto& callback : view().callbacks()) {
            const std::string name = callback.name;
            if (callback.arg == UiCallbackArg::integer) {
                (void)view().on(name, UiIntHandler([this, name](int v) { log.push_back(name + "(" + std::to_string(v) + ")"); }));
            } else {
                (void)view().on(name, UiHandler([this, name] { log.push_back(name); }));
            }
        }
        window_->bridge().set_edit_listener(
            [this](const std::string& name, const UiValue& value) { log.push_back(name + "=" + describe(value)); });
    }
    // Shows the window with the flag's page and renders it once.
    void open(const char* flag) {
        set(flag, true);
        (void)grab(w());
        log.clear();
    }
    QQuickItem* item(const char* name) {
        QQuickItem* found = find_item(w(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The shown item of that name, in a popup as well (popups are drawn in
    // the window's overlay, not under the item that opened them).
    QQuickItem* shown_item(const QString& name) {
        for (QQuickItem* i : all_items(w().contentItem())) {
            if (i->objectName() == name && i->isVisible()) return i;
        }
        return nullptr;
    }
    QRectF box(const char* name) {
        QQuickItem* i = item(name);
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    QPoint centre(QQuickItem* i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }
    void click(const char* name) { QTest::mouseClick(&w(), Qt::LeftButton, {}, centre(item(name))); }
    void click_at(QPoint at) { QTest::mouseClick(&w(), Qt::LeftButton, {}, at); }
    void type(const char* keys) {
        for (const char* k = keys; *k; ++k) QTest::keyClick(&w(), *k);
    }
    std::string text_of(const char* name) { return item(name)->property("text").toString().toStdString(); }
    QColor colour_of(const char* name, const char* property = "color") {
        return item(name)->property(property).value<QColor>();
    }
    void use_scheme(bool dark) { scheme_.set_scheme(dark ? ColorScheme::dark : ColorScheme::light); }

    std::vector<std::string> log;
};

}  // namespace orvo::ui::testing

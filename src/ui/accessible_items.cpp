#include "ui/accessible_items.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <algorithm>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QValidator>

namespace orvo::ui {
namespace {

// An item Qt Quick exposes carries its Accessible attached object as a child.
const QObject* attached_of(const QQuickItem* item) {
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached")) return child;
    }
    return nullptr;
}
bool exposed(const QQuickItem* item) { return attached_of(item) != nullptr; }

// Tells a connected screen reader that the value changed or the list
// opened or closed.
class DropDownEvents final : public QObject {
    Q_OBJECT
public:
    explicit DropDownEvents(QQuickItem* item) : item_(item) {
        connect(item, SIGNAL(current_valueChanged()), this, SLOT(value_changed()));
        connect(item, SIGNAL(list_openChanged()), this, SLOT(open_changed()));
    }

private Q_SLOTS:
    void value_changed() {
        if (!item_ || !QAccessible::isActive()) return;
        QAccessibleValueChangeEvent event(item_, item_->property("current_value"));
        QAccessible::updateAccessibility(&event);
    }
    void open_changed() {
        if (!item_ || !QAccessible::isActive()) return;
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(item_, changed);
        QAccessible::updateAccessibility(&event);
    }

private:
    QPointer<QQuickItem> item_;
};

// What every own node shares: it stands for one item, has no children of
// its own, and hangs under the nearest item Qt Quick exposes.
class ItemNode : public QAccessibleObject {
public:
    explicit ItemNode(QQuickItem* item) : QAccessibleObject(item), item_(item) {}

    QAccessibleInterface* parent() const override {
        if (!item_) return nullptr;
        QQuickWindow* window = item_->window();
        QQuickItem* content = window ? window->contentItem() : nullptr;
        for (QQuickItem* up = item_->parentItem(); up; up = up->parentItem()) {
            if (up == content) return QAccessible::queryAccessibleInterface(window);
            if (exposed(up)) return QAccessible::queryAccessibleInterface(up);
        }
        return nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QWindow* window() const override { return item_ ? item_->window() : nullptr; }

    QRect rect() const override {
        if (!item_ || !item_->window()) return {};
        const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
        return QRect(item_->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!item_) {
            s.invalid = true;
            return s;
        }
        s.disabled = !item_->isEnabled();
        s.invisible = !item_->isVisible();
        return s;
    }

protected:
    QPointer<QQuickItem> item_;
};

// The markup's drop-down: its properties are read by name, its list opened
// through the same function a click calls.
class DropDownNode final : public ItemNode, public QAccessibleActionInterface {
public:
    explicit DropDownNode(QQuickItem* item) : ItemNode(item), events_(item) {}

    QAccessible::Role role() const override { return QAccessible::ComboBox; }

    QString text(QAccessible::Text t) const override {
        if (!item_) return {};
        switch (t) {
        case QAccessible::Name: return item_->property("accessible_label").toString();
        case QAccessible::Value: return item_->property("current_value").toString();
        default: return {};
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = ItemNode::state();
        if (!item_) return s;
        const bool open = item_->property("list_open").toBool();
        s.focusable = true;
        s.focused = item_->hasActiveFocus();
        s.expandable = true;
        s.expanded = open;
        s.collapsed = !open;
        s.hasPopup = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Expand is the one action; UI Automation's expand maps to show-menu.
    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& name) override {
        if (item_ && name == showMenuAction()) QMetaObject::invokeMethod(item_, "open_list");
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    DropDownEvents events_;
};

// A progress indicator with a range and no value while it is indeterminate:
// Qt Quick 6.4 gives a progress bar role no value interface.
class ProgressNode final : public ItemNode, public QAccessibleValueInterface {
public:
    using ItemNode::ItemNode;

    QAccessible::Role role() const override { return QAccessible::ProgressBar; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return currentValue().toString();
        return {};
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    QVariant currentValue() const override {
        if (!item_ || item_->property("indeterminate").toBool()) return {};
        return item_->property("value");
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return item_ ? item_->property("maximum_value") : QVariant(); }
    QVariant minimumValue() const override { return item_ ? item_->property("minimum_value") : QVariant(); }
    QVariant minimumStepSize() const override { return {}; }
};

// The name a piece of markup gave its Accessible attached object.
QString attached_text(const QQuickItem* item, const char* name) {
    const QObject* attached = attached_of(item);
    return attached ? attached->property(name).toString() : QString();
}

// A pointer-only button (a glyph button's or a card's touch area): a
// button that a screen reader can read but is offered no action, since
// neither a press nor the keyboard would do anything there.
class PointerButtonNode final : public ItemNode {
public:
    using ItemNode::ItemNode;

    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text t) const override {
        if (!item_) return {};
        switch (t) {
        case QAccessible::Name: return attached_text(item_, "name");
        case QAccessible::Description: return attached_text(item_, "description");
        default: return {};
        }
    }
};

// The pages' line input: what Qt Quick gives a text input (its value, its
// text and caret, a new value set by the reader), and the placeholder as
// the help text, where UI Automation's readers look for it.
class LineInputNode final : public ItemNode, public QAccessibleTextInterface {
public:
    using ItemNode::ItemNode;

    QAccessible::Role role() const override { return QAccessible::EditableText; }

    QString text(QAccessible::Text t) const override {
        if (!item_) return {};
        switch (t) {
        case QAccessible::Name: return item_->property("accessible_label").toString();
        case QAccessible::Description: return attached_text(item_, "description");
        case QAccessible::Value: return content();
        case QAccessible::Help: return item_->property("placeholder").toString();
        default: return {};
        }
    }
    // A reader's new value: the input's text, as typing would leave it,
    // and one user's edit of it. In a decimal input a comma is the point.
    // A value the input's check refuses is refused whole, before the text
    // is touched: the old text stays and no edit is reported (the input
    // replaces in two steps, and a refused second step would leave it
    // empty).
    void setText(QAccessible::Text t, const QString& value) override {
        if (!item_ || t != QAccessible::Value || item_->property("readOnly").toBool()) return;
        QString taken = value;
        if (item_->property("comma_is_point").toBool()) taken.replace(QLatin1Char(','), QLatin1Char('.'));
        if (const auto* check = qobject_cast<const QValidator*>(item_->property("validator").value<QObject*>())) {
            QString probe = taken;
            int at = static_cast<int>(probe.size());
            if (check->validate(probe, at) == QValidator::Invalid) return;
        }
        QMetaObject::invokeMethod(item_, "replace_all", Q_ARG(QString, taken));
    }

    QAccessible::State state() const override {
        QAccessible::State s = ItemNode::state();
        if (!item_) return s;
        s.focusable = true;
        s.focused = item_->hasActiveFocus();
        s.editable = true;
        s.readOnly = item_->property("readOnly").toBool();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }

    // The text interface, over the input's own properties.
    void selection(int selection_index, int* start, int* end) const override {
        *start = *end = 0;
        if (!item_ || selection_index != 0) return;
        *start = item_->property("selectionStart").toInt();
        *end = item_->property("selectionEnd").toInt();
    }
    int selectionCount() const override {
        if (!item_) return 0;
        return item_->property("selectionStart").toInt() != item_->property("selectionEnd").toInt() ? 1 : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override {
        if (item_) QMetaObject::invokeMethod(item_, "deselect");
    }
    void setSelection(int, int start, int end) override {
        if (item_) QMetaObject::invokeMethod(item_, "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int cursorPosition() const override { return item_ ? item_->property("cursorPosition").toInt() : 0; }
    void setCursorPosition(int position) override {
        if (item_) item_->setProperty("cursorPosition", position);
    }
    QString text(int start, int end) const override { return content().mid(start, std::max(0, end - start)); }
    int characterCount() const override { return static_cast<int>(content().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset;
        return {};
    }

private:
    QString content() const { return item_ ? item_->property("text").toString() : QString(); }
};

QAccessibleInterface* own_items(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) return nullptr;
    // Only the own parts declare these markers.
    const QMetaObject* meta = item->metaObject();
    if (meta->indexOfProperty("accessible_combo_box") >= 0) return new DropDownNode(item);
    if (meta->indexOfProperty("accessible_progress_indicator") >= 0) return new ProgressNode(item);
    if (meta->indexOfProperty("accessible_pointer_button") >= 0) return new PointerButtonNode(item);
    if (meta->indexOfProperty("accessible_line_input") >= 0) return new LineInputNode(item);
    return nullptr;
}

}  // namespace

void install_accessible_items() {
    static const bool installed = [] {
        QAccessible::installFactory(&own_items);
        return true;
    }();
    (void)installed;
}

}  // namespace orvo::ui

#include "accessible_items.moc"

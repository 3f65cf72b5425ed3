/*
 * Builds a view of a QML root object by walking its meta-object once, in the constructor, and
 * recording what can be carried. get and set then translate between UiValue and QVariant using the
 * recorded type and index. Callback signals travel through a Relay into the callback table, while
 * property change signals travel through a ChangeRelay to changed, which tells the edit listener.
 * A ControllerWriteScope opened by set separates the controller's writes from the markup's own.
 */
#include "ui/qml_bridge.h"

#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QStringList>
#include <QVariant>
#include <set>

namespace orvo::ui {

// Receives one QML signal and hands it to the callback table.
class QmlObjectBridge::Relay final : public QObject {
    Q_OBJECT
public:
    // QML signals are known only at run time, so each one gets an object of its own that remembers
    // the name. The constructor of the bridge picks the slot that matches the signal's argument.
    // The table must outlive the relay, which the bridge's member order ensures.
    Relay(CallbackTable& table, std::string name) : table_(table), name_(std::move(name)) {}
public Q_SLOTS:
    void fire() { table_.fire(name_); }
    void fire_int(int argument) { table_.fire(name_, argument); }

private:
    CallbackTable& table_;
    std::string name_;
};

// Receives one property's change signal.
class QmlObjectBridge::ChangeRelay final : public QObject {
    Q_OBJECT
public:
    // property is a position in properties_, not a meta-object index. A position stays valid while
    // the vector grows during construction, where a pointer to an element might not.
    ChangeRelay(QmlObjectBridge& bridge, std::size_t property) : bridge_(bridge), property_(property) {}
public Q_SLOTS:
    void changed() { bridge_.changed(property_); }

private:
    QmlObjectBridge& bridge_;
    std::size_t property_;
};

namespace {

// Matches the exact type and converts nothing, so a double property, for instance, yields no type
// and ends up in unsupported_.
std::optional<UiType> ui_type_of(QMetaType type) {
    if (type == QMetaType::fromType<bool>()) return UiType::boolean;
    if (type == QMetaType::fromType<int>()) return UiType::integer;
    if (type == QMetaType::fromType<QString>()) return UiType::string;
    if (type == QMetaType::fromType<QStringList>() || type == QMetaType::fromType<QList<QString>>()) {
        return UiType::string_model;
    }
    if (type == QMetaType::fromType<QList<int>>()) return UiType::int_model;
    return std::nullopt;
}

bool is_object_pointer(QMetaType type) { return (type.flags() & QMetaType::PointerToQObject) != 0; }

}  // namespace

QmlObjectBridge::QmlObjectBridge(QObject* root) : root_(root), table_(this) {
    const QMetaObject* meta = root->metaObject();
    std::set<int> notify_signals;
    // Starting at the offset skips everything inherited, leaving the properties that the root's
    // own meta-object adds.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // Collected before the type checks, so that change signals of skipped and unsupported
        // properties are also kept out of the callbacks. The signal loop below relies on this set
        // being complete.
        if (property.hasNotifySignal()) notify_signals.insert(property.notifySignalIndex());
        // Object properties (the palettes, page references) are the markup's own.
        if (is_object_pointer(property.metaType())) continue;
        if (const auto type = ui_type_of(property.metaType())) {
            if (property.hasNotifySignal()) {
                // The current size is the position this property takes in the push_back below:
                // with two already recorded, the relay gets 2. Nothing may be added to properties_
                // in between.
                auto relay = std::make_unique<ChangeRelay>(*this, properties_.size());
                // Connects by index because no typed signal exists to name. The slot is looked up
                // by its text, so renaming it would still compile but the lookup would return -1.
                QMetaObject::connect(root, property.notifySignalIndex(), relay.get(),
                                     relay->metaObject()->indexOfSlot("changed()"));
                change_relays_.push_back(std::move(relay));
            }
            properties_.push_back({property.name(), *type, i});
        } else {
            unsupported_.push_back(std::string(property.name()) + ": " + property.typeName());
        }
    }
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // i and the stored notify indexes both count from the start of the whole meta-object,
        // inherited methods included, so they can be compared directly.
        if (method.methodType() != QMetaMethod::Signal || notify_signals.count(i)) continue;
        const std::string name = method.name().toStdString();
        const char* slot = nullptr;
        UiCallbackArg arg = UiCallbackArg::none;
        if (method.parameterCount() == 0) {
            slot = "fire()";
        } else if (method.parameterCount() == 1 && method.parameterMetaType(0) == QMetaType::fromType<int>()) {
            slot = "fire_int(int)";
            arg = UiCallbackArg::integer;
        } else {
            unsupported_.push_back(method.methodSignature().toStdString());
            continue;
        }
        // Declared before connecting, so the table has the name and argument kind before the
        // signal can reach it.
        table_.declare(name, arg);
        auto relay = std::make_unique<Relay>(table_, name);
        const int slot_index = relay->metaObject()->indexOfSlot(slot);
        QMetaObject::connect(root, i, relay.get(), slot_index);
        relays_.push_back(std::move(relay));
    }
}

// Defined here because deleting the relays through unique_ptr needs their complete types, which
// the header only forward-declares.
QmlObjectBridge::~QmlObjectBridge() = default;

std::vector<UiPropertyInfo> QmlObjectBridge::properties() const {
    std::vector<UiPropertyInfo> out;
    for (const auto& p : properties_) out.push_back({p.name, p.type});
    return out;
}

// The returned pointer stays usable because properties_ is filled in the constructor and not
// changed afterwards.
const QmlObjectBridge::Property* QmlObjectBridge::find(std::string_view name) const {
    for (const auto& p : properties_) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Reads the live value on each call and caches nothing. An unknown name is reported before a
// destroyed root.
Result<UiValue, std::string> QmlObjectBridge::get(std::string_view name) const {
    const Property* p = find(name);
    if (!p) return fail("no property named " + std::string(name));
    if (!root_) return fail(std::string("the window is gone"));
    const QVariant v = root_->metaObject()->property(p->index).read(root_);
    switch (p->type) {
        case UiType::boolean: return UiValue(v.toBool());
        case UiType::integer: return UiValue(v.toInt());
        case UiType::string: return UiValue(v.toString().toStdString());
        case UiType::string_model: {
            std::vector<std::string> out;
            for (const QString& s : v.toStringList()) out.push_back(s.toStdString());
            return UiValue(std::move(out));
        }
        case UiType::int_model: {
            const QList<int> list = v.value<QList<int>>();
            return UiValue(std::vector<int>(list.begin(), list.end()));
        }
    }
    // Reached only if a type has no case above; it gives the function a result on that path.
    return fail(std::string("unreachable"));
}

// The value must have exactly the declared type: an int offered to a boolean property is refused
// with a mismatch message, not converted.
Result<void, std::string> QmlObjectBridge::set(std::string_view name, const UiValue& value) {
    const Property* p = find(name);
    if (!p) return fail("no property named " + std::string(name));
    if (type_of(value) != p->type) {
        return fail(type_mismatch(name, p->type, type_of(value)));
    }
    if (!root_) return fail(std::string("the window is gone"));
    QVariant v;
    switch (p->type) {
        case UiType::boolean: v = std::get<bool>(value); break;
        case UiType::integer: v = std::get<int>(value); break;
        case UiType::string: v = QString::fromStdString(std::get<std::string>(value)); break;
        case UiType::string_model: {
            QStringList list;
            for (const auto& s : std::get<std::vector<std::string>>(value)) list.push_back(QString::fromStdString(s));
            v = list;
            break;
        }
        case UiType::int_model: {
            const auto& ints = std::get<std::vector<int>>(value);
            v = QVariant::fromValue(QList<int>(ints.begin(), ints.end()));
            break;
        }
    }
    // Must be open before the write and stay open until the return. Change signals emitted during
    // the write, including those of other properties bound to this one, then find the scope active
    // and are not reported as edits.
    ControllerWriteScope scope;
    if (!root_->metaObject()->property(p->index).write(root_, v)) {
        return fail("property " + std::string(name) + " could not be written");
    }
    return {};
}

// The relay slot carries no value, so the new one is read back through get. If that fails, for
// example because the root is gone, nothing is reported.
void QmlObjectBridge::changed(std::size_t property) {
    if (ControllerWriteScope::active() || !edit_listener_) return;
    const Property& p = properties_[property];
    if (auto value = get(p.name); value.ok()) edit_listener_(p.name, *value);
}

Result<void, std::string> QmlObjectBridge::on(std::string_view callback, UiHandler handler) {
    return table_.install(callback, std::move(handler));
}

// Counterpart for signals with one int, whose argument arrives through Relay::fire_int.
Result<void, std::string> QmlObjectBridge::on(std::string_view callback, UiIntHandler handler) {
    return table_.install(callback, std::move(handler));
}

}  // namespace orvo::ui

#include "qml_bridge.moc"

// A generic view over a QML component's root object: every property the
// markup declares with one of the UI types can be read and written by name,
// and every signal it declares (no argument or one int) is a callback the
// controller can give a handler.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "ui/callback_table.h"
#include "ui/ui_component.h"

namespace orvo::ui {

class QmlObjectBridge final : public QObject, public UiComponentView {
    Q_OBJECT
public:
    // Reads the declarations of `root` (the properties and signals its QML
    // adds to the C++ type it is built on).
    explicit QmlObjectBridge(QObject* root);
    ~QmlObjectBridge() override;

    std::vector<UiPropertyInfo> properties() const override;
    std::vector<UiCallbackInfo> callbacks() const override { return table_.callbacks(); }
    Result<UiValue, std::string> get(std::string_view name) const override;
    Result<void, std::string> set(std::string_view name, const UiValue& value) override;
    Result<void, std::string> on(std::string_view callback, UiHandler handler) override;
    Result<void, std::string> on(std::string_view callback, UiIntHandler handler) override;

    // Reports a property that the markup changed itself: a page writing
    // back the user's edit, just before it fires the callback that goes
    // with it. Controller writes are not reported.
    using EditListener = std::function<void(const std::string& name, const UiValue& value)>;
    void set_edit_listener(EditListener listener) { edit_listener_ = std::move(listener); }

    // Declarations the bridge cannot carry (a property of another type, a
    // signal with other arguments), so a test can fail on them.
    const std::vector<std::string>& unsupported() const { return unsupported_; }

private:
    class Relay;
    class ChangeRelay;
    void changed(std::size_t property);
    struct Property {
        std::string name;
        UiType type;
        int index;
    };
    const Property* find(std::string_view name) const;

    QPointer<QObject> root_;
    std::vector<Property> properties_;
    std::vector<std::string> unsupported_;
    CallbackTable table_;
    std::vector<std::unique_ptr<Relay>> relays_;
    std::vector<std::unique_ptr<ChangeRelay>> change_relays_;
    EditListener edit_listener_;
};

}  // namespace orvo::ui

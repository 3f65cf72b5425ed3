// A UI component as the controller sees it: named, typed properties it can
// read and write and named callbacks it can give handlers. The root window
// and the tray icon both answer it; nothing here knows the toolkit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ui/ui_value.h"

namespace orvo::ui {

class UiComponentView {
public:
    virtual ~UiComponentView() = default;

    virtual std::vector<UiPropertyInfo> properties() const = 0;
    virtual std::vector<UiCallbackInfo> callbacks() const = 0;

    // Fails for an unknown name; the value has the property's own type.
    virtual Result<UiValue, std::string> get(std::string_view name) const = 0;
    // Fails for an unknown name or a value of another type. A model value
    // replaces the whole model. A write never fires a callback.
    virtual Result<void, std::string> set(std::string_view name, const UiValue& value) = 0;

    // Installs the handler of a callback, replacing any earlier one. Fails
    // for an unknown name or a handler of the wrong shape.
    virtual Result<void, std::string> on(std::string_view callback, UiHandler handler) = 0;
    virtual Result<void, std::string> on(std::string_view callback, UiIntHandler handler) = 0;
};

}  // namespace orvo::ui

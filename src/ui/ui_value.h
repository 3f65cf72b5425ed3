// The values that cross between the Quick Access controller and the UI
// components: the five property types of the root window and the tray, and
// the two callback shapes. Free of any toolkit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvo::ui {

enum class UiType { boolean, integer, string, string_model, int_model };

// Holds exactly one value of the UiType with the same position.
using UiValue = std::variant<bool, int, std::string, std::vector<std::string>, std::vector<int>>;

UiType type_of(const UiValue& value);
std::string_view type_name(UiType type);
// "property {name} is {want}, not {got}"
std::string type_mismatch(std::string_view property, UiType want, UiType got);

// A callback either takes nothing or one int (a group position or a step).
enum class UiCallbackArg { none, integer };

struct UiPropertyInfo {
    std::string name;
    UiType type;
};

struct UiCallbackInfo {
    std::string name;
    UiCallbackArg arg;
};

using UiHandler = std::function<void()>;
using UiIntHandler = std::function<void(int)>;

}  // namespace orvo::ui

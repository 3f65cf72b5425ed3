/*
 * Tags a value by its position in the variant and words the error for a property given the wrong
 * type.
 */
#include "ui/ui_value.h"

namespace orvo::ui {

// Relies on both lists keeping one order: an int has index 1, as UiType::integer does.
UiType type_of(const UiValue& value) { return static_cast<UiType>(value.index()); }

std::string_view type_name(UiType type) {
    switch (type) {
        case UiType::boolean: return "bool";
        case UiType::integer: return "int";
        case UiType::string: return "string";
        case UiType::string_model: return "model of strings";
        case UiType::int_model: return "model of ints";
    }
    return "unknown";
}

std::string type_mismatch(std::string_view property, UiType want, UiType got) {
    return "property " + std::string(property) + " is " + std::string(type_name(want)) + ", not " +
           std::string(type_name(got));
}

}  // namespace orvo::ui

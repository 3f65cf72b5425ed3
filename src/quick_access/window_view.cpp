/*
 * Lets code that holds only a name or an enumerator reach the typed members of the two views. The
 * X-macro lists are expanded a second time here, once into constant tables that describe the rows
 * and once into switch cases that forward to the generated members. Table rows and enumerators
 * come from the same lists in the same order, so a row's index is its enumerator's value. Values
 * travel as PropertyValue and must already hold the property's exact type. Controller writes go
 * through the typed setters and so reach the change listener, while a user's edit goes straight
 * into the member.
 */
#include "quick_access/window_view.h"

#include <array>

namespace orvo::quick_access {
namespace {

// T is deduced from a variable declared with the row's own type, so the variant picks exactly that
// alternative.
template <class T>
PropertyValue value_of(T value) {
    return PropertyValue(std::move(value));
}

// The default goes through a typed variable because {} alone names no alternative: for
// group_strip_ids it has to become an empty IntList, not a StringList. The lambda is called on the
// spot, which lets a declaration stand inside an initialiser. The name and type are stringised
// literals, so the views onto them stay valid for the whole run.
#define ORVO_INFO(name, type, def) \
    PropertyInfo{#name, #type, [] { prop::type v = def; return value_of(std::move(v)); }()},
// The trailing comma, here and in ORVO_INFO, separates the rows; the one after the last row is
// allowed in a braced list.
#define ORVO_CALLBACK_INFO(name, arg) CallbackInfo{#name, #arg},

// The array's length is deduced from the number of rows, so a new row needs no change here. Keep
// the rows in list order: find_property turns an index straight into an enumerator.
const std::array root_properties{ORVO_QUICK_ACCESS_PROPERTIES(ORVO_INFO)};
const std::array root_callbacks{ORVO_QUICK_ACCESS_CALLBACKS(ORVO_CALLBACK_INFO)};
const std::array tray_properties{ORVO_TRAY_PROPERTIES(ORVO_INFO)};
const std::array tray_callbacks{ORVO_TRAY_CALLBACKS(ORVO_CALLBACK_INFO)};

#undef ORVO_INFO
#undef ORVO_CALLBACK_INFO

}  // namespace

// The member converts to a PropertyValue as it is returned, so the caller gets a copy and changing
// it does not touch the view.
#define ORVO_GET(name, type, def) \
    case Property::name:          \
        return name##_;
// Expects a modifiable `value` and a `report` flag in the enclosing function. get_if matches the
// exact type and converts nothing: Int 1 offered to mapping_active, a Bool, returns false and
// leaves the member alone. With report set, the typed setter compares first and calls the listener
// only on a change, yet an equal value still returns true. Without it the member is assigned
// directly and the listener never hears of it.
#define ORVO_STORE(name, type, def)                                   \
    case Property::name:                                              \
        if (auto* typed = std::get_if<prop::type>(&value)) {          \
            if (report) set_##name(std::move(*typed));                \
            else name##_ = std::move(*typed);                         \
            return true;                                              \
        }                                                             \
        return false;
#define ORVO_INVOKE_NONE(name) \
    case Callback::name:       \
        invoke_##name();       \
        return;
// Pastes the argument column onto the prefix to choose a form: None calls without an argument, Int
// passes the enclosing function's `argument`.
#define ORVO_INVOKE(name, arg) ORVO_INVOKE_##arg(name)
#define ORVO_INVOKE_None(name) ORVO_INVOKE_NONE(name)
#define ORVO_INVOKE_Int(name)  \
    case Callback::name:       \
        invoke_##name(argument); \
        return;

// The span points into a table with static storage, so callers may keep it.
std::span<const PropertyInfo> QuickAccessWindow::properties() { return root_properties; }
std::span<const CallbackInfo> QuickAccessWindow::callbacks() { return root_callbacks; }

// Matches the exact, case-sensitive spelling of the list: "active_group_index" gives enumerator 0
// and "group_count" gives 1.
std::optional<QuickAccessWindow::Property> QuickAccessWindow::find_property(std::string_view name) {
    for (std::size_t i = 0; i < root_properties.size(); ++i) {
        // The cast holds because RootProperty is generated from the same list without explicit
        // values.
        if (root_properties[i].name == name) return static_cast<Property>(i);
    }
    return std::nullopt;
}

PropertyValue QuickAccessWindow::get(Property property) const {
    switch (property) { ORVO_QUICK_ACCESS_PROPERTIES(ORVO_GET) }
    // Reached only for a value that is no enumerator; the empty braces give the variant's first
    // alternative, a Bool false.
    return {};
}

bool QuickAccessWindow::store(Property property, PropertyValue value, bool report) {
    switch (property) { ORVO_QUICK_ACCESS_PROPERTIES(ORVO_STORE) }
    return false;
}

// The listener runs before this returns and after the member has changed, so reading the property
// from inside it gives the new value.
bool QuickAccessWindow::set(Property property, PropertyValue value) {
    return store(property, std::move(value), true);
}

// Type checking is the same as in set, so false still means the value was not stored.
bool QuickAccessWindow::accept_user_value(Property property, PropertyValue value) {
    return store(property, std::move(value), false);
}

// The generated invoke_ method copies the handler before calling it, so a handler may install its
// own replacement while it runs. For example, select_mapping_group with argument 2 calls its
// handler with 2, while start_mapping drops the number.
void QuickAccessWindow::invoke(Callback callback, prop::Int argument) const {
    (void)argument;
    switch (callback) { ORVO_QUICK_ACCESS_CALLBACKS(ORVO_INVOKE) }
}

std::span<const PropertyInfo> TrayMenu::properties() { return tray_properties; }
std::span<const CallbackInfo> TrayMenu::callbacks() { return tray_callbacks; }

PropertyValue TrayMenu::get(Property property) const {
    switch (property) { ORVO_TRAY_PROPERTIES(ORVO_GET) }
    return {};
}

bool TrayMenu::set(Property property, PropertyValue value) {
    // ORVO_STORE reads a name `report`; the tray has no unreported write, so it is fixed to true
    // here.
    constexpr bool report = true;
    switch (property) { ORVO_TRAY_PROPERTIES(ORVO_STORE) }
    return false;
}

void TrayMenu::invoke(Callback callback) const {
    switch (callback) { ORVO_TRAY_CALLBACKS(ORVO_INVOKE) }
}

// Built anew on each call from the current status text, so a string obtained earlier does not
// follow later changes.
std::string TrayMenu::tooltip() const { return "ORVO · " + tray_status_text_; }

}  // namespace orvo::quick_access

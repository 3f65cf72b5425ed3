/*
 * Builds an Error's display and debug texts from a message or a lower layer's error, quoting plain
 * and typed messages here and taking the other texts from the platform, configuration, display and
 * mapping layers.
 */
#include "app/app_error.h"

#include <fmt/format.h>

#include "common/text.h"

namespace orvo::app {

Error message_error(std::string message) {
    Error e;
    // Quoted before the move below, because message no longer holds its text for certain once
    // display has taken it.
    e.debug = debug_quote(message);
    e.display = std::move(message);
    return e;
}

Error typed_error(std::string_view type_name, std::string message) {
    Error e;
    e.debug = fmt::format("{}({})", type_name, debug_quote(message));
    e.display = std::move(message);
    return e;
}

Error hresult_error(std::uint32_t hresult) {
    return Error{platform::system_error_text(hresult),
                 platform::os_error_debug(platform::hex_code(hresult), platform::hresult_message(hresult))};
}

Error os_error(const platform::OsError& error) {
    return Error{error.text, platform::os_error_debug(std::to_string(error.code), error.text)};
}

Error config_error(const config::ConfigError& error) { return Error{error.message(), error.debug()}; }

Error display_error(const display::DisplayError& error) { return Error{error.message(), error.debug()}; }

Error mapping_error(const mapping::MappingError& error) {
    return Error{mapping::display_mapping_error(error), mapping::debug_mapping_error(error)};
}

}  // namespace orvo::app

/*
 * Fills the display and debug texts of an error value from a message, a typed message, an HRESULT
 * or a platform error.
 */
#include "cli/cli_error.h"

#include <fmt/format.h>

#include "common/text.h"

namespace orvo::cli {

CliError message_error(std::string message) {
    CliError e;
    // Quoted first, because the move below leaves `message` without a dependable value.
    e.debug = debug_quote(message);
    e.display = std::move(message);
    return e;
}

CliError typed_error(std::string_view type_name, std::string message) {
    CliError e;
    e.debug = fmt::format("{}({})", type_name, debug_quote(message));
    e.display = std::move(message);
    return e;
}

CliError hresult_error(std::uint32_t hresult) {
    CliError e;
    e.display = platform::system_error_text(hresult);
    e.debug = platform::os_error_debug(platform::hex_code(hresult), platform::hresult_message(hresult));
    return e;
}

CliError os_error(const platform::OsError& error) {
    CliError e;
    e.display = error.text;
    // The code is written in decimal here, unlike the hexadecimal form in hresult_error().
    e.debug = platform::os_error_debug(std::to_string(error.code), error.text);
    return e;
}

}  // namespace orvo::cli

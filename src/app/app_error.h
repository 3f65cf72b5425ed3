// The error value of an application service: a display text (what a
// diagnostic record or a notice shows) and a debug form (the console's
// "Error: " line), built from the error of the layer below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_error.h"
#include "config/mapping_error.h"
#include "display/display.h"
#include "platform/os_error.h"

namespace orvo::app {

struct Error {
    std::string display;
    std::string debug;
};

// A plain message: its debug form is the quoted message.
Error message_error(std::string message);
// A typed error with one message: Type("message").
Error typed_error(std::string_view type_name, std::string message);
// An operating-system error given as an HRESULT: its code in hexadecimal
// and the system's message.
Error hresult_error(std::uint32_t hresult);
// A file or read error of the platform seam: its code and text.
Error os_error(const platform::OsError& error);
Error config_error(const config::ConfigError& error);
Error display_error(const display::DisplayError& error);
Error mapping_error(const mapping::MappingError& error);

}  // namespace orvo::app

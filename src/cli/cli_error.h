// The error value of a console command: a display text (the diagnostic
// record) and a debug form (the "Error: " line on standard error).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "platform/os_error.h"

namespace orvo::cli {

struct CliError {
    std::string display;
    std::string debug;
};

// A plain message: debug form is the quoted message.
CliError message_error(std::string message);
// A typed error with one message: Type("message").
CliError typed_error(std::string_view type_name, std::string message);
// An operating-system error given as an HRESULT: shows the code in
// hexadecimal and the system's message.
CliError hresult_error(std::uint32_t hresult);
// A file or read error of the platform seam: its code and text.
CliError os_error(const platform::OsError& error);

}  // namespace orvo::cli

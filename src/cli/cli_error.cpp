#include "cli/cli_error.h"

#include <fmt/format.h>

#include "common/text.h"

namespace orvo::cli {

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", u);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

CliError message_error(std::string message) {
    CliError e;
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
    e.display = platform::hresult_error_text(hresult);
    std::string message = platform::system_message(hresult);
    if (message.empty() && (hresult & 0xFFFF0000u) == 0x80070000u)
        message = platform::system_message(hresult & 0xFFFFu);
    e.debug = fmt::format("Os {{ code: {}, message: {} }}", hex32(hresult), debug_quote(message));
    return e;
}

CliError os_error(const platform::OsError& error) {
    CliError e;
    e.display = error.text;
    e.debug = fmt::format("Os {{ code: {}, message: {} }}", error.code, debug_quote(error.text));
    return e;
}

}  // namespace orvo::cli

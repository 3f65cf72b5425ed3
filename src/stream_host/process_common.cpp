// Windows command-line quoting, shared by both builds so the host tests
// check the exact text the Win32 runner hands to CreateProcessW.
#include "stream_host/process.h"

namespace orvo::stream_host {

std::string quote_windows_argument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each backslash before a quote is doubled, and the quote escaped.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    // Backslashes before the closing quote are doubled so it stays a quote.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string windows_command_line(const std::string& program, const std::vector<std::string>& arguments) {
    // The program name is read up to the next quote with no escapes, and a
    // path cannot hold a quote: plain quotes are always right.
    std::string line = "\"" + program + "\"";
    for (const auto& argument : arguments) {
        line.push_back(' ');
        line += quote_windows_argument(argument);
    }
    return line;
}

}  // namespace orvo::stream_host

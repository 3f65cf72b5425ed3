// The error of every configuration operation, and the quoting its debug
// form shares with the other error types of the module.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace orvo::config {

// The text between double quotes, with \\ \" \t \r \n \0 escaped and other
// non-printable characters written as \u{hex}; everything else unchanged.
std::string debug_quoted(std::string_view text);

class ConfigError {
public:
    ConfigError() = default;
    explicit ConfigError(std::string message) : message_(std::move(message)) {}
    // The display form: the message alone.
    const std::string& message() const { return message_; }
    // ConfigError("..."), as the console's final error line shows it.
    std::string debug() const { return "ConfigError(" + debug_quoted(message_) + ")"; }
    friend bool operator==(const ConfigError&, const ConfigError&) = default;

private:
    std::string message_;
};

inline std::ostream& operator<<(std::ostream& out, const ConfigError& e) {
    return out << e.message();
}

}  // namespace orvo::config

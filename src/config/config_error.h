// The error of every configuration operation, and the quoting its debug
// form shares with the other error types of the module.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "common/text.h"

namespace orvo::config {


class ConfigError {
public:
    ConfigError() = default;
    explicit ConfigError(std::string message) : message_(std::move(message)) {}
    // The display form: the message alone.
    const std::string& message() const { return message_; }
    // ConfigError("..."), as the console's final error line shows it.
    std::string debug() const { return "ConfigError(" + debug_quote(message_) + ")"; }
    friend bool operator==(const ConfigError&, const ConfigError&) = default;

private:
    std::string message_;
};

inline std::ostream& operator<<(std::ostream& out, const ConfigError& e) {
    return out << e.message();
}

}  // namespace orvo::config

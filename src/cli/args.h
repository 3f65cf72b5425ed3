// Reading the command line one argument at a time, and the hold time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.h"
#include "common/result.h"

namespace orvo::cli {

using CliError = app::Error;

// Thrown where the command line breaks the usage; the entry turns it into
// the usage text and exit code 2.
struct UsageError {};

[[noreturn]] void usage_error();

class ArgReader {
public:
    explicit ArgReader(std::vector<std::string> args) : args_(std::move(args)) {}
    std::optional<std::string> next() {
        if (pos_ >= args_.size()) return std::nullopt;
        return args_[pos_++];
    }
    // The command takes no further argument: one more is a usage error.
    void expect_end() {
        if (pos_ < args_.size()) usage_error();
    }

private:
    std::vector<std::string> args_;
    std::size_t pos_ = 0;
};

// An unsigned 64-bit decimal count of milliseconds, with an optional
// leading "+"; the error names the cause (empty, invalid digit, too large).
Result<std::uint64_t, CliError> parse_hold_ms(std::string_view text);

}  // namespace orvo::cli

/*
 * Parses the hold time digit by digit, giving each failure a readable sentence and a debug form
 * that names its kind, and raises the usage exception for callers.
 */
#include "cli/args.h"

#include <limits>

namespace orvo::cli {

void usage_error() { throw UsageError{}; }

namespace {
CliError number_error(std::string_view kind, std::string message) {
    CliError e;
    e.display = std::move(message);
    e.debug = "ParseIntError { kind: " + std::string(kind) + " }";
    return e;
}
}  // namespace

Result<std::uint64_t, CliError> parse_hold_ms(std::string_view text) {
    if (text.empty()) return fail(number_error("Empty", "cannot parse integer from empty string"));
    std::string_view digits = text;
    if (digits.front() == '+') {
        // Just one sign is dropped, so "++5" fails in the loop as an invalid digit, as "-5" does.
        digits.remove_prefix(1);
        if (digits.empty()) return fail(number_error("InvalidDigit", "invalid digit found in string"));
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (const char c : digits) {
        if (c < '0' || c > '9') return fail(number_error("InvalidDigit", "invalid digit found in string"));
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests the step before taking it, since unsigned arithmetic would wrap: after
        // 1844674407370955161 a 5 still fits, a 6 does not.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) value = value * 10 + d;
    }
    // Every character is a digit before a too-large value is reported.
    if (overflow) return fail(number_error("PosOverflow", "number too large to fit in target type"));
    return value;
}

}  // namespace orvo::cli

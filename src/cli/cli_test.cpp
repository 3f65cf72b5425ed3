// In-process tests of the entry's parts that need a seam: a refused DPI
// start-up, and the hold-time reader.
#include <gtest/gtest.h>

#include <deque>

#include "cli/args.h"
#include "cli/cli.h"

namespace orvo::cli::cli_test {
namespace {

// Keeps both streams as text for the tests to compare. err_text() adds no line feed, unlike the
// two line writers, and read_line() succeeds at once, so a wait for Enter would not block.
class FakeConsole final : public Console {
public:
    void out_line(std::string_view line) override { out += std::string(line) + "\n"; }
    void err_line(std::string_view line) override { err += std::string(line) + "\n"; }
    void err_text(std::string_view text) override { err += std::string(text); }
    Result<void, platform::OsError> read_line() override { return {}; }
    std::string out, err;
};

// A system that refuses every awareness: access denied, not per-monitor.
class RefusingDpi final : public app::DpiCalls {
public:
    bool set_process_dpi_awareness_context(app::DpiContext) override { return false; }
    std::uint32_t last_error() override { return 5; }
    bool is_per_monitor_aware() override { return false; }
};

TEST(DpiAwareness, FailureFailsEveryCommandBeforeArgumentsAreRead) {
    // No command, a flag, an unknown command and a surplus argument would each take a different
    // path; the same result for all four shows that the DPI check comes first.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"orvo"}, {"orvo", "--version"}, {"orvo", "bogus"}, {"orvo", "list", "x"}}) {
        RefusingDpi dpi;
        FakeConsole console;
        CliEnv env;
        env.console = &console;
        env.dpi = &dpi;
        EXPECT_EQ(cli_main(args, env), 1);
        EXPECT_EQ(console.out, "");
        // Windows error 5 in HRESULT form is 0x80070000 + 5 = 0x80070005. The match stops where
        // the system's own message text begins.
        EXPECT_NE(console.err.find("Error: Os { code: 0x80070005, message: \""), std::string::npos)
            << console.err;
    }
}

TEST(HoldTime, ParsesUnsignedMillisecondsAndNamesTheCause) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
        const char* error;
    };
    // The largest accepted value is 2^64 - 1; one more is too large. In the last case the twenty
    // digits already overflow, yet the trailing x decides the error, so a bad digit takes
    // precedence over overflow.
    const Case cases[] = {
        {"0", 0, nullptr},
        {"+1500", 1500, nullptr},
        {"18446744073709551615", 18446744073709551615ull, nullptr},
        {"", std::nullopt, "cannot parse integer from empty string"},
        {"+", std::nullopt, "invalid digit found in string"},
        {"-5", std::nullopt, "invalid digit found in string"},
        {"1.5", std::nullopt, "invalid digit found in string"},
        {" 1", std::nullopt, "invalid digit found in string"},
        {"++1", std::nullopt, "invalid digit found in string"},
        {"18446744073709551616", std::nullopt, "number too large to fit in target type"},
        {"99999999999999999999x", std::nullopt, "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_hold_ms(c.text);
        // ASSERT ends the test on a mismatch, so the branches below never read a value or an error
        // that is not there.
        ASSERT_EQ(r.ok(), c.value.has_value());
        if (r) {
            EXPECT_EQ(*r, *c.value);
        } else {
            EXPECT_EQ(r.error().display, c.error);
        }
    }
}

}  // namespace
}  // namespace orvo::cli::cli_test

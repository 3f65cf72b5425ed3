// In-process tests of the entry's parts that need a seam: DPI start-up,
// the hold-time reader and the error forms.
#include <gtest/gtest.h>

#include <deque>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/dpi.h"

namespace orvo::cli {
namespace {

class FakeConsole final : public Console {
public:
    void out_line(std::string_view line) override { out += std::string(line) + "\n"; }
    void err_line(std::string_view line) override { err += std::string(line) + "\n"; }
    void err_text(std::string_view text) override { err += std::string(text); }
    Result<void, platform::OsError> read_line() override { return {}; }
    std::string out, err;
};

// Answers each SetProcessDpiAwarenessContext call from a script.
class ScriptedDpi final : public DpiCalls {
public:
    struct Answer {
        bool ok;
        std::uint32_t error;
        bool aware_after;  // what is_per_monitor_aware reports afterwards
    };
    explicit ScriptedDpi(std::deque<Answer> answers, bool aware_at_start)
        : answers_(std::move(answers)), aware_(aware_at_start) {}
    bool set_process_dpi_awareness_context(DpiContext context) override {
        contexts.push_back(context);
        if (answers_.empty()) return false;
        const Answer a = answers_.front();
        answers_.pop_front();
        error_ = a.error;
        aware_ = a.aware_after;
        return a.ok;
    }
    std::uint32_t last_error() override { return error_; }
    bool is_per_monitor_aware() override { return aware_; }
    std::vector<DpiContext> contexts;

private:
    std::deque<Answer> answers_;
    std::uint32_t error_ = 0;
    bool aware_;
};

TEST(DpiAwareness, RefusalsEndPerMonitorAwareOrFail) {
    using A = ScriptedDpi::Answer;
    using C = DpiContext;
    struct Case {
        const char* name;
        std::deque<A> answers;
        bool aware_at_start;
        bool ok;
        std::uint32_t code;
        std::vector<C> calls;
    };
    const std::vector<Case> cases = {
        {"v2 accepted", {{true, 0, true}}, false, true, 0, {C::per_monitor_aware_v2}},
        // A manifest or host program already set per-monitor awareness.
        {"already per-monitor aware", {{false, 5, true}}, true, true, 0, {C::per_monitor_aware_v2}},
        // Windows 10 before 1703 and Wine: v2 unknown, v1 accepted.
        {"v2 unknown, v1 set", {{false, 87, false}, {true, 0, true}}, false, true, 0,
         {C::per_monitor_aware_v2, C::per_monitor_aware}},
        // Wine 8: v2 unknown, v1 refused because it is already in effect.
        {"v2 unknown, v1 already in effect", {{false, 87, true}}, true, true, 0, {C::per_monitor_aware_v2}},
        {"already set to system aware", {{false, 5, false}, {false, 5, false}}, false, false, 5,
         {C::per_monitor_aware_v2, C::per_monitor_aware}},
        {"no per-monitor awareness at all", {{false, 87, false}, {false, 87, false}}, false, false, 87,
         {C::per_monitor_aware_v2, C::per_monitor_aware}},
        {"other failure is not retried", {{false, 8, false}}, false, false, 8, {C::per_monitor_aware_v2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDpi dpi(c.answers, c.aware_at_start);
        auto result = set_per_monitor_dpi_awareness(dpi);
        EXPECT_EQ(result.ok(), c.ok);
        if (!result) {
            EXPECT_EQ(result.error(), c.code);
        }
        EXPECT_EQ(dpi.contexts, c.calls);
    }
}

TEST(DpiAwareness, FailureFailsEveryCommandBeforeArgumentsAreRead) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"orvo"}, {"orvo", "--version"}, {"orvo", "bogus"}, {"orvo", "list", "x"}}) {
        ScriptedDpi dpi({{false, 5, false}, {false, 5, false}}, false);
        FakeConsole console;
        CliEnv env;
        env.console = &console;
        env.dpi = &dpi;
        EXPECT_EQ(cli_main(args, env), 1);
        EXPECT_EQ(console.out, "");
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
        ASSERT_EQ(r.ok(), c.value.has_value());
        if (r) {
            EXPECT_EQ(*r, *c.value);
        } else {
            EXPECT_EQ(r.error().display, c.error);
        }
    }
}

TEST(ErrorForms, DebugFormsQuoteAndName) {
    EXPECT_EQ(message_error("Output 1 is not present in the saved configuration").debug,
              "\"Output 1 is not present in the saved configuration\"");
    EXPECT_EQ(debug_quote("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u{1}\"");
    EXPECT_EQ(typed_error("ConfigError", "LOCALAPPDATA is not available").debug,
              "ConfigError(\"LOCALAPPDATA is not available\")");
    auto os = hresult_error(0x80070005u);
    EXPECT_EQ(os.display, platform::system_error_text(0x80070005u));
    EXPECT_EQ(os.debug.rfind("Os { code: 0x80070005, message: \"", 0), 0u);
}

}  // namespace
}  // namespace orvo::cli

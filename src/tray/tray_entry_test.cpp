// The tray entry's start-up over its seams: each step's failure, what goes
// to standard error and the log, the exit code, and which steps ran.
#include <gtest/gtest.h>

#include <memory>

#include <fmt/format.h>

#include "diagnostics/diagnostics.h"
#include "platform/os_error.h"
#include "test_support.h"
#include "tray/tray_entry.h"

namespace orvo::tray::tray_entry_test {
namespace {

namespace diag = orvo::diagnostics;

// Everything written to standard error, by the entry or by the log's fallback.
std::string g_err;
void capture_err(std::string_view line) { g_err += std::string(line); }

class TempAppData final : public platform::Environment {
public:
    explicit TempAppData(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> get(const std::string& name) override {
        if (name == "LOCALAPPDATA") return path_;
        return platform::default_environment().get(name);
    }

private:
    std::string path_;
};

// A system that refuses version 2 of the awareness with `refusal`, accepts
// version 1 when `v1_works`, and reports the awareness it ends up with.
class ScriptedDpi final : public app::DpiCalls {
public:
    ScriptedDpi(std::uint32_t refusal, bool aware, bool v1_works)
        : refusal_(refusal), aware_(aware), v1_works_(v1_works) {}
    bool set_process_dpi_awareness_context(app::DpiContext context) override {
        const bool ok = context == app::DpiContext::per_monitor_aware_v2 ? refusal_ == 0 : v1_works_;
        if (ok) aware_ = true;
        return ok;
    }
    std::uint32_t last_error() override { return refusal_; }
    bool is_per_monitor_aware() override { return aware_; }

private:
    std::uint32_t refusal_;
    bool aware_;
    bool v1_works_;
};

class TrayEntry : public ::testing::Test {
protected:
    // The process-wide log, opened once in a folder of the test's own.
    static void SetUpTestSuite() {
        static orvo::testing::TempDir appdata;
        static TempAppData environment(appdata.path());
        diag::LogDependencies deps;
        deps.environment = &environment;
        ASSERT_TRUE(diag::init_diagnostics(deps).ok());
    }
    void SetUp() override {
        g_err.clear();
        diag::set_stderr_sink_for_test(capture_err);
        env_.err_line = [](std::string_view line) { g_err += std::string(line) + "\n"; };
        env_.dpi = &dpi_;
        env_.run_ui = [this]() -> TrayResult {
            ++runner_calls_;
            return {};
        };
        records_before_ = diag::recent_records().size();
    }
    void TearDown() override { diag::set_stderr_sink_for_test(nullptr); }

    // The records this test wrote, as "LEVEL module/stage: message".
    std::vector<std::string> new_records() const {
        std::vector<std::string> out;
        const auto records = diag::recent_records();
        for (std::size_t i = records_before_; i < records.size(); ++i) {
            const auto& r = records[i];
            EXPECT_EQ(r.mapping_session_id, "-");
            out.push_back(fmt::format("{} {}/{}: {}", diag::level_name(r.level), r.module, r.stage, r.message));
        }
        return out;
    }

    ScriptedDpi dpi_{0, false, false};
    TrayEnv env_;
    int runner_calls_ = 0;
    std::size_t records_before_ = 0;
};

const std::string kStarted = "INFO tray/startup: ORVO tray started";

TEST_F(TrayEntry, StartsTheRunnerAfterTheStartUpRecord) {
    EXPECT_EQ(run_tray(env_), 0);
    EXPECT_EQ(runner_calls_, 1);
    EXPECT_EQ(g_err, "");
    EXPECT_EQ(new_records(), std::vector<std::string>{kStarted});
}

TEST_F(TrayEntry, AFailedLogSetUpIsAWarningAndStartUpGoesOn) {
    env_.start_diagnostics = [] {
        return std::optional<std::string>("LOCALAPPDATA is unavailable; cannot locate the ORVO log directory");
    };
    EXPECT_EQ(run_tray(env_), 0);
    EXPECT_EQ(runner_calls_, 1);
    EXPECT_EQ(g_err,
              "warning: diagnostics initialization failed: LOCALAPPDATA is unavailable; cannot locate the ORVO log "
              "directory\n");
}

// Refusals that leave the process per-monitor aware are not failures.
TEST_F(TrayEntry, DpiRefusalsThatEndPerMonitorAwareStartTheRunner) {
    struct Case {
        const char* name;
        std::uint32_t refusal;
        bool aware_before;
        bool v1_works;
    };
    const Case cases[] = {
        {"awareness already set", platform::win32::kAccessDenied, true, false},
        {"no version 2, version 1 taken", platform::win32::kInvalidParameter, false, true},
        {"no version 2, already version 1", platform::win32::kInvalidParameter, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDpi dpi(c.refusal, c.aware_before, c.v1_works);
        env_.dpi = &dpi;
        runner_calls_ = 0;
        g_err.clear();
        EXPECT_EQ(run_tray(env_), 0);
        EXPECT_EQ(runner_calls_, 1);
        EXPECT_EQ(g_err, "");
    }
}

// A failure is printed for whoever reads standard error and also logged,
// after the start-up record, since a windowed program's standard error is
// normally attached to nothing.
TEST_F(TrayEntry, AFailedStepEndsWithExitOneAnErrorLineAndAnErrorRecord) {
    struct Case {
        const char* name;
        std::uint32_t dpi_refusal;
        bool v1_works;
        std::optional<std::string> runner_error;
        std::string error_line;  // the start of the "Error: " line
        std::string record_text;
        int runner_calls;
    };
    const std::string denied = platform::system_error_text(platform::hresult_from_win32(5));
    const std::string not_supported = platform::system_error_text(platform::hresult_from_win32(50));
    const std::string mutex_failed = "CreateMutexW(tray) failed: Access is denied. (os error 5)";
    const Case cases[] = {
        {"DPI call refused, not aware", platform::win32::kAccessDenied, false, std::nullopt,
         "Error: Os { code: 0x80070005, message: \"", denied, 0},
        {"DPI call fails otherwise", 50, true, std::nullopt, "Error: Os { code: 0x80070032, message: \"",
         not_supported, 0},
        {"runner fails", 0, false, mutex_failed, "Error: \"" + mutex_failed + "\"\n", mutex_failed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDpi dpi(c.dpi_refusal, false, c.v1_works);
        env_.dpi = &dpi;
        const auto runner_error = c.runner_error;
        int calls = 0;
        env_.run_ui = [&]() -> TrayResult {
            ++calls;
            if (runner_error) return fail(app::message_error(*runner_error));
            return {};
        };
        g_err.clear();
        records_before_ = diag::recent_records().size();

        EXPECT_EQ(run_tray(env_), 1);
        EXPECT_EQ(calls, c.runner_calls);
        EXPECT_EQ(g_err.rfind(c.error_line, 0), 0u) << g_err;
        EXPECT_EQ(g_err.find('\n'), g_err.size() - 1) << "one line: " << g_err;
        EXPECT_EQ(new_records(), (std::vector<std::string>{kStarted, "ERROR tray/startup: " + c.record_text}));
    }
}

}  // namespace
}  // namespace orvo::tray::tray_entry_test

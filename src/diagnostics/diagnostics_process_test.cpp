// The process-wide log: the standard-error fallback before it is opened,
// then opening it once. The order of the tests matters, so they share one
// test case.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "test_support.h"

namespace orvo::diagnostics::diagnostics_process_test {
namespace {

std::mutex g_captured_mutex;
std::string g_captured;

void capture(std::string_view line) {
    std::lock_guard lock(g_captured_mutex);
    g_captured += line;
}

TEST(ProcessLog, FallbackThenOpenOnce) {
    set_stderr_sink_for_test(&capture);

    // Before the log is opened: ERROR goes to standard error, the rest nowhere.
    EXPECT_TRUE(recent_records().empty());
    log_event(LogLevel::info, "cli", "startup", std::nullopt, "dropped");
    log_event(LogLevel::warn, "cli", "startup", std::nullopt, "dropped");
    log_event(LogLevel::debug, "cli", "startup", std::nullopt, "dropped");
    log_event(LogLevel::error, "cli", "command", MappingSessionId{7, 3}, "it failed");
    log_event(LogLevel::error, "cli", "command", std::nullopt, "no session");
    EXPECT_EQ(g_captured,
              "ORVO error [cli:command session=7-3]: it failed\n"
              "ORVO error [cli:command session=-]: no session\n");
    EXPECT_TRUE(recent_records().empty());
    // A message that carries an outside string is cut, on standard error too.
    const std::string huge(10'000'000, 'x');
    g_captured.clear();
    log_event(LogLevel::error, "cli", "command", std::nullopt, huge);
    EXPECT_EQ(g_captured, "ORVO error [cli:command session=-]: " + std::string(kMessageLimit, 'x') + "\u2026\n");

    // A failed open leaves the fallback in force.
    platform::FakeEnvironment env;
    // The process's log keeps its file system: it lives as long.
    static platform::FaultyFileSystem files(platform::default_file_system());
    LogDependencies deps;
    deps.environment = &env;
    deps.files = &files;
    EXPECT_FALSE(init_diagnostics(deps).ok());

    orvo::testing::TempDir dir;
    env.set("LOCALAPPDATA", dir.path());
    std::vector<std::thread> racers;
    std::vector<DiagnosticsLog*> winners(4, nullptr);
    for (int i = 0; i < 4; ++i)
        racers.emplace_back([&, i] {
            auto log = init_diagnostics(deps);
            if (log) winners[i] = *log;
        });
    for (auto& t : racers) t.join();
    for (auto* w : winners) EXPECT_EQ(w, winners[0]);
    ASSERT_NE(winners[0], nullptr);

    g_captured.clear();
    log_event(LogLevel::debug, "mapping", "topology", std::nullopt, "bad \xFF utf8");
    log_event(LogLevel::error, "renderer", "renderer", MappingSessionId{1, 9}, "boom");
    EXPECT_EQ(g_captured, "");
    const auto recent = recent_records();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].message, "bad \xEF\xBF\xBD utf8");
    EXPECT_EQ(recent[0].mapping_session_id, "-");
    EXPECT_EQ(recent[1].mapping_session_id, "1-9");
    const std::string text = orvo::testing::read_file(winners[0]->path());
    EXPECT_NE(text.find(R"("level":"DEBUG","module":"mapping","stage":"topology","mapping_session_id":"-","message":"bad )"
                        "\xEF\xBF\xBD"),
              std::string::npos);
    EXPECT_NE(text.find(R"("level":"ERROR","module":"renderer")"), std::string::npos);
    // The record keeps the message's start, not an empty message.
    log_event(LogLevel::warn, "ui", "load-config", std::nullopt, "quoted: " + huge);
    EXPECT_EQ(recent_records().back().message, "quoted: " + std::string(kMessageLimit - 8, 'x') + "\u2026");
    EXPECT_LT(orvo::testing::read_file(winners[0]->path()).size(), text.size() + kMessageLimit + 200);

    // A second init returns the open log, even with other dependencies.
    EXPECT_EQ(*init_diagnostics(), winners[0]);

    // The writer's own failure goes to standard error, and the caller goes on.
    files.faults().fail("write", 112);  // ERROR_DISK_FULL
    g_captured.clear();
    log_event(LogLevel::error, "renderer", "renderer", std::nullopt, "lost");
    EXPECT_EQ(g_captured.rfind("ORVO diagnostics write failed: ", 0), 0u) << g_captured;
    EXPECT_NE(g_captured.find(platform::win32_error(112).text), std::string::npos) << g_captured;
    EXPECT_EQ(g_captured.back(), '\n');
    g_captured.clear();
    log_event(LogLevel::error, "renderer", "renderer", std::nullopt, "kept");
    EXPECT_EQ(g_captured, "");
    set_stderr_sink_for_test(nullptr);
}

}  // namespace
}  // namespace orvo::diagnostics::diagnostics_process_test

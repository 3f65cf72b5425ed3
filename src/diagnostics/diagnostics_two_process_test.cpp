// Two processes appending to one log, as the console and the tray do: each
// with its own handle and count, one rotating while the other holds the file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "diagnostics/diagnostics.h"
#include "common/text.h"
#include "process_runner.h"
#include "test_support.h"

namespace orvo::diagnostics::diagnostics_two_process_test {
namespace {

constexpr const char* kPathVar = "ORVO_TEST_CHILD_LOG";
constexpr const char* kModeVar = "ORVO_TEST_CHILD_MODE";

// Runs this test binary's child case in a new process and waits for it.
int run_child(const std::string& log_path, const std::string& mode) {
    orvo::testing::ProcessOptions options;
    options.env[kPathVar] = log_path;
    options.env[kModeVar] = mode;
    const auto child =
        orvo::testing::run_process(orvo::testing::own_executable(), {"--gtest_filter=Child.Writer"}, options);
    if (child.exit_code != 0) ADD_FAILURE() << child.out << child.err;
    return child.exit_code;
}

DiagnosticRecord record(const std::string& message) {
    return DiagnosticRecord{unix_time_millis(), LogLevel::info, "tray", "startup", "-", message};
}

// The child's side; skipped unless a parent started it.
TEST(Child, Writer) {
    const char* path = std::getenv(kPathVar);
    if (path == nullptr || *path == '\0') GTEST_SKIP() << "run by the two-process tests";
    const std::string mode = std::getenv(kModeVar) ? std::getenv(kModeVar) : "";
    auto log = DiagnosticsLog::open(LogDependencies{}, path, mode == "rotate" ? 400 : kLogSizeLimit);
    ASSERT_TRUE(log.ok()) << log.error().text;
    const int count = mode == "rotate" ? 1 : 300;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE((*log)->write_record(record("child-" + std::to_string(i) + std::string(200, 'c'))).ok());
}

std::vector<std::string> messages_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "partial last line";
            break;
        }
        out.push_back(nlohmann::json::parse(text.substr(start, end - start))["message"]);
        start = end + 1;
    }
    return out;
}

TEST(TwoProcesses, AppendWholeLinesToOneFile) {
    orvo::testing::TempDir dir;
    const std::string path = dir.file("orvo.log");
    auto log = DiagnosticsLog::open(LogDependencies{}, path);
    ASSERT_TRUE(log.ok());
    ASSERT_TRUE((*log)->write_record(record("parent-first")).ok());
    EXPECT_EQ(run_child(path, "append"), 0);
    ASSERT_TRUE((*log)->write_record(record("parent-last")).ok());
    const auto messages = messages_of(orvo::testing::read_file(path));
    ASSERT_EQ(messages.size(), 302u);
    EXPECT_EQ(messages.front(), "parent-first");
    EXPECT_EQ(messages.back(), "parent-last");
}

TEST(TwoProcesses, OneRotatesWhileTheOtherHoldsTheFile) {
    orvo::testing::TempDir dir;
    const std::string path = dir.file("orvo.log");
    auto log = DiagnosticsLog::open(LogDependencies{}, path);
    ASSERT_TRUE(log.ok());
    ASSERT_TRUE((*log)->write_record(record("parent-before")).ok());
    // The child finds the file non-empty and its one line over its limit:
    // it renames the file the parent has open and starts a new one.
    EXPECT_EQ(run_child(path, "rotate"), 0);
    ASSERT_TRUE((*log)->write_record(record("parent-after")).ok());
    const auto current = messages_of(orvo::testing::read_file(path));
    const auto copy1 = messages_of(orvo::testing::read_file(rotated_log_path(path, 1)));
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].substr(0, 8), "child-0c");
    EXPECT_EQ(copy1, (std::vector<std::string>{"parent-before", "parent-after"}));
}

}  // namespace
}  // namespace orvo::diagnostics::diagnostics_two_process_test

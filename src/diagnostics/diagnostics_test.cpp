/*
 * Checks the record format, the paths and the file handling of DiagnosticsLog against real files
 * in a temporary folder. The fixture opens logs through a file system that can be told to fail a
 * named call, which lets tests break a rotation halfway and look at what is left on disk. Many
 * cases depend on exact byte counts, so records are padded to a chosen line length and the limit
 * is often lowered to a few hundred bytes.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <thread>

#include "diagnostics/diagnostics.h"
#include "test_support.h"

namespace orvo::diagnostics::diagnostics_test {
namespace {

using orvo::testing::read_file;
using orvo::testing::TempDir;
using orvo::testing::write_file;

// The time and ids are fixed, so a record serializes to the same bytes on each run and can be
// compared with the file's text.
DiagnosticRecord make_record(std::string message, LogLevel level = LogLevel::info) {
    return DiagnosticRecord{1700000000123, level, "mapping", "session-gate", "4242-2",
                            std::move(message)};
}

// serialize_record leaves out the line feed that write_record adds, hence the extra byte.
std::size_t line_length(const DiagnosticRecord& r) { return serialize_record(r)->size() + 1; }

// A record whose line (with its line feed) is exactly `length` bytes.
DiagnosticRecord record_of_length(std::size_t length) {
    // With an empty message the line is 123 bytes, so a length of 130 gets seven letters. An "x"
    // needs no escape and adds exactly one byte. A length below 123 would wrap around in the
    // unsigned subtraction.
    DiagnosticRecord r = make_record("");
    r.message.assign(length - line_length(r), 'x');
    return r;
}

// Member order matters: path is built from dir, so dir has to be declared first. The "logs" folder
// does not exist yet, which makes open create it.
struct LogFixture : ::testing::Test {
    TempDir dir;
    platform::FaultyFileSystem files{platform::default_file_system()};
    std::string path = platform::join_path(platform::join_path(dir.path(), "logs"), "orvo.log");

    std::unique_ptr<DiagnosticsLog> open_log(std::uint64_t limit = kLogSizeLimit) {
        LogDependencies deps;
        deps.files = &files;
        auto log = DiagnosticsLog::open(deps, path, limit);
        EXPECT_TRUE(log.ok()) << (log.ok() ? "" : log.error().text);
        // A failed open is recorded as a test failure and gives null, which callers do not check
        // before use.
        return log.ok() ? std::move(*log) : nullptr;
    }
};

TEST(Serialize, GoldenLines) {
    struct Case {
        std::string message, json;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"\nnext\x01", R"("say \"hi\"\nnext\u0001")"},
        {"back\\slash\ttab\r\b\f", R"("back\\slash\ttab\r\b\f")"},
        {"\x1F del\x7F", "\"\\u001f del\x7F\""},
        {"Caf\xC3\xA9 \xE2\x80\x99 \xC3\x97", "\"Caf\xC3\xA9 \xE2\x80\x99 \xC3\x97\""},
    };
    for (const auto& c : cases) {
        const std::string expected =
            R"({"time":1700000000123,"level":"INFO","module":"mapping","stage":"session-gate",)"
            R"("mapping_session_id":"4242-2","message":)" +
            c.json + "}";
        const auto line = serialize_record(make_record(c.message));
        ASSERT_TRUE(line.ok());
        EXPECT_EQ(*line, expected);
        // A raw line feed inside a record would break the rule of one record per line.
        EXPECT_EQ(line->find('\n'), std::string::npos);
        // Parsing the line back shows that the escapes restore the message and do not merely match
        // the expected text.
        EXPECT_EQ(nlohmann::json::parse(*line)["message"].get<std::string>(), c.message);
    }
    DiagnosticRecord r = make_record("m", LogLevel::error);
    r.mapping_session_id = "-";
    EXPECT_EQ(*serialize_record(r),
              R"({"time":1700000000123,"level":"ERROR","module":"mapping","stage":"session-gate",)"
              R"("mapping_session_id":"-","message":"m"})");
}

TEST(Paths, LogFileAndRotatedCopies) {
    platform::FakeEnvironment env;
    // An unset variable and an empty one must both give not_found.
    for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        env.set("LOCALAPPDATA", value);
        const auto path = log_file_path(env);
        ASSERT_FALSE(path.ok());
        EXPECT_EQ(path.error().kind, LogErrorKind::not_found);
        EXPECT_EQ(path.error().text, "LOCALAPPDATA is unavailable" + std::string(platform::app_data_fallbacks_tried()) +
                                         "; cannot locate the ORVO log directory");
    }
    env.set("LOCALAPPDATA", "root");
    const char sep = platform::path_separator();
    EXPECT_EQ(*log_file_path(env), fmt::format("root{0}ORVO{0}logs{0}orvo.log", sep));
    EXPECT_EQ(rotated_log_path("a/orvo.log", 1), "a/orvo.log.1");
    EXPECT_EQ(rotated_log_path("a/orvo.log", 2), "a/orvo.log.2");
    EXPECT_EQ(rotated_log_path("a/", 2), "a/orvo.log.2");
    EXPECT_EQ(format_mapping_session_id({4242, 2}), "4242-2");
    EXPECT_EQ(format_session(std::nullopt), "-");
    const auto a = new_mapping_session_id();
    const auto b = new_mapping_session_id();
    EXPECT_EQ(a.process_id, platform::current_process_id());
    // Compared with the previous id and not with a fixed number, since the counter is shared by
    // the whole process.
    EXPECT_EQ(b.sequence, a.sequence + 1);
}

TEST_F(LogFixture, OpensAppendsAndCountsExistingSize) {
    ASSERT_TRUE(files.create_directories(platform::parent_of(path)).ok());
    write_file(path, "earlier\n");
    auto log = open_log();
    // "earlier" and its line feed make 8 bytes, counted although this log did not write them.
    EXPECT_EQ(log->current_size(), 8u);
    ASSERT_TRUE(log->write_record(make_record("one")).ok());
    EXPECT_EQ(read_file(path), "earlier\n" + *serialize_record(make_record("one")) + "\n");
    EXPECT_EQ(log->current_size(), 8u + line_length(make_record("one")));
}

TEST_F(LogFixture, SizeLimitBoundaries) {
    auto log = open_log();
    // Exactly the limit: written unchanged.
    const DiagnosticRecord exact = record_of_length(kLogSizeLimit);
    // The file is still empty, so the line fills it to the last byte without a rotation.
    ASSERT_TRUE(log->write_record(exact).ok());
    EXPECT_EQ(read_file(path).size(), kLogSizeLimit);
    EXPECT_EQ(log->recent_records().back().message, exact.message);

    // One byte more: the message is emptied, after a rotation of the full file.
    const DiagnosticRecord over = record_of_length(kLogSizeLimit + 1);
    // At 1572865 bytes the line is over the limit by itself, so its message is dropped and 123
    // bytes remain. The file is already full, so even those need a rotation first.
    ASSERT_TRUE(log->write_record(over).ok());
    DiagnosticRecord emptied = over;
    emptied.message.clear();
    EXPECT_EQ(read_file(path), *serialize_record(emptied) + "\n");
    EXPECT_EQ(read_file(rotated_log_path(path, 1)).size(), kLogSizeLimit);
    EXPECT_EQ(log->recent_records().back().message, "");
}

TEST_F(LogFixture, RecordTooLargeEvenWhenEmptiedIsDropped) {
    const DiagnosticRecord probe = make_record("");
    // The emptied record is 122 bytes and so is the limit, which leaves no room for the line feed.
    auto log = open_log(serialize_record(probe)->size());  // the line without its feed == limit
    const auto written = log->write_record(make_record("long message"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, LogErrorKind::invalid_input);
    EXPECT_EQ(written.error().text, "maximum log file size is too small for a diagnostic record");
    // The refusal comes before the lock is taken, so neither the list nor the file sees the
    // record.
    EXPECT_TRUE(log->recent_records().empty());
    EXPECT_EQ(read_file(path), "");
}

TEST_F(LogFixture, RotationTriggerIsStrictlyAboveTheLimit) {
    // No real line is as short as 64 bytes; the same boundary with 130.
    auto log = open_log();
    // Only the counter is changed; the file stays empty. This reaches the boundary without writing
    // 1.5 MiB.
    log->set_current_size_for_test(kLogSizeLimit - 130);
    ASSERT_TRUE(log->write_record(record_of_length(130)).ok());
    EXPECT_EQ(log->current_size(), kLogSizeLimit);
    EXPECT_FALSE(files.exists(rotated_log_path(path, 1)));

    log->set_current_size_for_test(kLogSizeLimit - 130);
    ASSERT_TRUE(log->write_record(record_of_length(131)).ok());
    // The counter starts again from zero in the new file, so it holds just the 131 bytes of this
    // line.
    EXPECT_EQ(log->current_size(), 131u);
    EXPECT_TRUE(files.exists(rotated_log_path(path, 1)));
}

// With a limit of 400, the 250-byte record fits and the 200-byte one would make 450, so the second
// write rotates once in each case.
TEST_F(LogFixture, RotationShiftsCopies) {
    struct Case {
        bool have1, have2;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        const std::string p1 = rotated_log_path(path, 1), p2 = rotated_log_path(path, 2);
        std::remove(p1.c_str());
        std::remove(p2.c_str());
        auto log = open_log(400);
        // The copies are written after the log is opened because open creates their folder.
        if (c.have1) write_file(p1, "copy1\n");
        if (c.have2) write_file(p2, "copy2\n");
        const DiagnosticRecord first = record_of_length(250);
        const DiagnosticRecord second = record_of_length(200);
        ASSERT_TRUE(log->write_record(first).ok());
        const std::string old_log = read_file(path);
        ASSERT_TRUE(log->write_record(second).ok());
        EXPECT_EQ(read_file(path), *serialize_record(second) + "\n");
        EXPECT_EQ(read_file(p1), old_log);
        // Copy 2 can only come from an old copy 1. If there was just a copy 2, it is deleted and
        // nothing takes its place.
        EXPECT_EQ(files.exists(p2), c.have1);
        if (c.have1) {
            EXPECT_EQ(read_file(p2), "copy1\n");
        }
        // The log is closed before its file is removed, and the removal lets the next case start
        // from an empty file.
        log.reset();
        std::remove(path.c_str());
    }
}

TEST_F(LogFixture, FailedReopenCostsOneRecordAndNoCopies) {
    auto log = open_log(400);
    ASSERT_TRUE(log->write_record(record_of_length(250)).ok());
    const std::string first_file = read_file(path);
    write_file(rotated_log_path(path, 1), "older\n");

    // The log is already open, so this fault hits the reopen at the end of the rotation, after the
    // renames have succeeded.
    files.faults().fail_always("open_append", platform::win32::kAccessDenied);
    EXPECT_FALSE(log->write_record(record_of_length(200)).ok());  // that record is lost
    EXPECT_EQ(read_file(rotated_log_path(path, 2)), "older\n");
    EXPECT_EQ(read_file(rotated_log_path(path, 1)), first_file);

    // Later records go on through the open (renamed) file; no copy is lost.
    const DiagnosticRecord next = record_of_length(130);
    // Each of these writes tries the reopen again, fails, and goes on through the handle whose
    // file is now named copy 1.
    ASSERT_TRUE(log->write_record(next).ok());
    ASSERT_TRUE(log->write_record(next).ok());
    EXPECT_EQ(read_file(rotated_log_path(path, 2)), "older\n");
    EXPECT_EQ(read_file(rotated_log_path(path, 1)), first_file + *serialize_record(next) + "\n" +
                                                        *serialize_record(next) + "\n");

    files.faults().clear_all();
    ASSERT_TRUE(log->write_record(next).ok());
    EXPECT_EQ(read_file(path), *serialize_record(next) + "\n");
    EXPECT_EQ(read_file(rotated_log_path(path, 2)), "older\n");
    // Five counts the lost record too: the first, the lost one and the three that followed.
    EXPECT_EQ(log->recent_records().size(), 5u);
}

TEST_F(LogFixture, FailedRenameRetriesRotationAndKeepsSize) {
    auto log = open_log(400);
    ASSERT_TRUE(log->write_record(record_of_length(250)).ok());
    // No copy 1 exists yet, so the first rename tried is that of the log itself.
    files.faults().fail("move_replace", platform::win32::kSharingViolation);
    const auto failed = log->write_record(record_of_length(200));
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().text.ends_with("(0x80070020)")) << failed.error().text;
    // The failed rotation ends the write before any byte is added, so the count stays at 250. The
    // next 200-byte record is therefore over 400 again and repeats the rotation.
    EXPECT_EQ(log->current_size(), 250u);
    ASSERT_TRUE(log->write_record(record_of_length(200)).ok());
    EXPECT_EQ(read_file(path).size(), 200u);
    EXPECT_EQ(read_file(rotated_log_path(path, 1)).size(), 250u);
}

TEST_F(LogFixture, OnlyErrorRecordsReachTheDisk) {
    auto log = open_log();
    ASSERT_TRUE(log->write_record(make_record("info")).ok());
    // An INFO record is handed to the file but does not wait for the disk.
    EXPECT_EQ(files.faults().count("flush"), 0u);
    ASSERT_TRUE(log->write_record(make_record("error", LogLevel::error)).ok());
    EXPECT_EQ(files.faults().count("flush"), 1u);
    EXPECT_EQ(files.faults().count("write"), 2u);  // one write call per record

    files.faults().fail("write", platform::win32::kDiskFull);
    // The buffer is cleared even though the write failed; otherwise the next record would carry
    // "lost" into the file with it.
    EXPECT_FALSE(log->write_record(make_record("lost")).ok());
    ASSERT_TRUE(log->write_record(make_record("after")).ok());
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("lost"), std::string::npos);  // not written twice or late
    EXPECT_NE(text.find("after"), std::string::npos);
    EXPECT_EQ(log->recent_records().size(), 4u);  // the list holds even the lost record
}

TEST_F(LogFixture, RecentRecordsKeepTheLast200) {
    auto log = open_log();
    // One more than the list holds, so the record with message "1" is pushed out.
    for (int i = 1; i <= 201; ++i) ASSERT_TRUE(log->write_record(make_record(std::to_string(i))).ok());
    const auto recent = log->recent_records();
    ASSERT_EQ(recent.size(), 200u);
    EXPECT_EQ(recent.front().message, "2");
    EXPECT_EQ(recent.back().message, "201");
}

// Each line takes 426 bytes, so 1600 of them make 681600, well below the limit. Nothing rotates
// and all lines can be counted in one file.
TEST_F(LogFixture, ThreadsWriteWholeLines) {
    auto log = open_log();
    constexpr int kThreads = 8, kRecords = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i)
                (void)log->write_record(make_record(fmt::format("t{}-{}", t, std::string(300, 'a' + t))));
        });
    }
    for (auto& th : threads) th.join();
    const std::string text = read_file(path);
    std::size_t lines = 0, start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const auto json = nlohmann::json::parse(text.substr(start, end - start));
        const std::string message = json["message"];
        // The digit after "t" gives the letter the other 300 characters must be: "t2-" is followed
        // by 300 times "c". Text mixed in from another thread would fail here or in the parser.
        EXPECT_EQ(message.substr(message.find('-') + 1), std::string(300, message[1] - '0' + 'a'));
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kRecords));
}

// Two writers with their own handles on one file, as the console and the tray
// are: both append whole lines, and one may rotate while the other has the
// file open; the other then goes on appending to what is now copy 1.
TEST_F(LogFixture, TwoWritersShareAndRotateOneFile) {
    auto a = open_log(1000);
    auto b = open_log(1000);
    ASSERT_TRUE(a->write_record(record_of_length(200)).ok());
    ASSERT_TRUE(b->write_record(record_of_length(220)).ok());
    EXPECT_EQ(read_file(path).size(), 420u);

    // Each log counts the size it found when opened plus its own lines, so a stands at 200 and
    // does not know of b's 220. The count is raised so that 150 more bytes pass the limit of 1000.
    a->set_current_size_for_test(900);
    ASSERT_TRUE(a->write_record(record_of_length(150)).ok());  // a rotates
    ASSERT_TRUE(b->write_record(record_of_length(130)).ok());  // b still holds the old file
    EXPECT_EQ(read_file(path).size(), 150u);
    // The 420 bytes written before the rotation plus the 130 that b added through its old handle.
    EXPECT_EQ(read_file(rotated_log_path(path, 1)).size(), 550u);
}

}  // namespace
}  // namespace orvo::diagnostics::diagnostics_test

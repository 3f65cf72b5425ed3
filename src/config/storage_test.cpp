// Configuration storage and the legacy migration on real files, with
// failures injected through the file seam.
#include "config/storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "common/text.h"
#include "config/display_overrides.h"
#include "config/legacy_config.h"
#include "platform/clock.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvo::config::storage_test {
namespace {

using orvo::testing::file_exists;
using orvo::testing::read_file;
using orvo::testing::TempDir;
using orvo::testing::write_file;
namespace win32 = platform::win32;

// Gives the names sorted, so a test can compare the whole folder with a list. The error code keeps
// a folder that does not exist from throwing: it reads as empty, so an empty result stands for "no
// folder" as well as "no files".
std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(path), ec)) {
        // Goes through UTF-8 and copies the char8_t units byte by byte, so the names compare with
        // ordinary strings on each platform.
        const std::u8string u8 = entry.path().filename().u8string();
        names.emplace_back(u8.begin(), u8.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A profile whose ORVO folder does not exist yet.
class StorageTest : public ::testing::Test {
protected:
    // Points LOCALAPPDATA at a temporary folder of the test's own, so the paths under test come
    // from config_paths itself. The check is an EXPECT because an ASSERT returns from its
    // function, which a constructor does not allow.
    StorageTest() {
        env.set("LOCALAPPDATA", root.path());
        auto p = config_paths(env);
        EXPECT_TRUE(p.ok());
        paths = *p;
        folder = platform::parent_of(paths.current);
    }
    // Left to each test and not done in the constructor, since several tests need the profile
    // without its folder.
    void make_folder() { ASSERT_TRUE(real.create_directories(folder).ok()); }

    TempDir root;
    platform::FakeEnvironment env;
    platform::FileSystem& real = platform::default_file_system();
    // Wraps `real`, so it has to be declared after it. Faults set on it reach only the calls a
    // test makes through it; loads and saves without a file argument use the real files.
    platform::FaultyFileSystem faulty{real};
    ConfigPaths paths;
    std::string folder;
};

// A configuration unlike the defaults in several ways: a mirror target with backslashes, a second
// group whose id 3 does not follow on, a stream-only route with size, rate and rotation. A load
// that fell back to the defaults, or a field lost on the way, would show.
AppConfig two_groups() {
    AppConfig c = default_app_config();
    c.groups[0].route = GroupRouteConfig::mirror("\\\\?\\DISPLAY#A");
    c.groups.push_back(GroupConfig{3, GroupRouteConfig::stream_only({1920, 1080, 27.0, 60000, {16, 9},
                                                                     Rotation::Deg90}),
                                   ReferenceSource::manual(), std::nullopt});
    return c;
}

// The exact bytes a save leaves: the serialised text and the line feed that the save sequence
// adds. The result is dereferenced unchecked, so `c` must be one that serialises.
std::string file_text(const AppConfig& c) { return *serialize_app_config(c) + "\n"; }

TEST_F(StorageTest, PathsComeFromLocalAppData) {
    EXPECT_EQ(paths.current, platform::join_path(platform::join_path(root.path(), "ORVO"), "config-v2.json"));
    EXPECT_EQ(paths.legacy, platform::join_path(folder, "config-v1.json"));
    // An empty variable and an unset one must fail alike, with the same message.
    for (std::optional<std::string> value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        platform::FakeEnvironment other;
        other.set("LOCALAPPDATA", value);
        auto r = config_paths(other);
        ASSERT_FALSE(r.ok());
        // On host the XDG folder and the home were looked at too.
        const std::string reason = "LOCALAPPDATA is not available" + std::string(platform::app_data_fallbacks_tried());
        EXPECT_EQ(r.error().message(), reason);
        // Another file name fails with the same words, as the message speaks of the folder and not
        // of the file.
        EXPECT_EQ(app_data_path("display-overrides-v1.json", other).error().message(), reason);
    }
}

TEST_F(StorageTest, FreshProfileLoadsDefaultsAndWritesNothing) {
    // The ORVO folder is missing: "path not found" counts as absent.
    auto r = load_app_config(paths);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->config, default_app_config());
    EXPECT_FALSE(r->warning);
    // Looks at the root and not at the ORVO folder: the load must not create the folder, nor a
    // lock file in it, when there is nothing to migrate.
    EXPECT_TRUE(list_dir(root.path()).empty());
    make_folder();
    // Now the folder exists and the legacy path is absent, which takes the shorter way to the
    // defaults: no legacy file is looked for at all.
    r = load_app_config(ConfigPaths{paths.current, std::nullopt});
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->warning);
    EXPECT_TRUE(list_dir(folder).empty());
}

// Writes each content as the current file, loads it and compares three things: the warning, the
// configuration and the bytes on disk afterwards. The load must succeed in every row, since bad
// content is a warning and not an error.
TEST_F(StorageTest, UnusableFilesGiveDefaultsAndAWarningAndStayUnchanged) {
    const std::string valid = file_text(two_groups());
    // The content is a std::string because one row has a NUL in the middle; a C string would end
    // there and hide the garbage after it.
    struct Case {
        std::string content;
        const char* warning_part;  // "" when it must load without a warning
    };
    // The first three rows load: plain, with a byte order mark, and with white space after the
    // value. Anything else after the value is refused. In the row with the long number, the digits
    // start in column 30, after the 29 characters of {"version":2,"groups":[{"id":, and the
    // message quotes only 16 of the 1048576 digits.
    const Case cases[] = {
        {valid, ""},
        {"\xEF\xBB\xBF" + valid, ""},
        {valid + " \t\r\n\n", ""},
        {valid + "{}", "is invalid and was left unchanged: "},
        {valid + "x", "is invalid and was left unchanged: "},
        {valid + '\0' + "garbage", "is invalid and was left unchanged: invalid character NUL (U+0000) at line "},
        {"\xC3\xA9", "is invalid and was left unchanged: "},      // the library stops inside a character
        {"\xEF\xBF\xBD", "is invalid and was left unchanged: "},  // U+FFFD
        {"not json", "is invalid and was left unchanged: "},
        {R"({"version":2,"groups":[{"id":)" + std::string(1 << 20, '1') + "}]}",
         "is invalid and was left unchanged: number overflow parsing '1111111111111111\u2026' at line 1, column 30"},
        {"", "is invalid and was left unchanged: "},
        {R"({"version":3})", "uses unsupported config version 3 and was left unchanged"},
        {R"({"version":1,"target_id":"T"})", "uses unsupported config version 1 and was left unchanged"},
        {R"({"groups":[]})", "is invalid and was left unchanged: missing field `version`"},
        {R"({"version":2,"groups":[{"id":0,"route":{"kind":"mirror"}}],"extra":1})",
         "is invalid and was left unchanged: unknown field `extra`"},
        {R"({"version":2,"groups":[{"id":1,"route":{"kind":"mirror"}},{"id":1,"route":{"kind":"mirror"}}]})",
         "is invalid and was left unchanged: mapping group id 1 is duplicated"},
        // The header is read first and takes one element in array form, so
        // the array form of a whole configuration is refused.
        {R"([2,[[0,["mirror",null]]]])", "is invalid and was left unchanged: invalid length 2"},
        {R"([2])", "is invalid and was left unchanged: invalid length 1"},
    };
    make_folder();
    for (const Case& c : cases) {
        write_file(paths.current, c.content);
        auto r = load_app_config(paths);
        ASSERT_TRUE(r.ok()) << r.error().message();
        if (*c.warning_part == '\0') {
            EXPECT_FALSE(r->warning) << c.content << "\n" << r->warning.value_or("");
            EXPECT_EQ(r->config, two_groups());
        } else {
            ASSERT_TRUE(r->warning) << c.content;
            // rfind with position 0 matches only at the start, so this checks that the warning
            // begins with the path.
            EXPECT_EQ(r->warning->rfind(paths.current + " ", 0), 0u) << *r->warning;
            EXPECT_NE(r->warning->find(c.warning_part), std::string::npos) << *r->warning;
            // Guards the rows where the parser stops inside a character: quoting half of it would
            // make the warning itself invalid UTF-8.
            EXPECT_TRUE(is_valid_utf8(*r->warning)) << *r->warning;
            EXPECT_EQ(r->config, default_app_config());
        }
        EXPECT_EQ(read_file(paths.current), c.content);
        // The current file stays alone: a load that only warns makes no lock file and no temporary
        // file, and moves nothing aside.
        EXPECT_EQ(list_dir(folder), std::vector<std::string>{"config-v2.json"});
    }
}

// A file's content that a warning quotes (the parser's context, a key, a
// word, an id) is cut to a few hundred characters, however large the file
// (a megabyte here, ten in the console's test):
// the warning stays a line to read, and the file is left as it was.
TEST_F(StorageTest, WarningsQuoteOnlyABoundedPartOfTheFile) {
    // 1 << 20 is 1048576 characters, so "junk" after as many spaces starts in column 1048577, the
    // column the first row expects.
    const std::string mega(1 << 20, 'x');
    const std::string mega_spaces(1 << 20, ' ');
    // Keys, words and ids are cut at the end: the first kQuotedTextLimit characters, then an
    // ellipsis.
    const std::string quoted = std::string(kQuotedTextLimit, 'x') + "\u2026";
    const std::string overrides_path = platform::join_path(folder, "display-overrides-v1.json");
    // Chooses both the file a row is written to and the loader that reads it.
    enum class File { current, legacy, overrides };
    struct Case {
        File file;
        std::string content;
        std::string reason_part;
    };
    // A syntax error quotes the end of what was read and not its start: the ellipsis, then
    // kQuotedTextLimit - 1 spaces and the "j" at which the parser stopped. The other rows keep the
    // start of the long text.
    const Case cases[] = {
        {File::current, mega_spaces + "junk",
         "parse error at line 1, column 1048577: syntax error while parsing value - invalid literal; last read: '\u2026" +
             std::string(kQuotedTextLimit - 1, ' ') + "j'"},
        {File::legacy, mega_spaces + "junk", "last read: '\u2026" + std::string(kQuotedTextLimit - 1, ' ') + "j'"},
        {File::overrides, mega_spaces + "junk", "last read: '\u2026" + std::string(kQuotedTextLimit - 1, ' ') + "j'"},
        {File::current, R"({"version":2,"groups":[],")" + mega + R"(":1})", "unknown field `" + quoted + "` in "},
        {File::legacy, R"({"version":1,")" + mega + R"(":1})", "unknown field `" + quoted + "` in "},
        {File::current, R"({"version":2,"groups":[{"id":0,"route":{"kind":")" + mega + R"("}}]})",
         "unknown variant `" + quoted + "`, expected `mirror` or `stream_only` at line 1, column "},
        {File::current,
         R"({"version":2,"groups":[{"id":0,"route":{"kind":"mirror","target_id":")" + mega +
             R"("}},{"id":1,"route":{"kind":"mirror","target_id":")" + mega + R"("}}]})",
         "mirror target " + quoted + " belongs to more than one mapping group"},
        {File::overrides, R"({"version":1,"displays":[[")" + mega + R"(",27],[")" + mega + R"(",24]]})",
         "duplicate display override id " + quoted},
    };
    make_folder();
    for (const Case& c : cases) {
        const std::string& path = c.file == File::current  ? paths.current
                                  : c.file == File::legacy ? *paths.legacy
                                                           : overrides_path;
        // The legacy file is read only while there is no current file, so one left by an earlier
        // row would hide it.
        std::filesystem::remove(std::filesystem::u8path(paths.current));
        write_file(path, c.content);
        std::optional<std::string> warning;
        if (c.file == File::overrides) {
            // The display overrides have a loader of their own, held to the same warning form and
            // the same limit.
            auto r = load_display_overrides(path);
            ASSERT_TRUE(r.ok()) << r.error().message();
            warning = r->warning;
        } else {
            auto r = load_app_config(paths);
            ASSERT_TRUE(r.ok()) << r.error().message();
            warning = r->warning;
            EXPECT_EQ(r->config, default_app_config());
        }
        ASSERT_TRUE(warning) << c.reason_part;
        // Prints only the first 300 characters on failure, as an uncut warning would be over a
        // megabyte.
        EXPECT_EQ(warning->rfind(path + " is invalid and was left unchanged: ", 0), 0u) << warning->substr(0, 300);
        EXPECT_NE(warning->find(c.reason_part), std::string::npos) << warning->substr(0, 600);
        // Leaves room for the fixed words and one quotation besides the path; a single uncut
        // quotation would exceed it more than a thousand times.
        EXPECT_LE(warning->size(), path.size() + 700) << warning->substr(0, 600);
        EXPECT_TRUE(is_valid_utf8(*warning));
        EXPECT_EQ(read_file(path), c.content);
        std::filesystem::remove(std::filesystem::u8path(path));
    }
}

TEST_F(StorageTest, ReadFailureIsAnError) {
    make_folder();
    write_file(paths.current, file_text(two_groups()));
    // Denied access is not "not found", so it must come back as an error. Read as an absent file
    // it would give defaults without a warning, and a later save could then write them over a
    // configuration that is still there.
    faulty.faults().fail("read_all", win32::kAccessDenied);
    auto r = load_app_config(paths, faulty);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "could not read " + paths.current + ": " + platform::system_error_text(win32::kAccessDenied));
}

// Covers both ways of putting the file in place: the first save finds no target and moves the
// temporary file in, the second finds one and replaces it.
TEST_F(StorageTest, SaveCreatesTheFolderAndReadsBackEqual) {
    ASSERT_TRUE(save_app_config(paths, two_groups()).ok());
    EXPECT_EQ(read_file(paths.current), file_text(two_groups()));
    // No temporary file is left, and no lock file either, since save_app_config does not take the
    // lock.
    EXPECT_EQ(list_dir(folder), std::vector<std::string>{"config-v2.json"});
    auto r = load_app_config(paths);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->warning);
    EXPECT_EQ(r->config, two_groups());
    // A second save replaces the existing file.
    ASSERT_TRUE(save_app_config(paths, default_app_config()).ok());
    EXPECT_EQ(read_file(paths.current), file_text(default_app_config()));
    EXPECT_EQ(list_dir(folder), std::vector<std::string>{"config-v2.json"});
}

TEST_F(StorageTest, InvalidConfigurationIsNotWritten) {
    AppConfig bad = default_app_config();
    // The default configuration has no group 4, so the selection points nowhere.
    bad.selected_group_id = 4;
    auto r = save_app_config(paths, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "selected mapping group id 4 does not exist");
    // The check comes before any file call, so even the ORVO folder has not been made.
    EXPECT_TRUE(list_dir(root.path()).empty());
}

TEST_F(StorageTest, TextThatIsNotUtf8IsNotWritten) {
    make_folder();
    write_file(paths.current, "old content");
    AppConfig config = default_app_config();
    // These two bytes are not valid UTF-8. Validation lets them through and serialising refuses
    // them, which happens only after the temporary file has been created, so this also tests that
    // it is cleaned up.
    config.groups[0].route = GroupRouteConfig::mirror("\xFF\xFE");
    auto r = save_app_config(paths, config);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind("could not serialize config: ", 0), 0u) << r.error().message();
    EXPECT_EQ(read_file(paths.current), "old content");
    // The empty temporary file is gone again and the target was not touched.
    EXPECT_EQ(list_dir(folder), std::vector<std::string>{"config-v2.json"});
}

TEST_F(StorageTest, TemporaryNamesSkipTakenOnes) {
    make_folder();
    const std::string pid = std::to_string(platform::current_process_id());
    // Spells out the name create_temp_file builds, with this process's id, so that the test can
    // occupy names in advance.
    auto temp_name = [&](std::uint64_t counter) {
        return platform::join_path(folder, ".config-v2.json." + pid + "." + std::to_string(counter) + ".tmp");
    };
    write_file(paths.current, "old");
    // Holds only while no other save runs in this process between this look and the save below, as
    // each save draws from the same counter.
    std::uint64_t next = peek_temp_counter();
    write_file(temp_name(next), "taken");
    ASSERT_TRUE(save_app_config(paths, default_app_config()).ok());
    EXPECT_EQ(read_file(paths.current), file_text(default_app_config()));
    // The occupied file survives the clean-up at the start of the save, because it carries the id
    // of this very process. The save skips it and uses the next number.
    EXPECT_EQ(read_file(temp_name(next)), "taken");
    // The second name was used and then moved onto the target, so it is gone.
    EXPECT_FALSE(file_exists(temp_name(next + 1)));

    write_file(paths.current, "old");
    next = peek_temp_counter();
    // Must match the number of attempts in storage.cpp: with 32 names taken in a row each attempt
    // fails. If that number is raised, this loop has to follow, or the save would find a free
    // name.
    for (std::uint64_t i = 0; i < 32; ++i) write_file(temp_name(next + i), "taken");
    auto r = save_app_config(paths, default_app_config());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "could not allocate a unique temporary config file");
    // Giving up comes before anything is written, so the target keeps its old content.
    EXPECT_EQ(read_file(paths.current), "old");
    EXPECT_EQ(list_dir(folder).size(), 34u);  // target, first taken name, 32 taken names
}

TEST_F(StorageTest, AFailureAtAnyStepKeepsTheOldFileAndLeavesNoTemporary) {
    struct Case {
        const char* call;
        std::uint32_t code;
        bool target_exists;
        const char* message_start;
    };
    // One row for each file call of the save, in the order the save makes them. Both replace_file
    // codes are ones that do not lead to the fallback move. The move_replace row has no target,
    // because a first save is what goes straight to the move.
    const Case cases[] = {
        {"create_directories", win32::kAccessDenied, true, "could not create "},
        {"create_new", win32::kAccessDenied, true, "could not create temporary config "},
        {"write", win32::kDiskFull, true, "could not write temporary config "},
        {"flush", win32::kWriteFault, true, "could not write temporary config "},
        {"replace_file", win32::kSharingViolation, true, "could not atomically replace "},
        {"replace_file", win32::kUnableToRemoveReplaced, true, "could not atomically replace "},
        {"move_replace", win32::kAccessDenied, false, "could not atomically replace "},
    };
    make_folder();
    for (const Case& c : cases) {
        if (c.target_exists)
            write_file(paths.current, "old content");
        else
            std::filesystem::remove(std::filesystem::u8path(paths.current));
        // Drops what an earlier row set, so that only this row's fault can act on the save.
        faulty.faults().clear_all();
        faulty.faults().fail(c.call, c.code);
        auto r = save_app_config(paths, two_groups(), faulty);
        ASSERT_FALSE(r.ok()) << c.call;
        EXPECT_EQ(r.error().message().rfind(c.message_start, 0), 0u) << c.call << ": " << r.error().message();
        // The system's own reason must reach the message, and not only the words about the step
        // that failed.
        EXPECT_NE(r.error().message().find(platform::system_error_text(c.code)), std::string::npos)
            << r.error().message();
        if (c.target_exists) {
            EXPECT_EQ(read_file(paths.current), "old content") << c.call;
            // The old content alone is not enough: a temporary file left behind would show in this
            // list.
            EXPECT_EQ(list_dir(folder), std::vector<std::string>{"config-v2.json"}) << c.call;
        } else {
            // Without a target before the save there is nothing to protect, so the temporary file
            // is deleted and the folder ends up empty.
            EXPECT_TRUE(list_dir(folder).empty()) << c.call;
        }
    }
}

// Passes every call on; the fixtures below change one.
class PassThrough : public platform::FileSystem {
public:
    // Keeps a reference, so the inner file system has to outlive this one. They can be stacked,
    // which the tests below use to combine a deletion with an injected fault.
    explicit PassThrough(platform::FileSystem& inner) : inner_(inner) {}
    platform::OsResult<std::unique_ptr<platform::File>> open_append(const std::string& p) override {
        return inner_.open_append(p);
    }
    platform::OsResult<std::unique_ptr<platform::File>> create_new(const std::string& p) override {
        return inner_.create_new(p);
    }
    platform::OsResult<std::string> read_all(const std::string& p) override { return inner_.read_all(p); }
    bool exists(const std::string& p) override { return inner_.exists(p); }
    platform::FileLook look(const std::string& p) override { return inner_.look(p); }
    platform::OsResult<void> create_directories(const std::string& p) override {
        return inner_.create_directories(p);
    }
    platform::OsResult<void> remove_file(const std::string& p) override { return inner_.remove_file(p); }
    platform::OsResult<void> move_replace(const std::string& from, const std::string& to,
                                          bool write_through) override {
        return inner_.move_replace(from, to, write_through);
    }
    platform::OsResult<void> replace_file(const std::string& target, const std::string& replacement) override {
        return inner_.replace_file(target, replacement);
    }
    platform::OsResult<std::vector<std::string>> list_folder(const std::string& folder) override {
        return inner_.list_folder(folder);
    }

protected:
    // Protected so that a fixture can act on the files beneath it without going through its own
    // overrides.
    platform::FileSystem& inner_;
};

// ReplaceFileW that fails with "unable to move the replacement" after it
// has already moved the old target away.
class ReplaceLosesTarget final : public PassThrough {
public:
    // The code is a parameter because two different errors lead to the fallback move, and both are
    // to be tried.
    ReplaceLosesTarget(platform::FileSystem& inner, std::uint32_t code) : PassThrough(inner), code_(code) {}
    // The replacement's path has no name here since that file is left where it is: the new content
    // is then in the temporary file alone.
    platform::OsResult<void> replace_file(const std::string& target, const std::string&) override {
        (void)inner_.remove_file(target);
        return fail(platform::win32_error(code_));
    }

private:
    std::uint32_t code_;
};

// Another process deletes the target (as `orvo config reset` does) while
// the save writes its temporary file.
class TargetDeletedDuringSave final : public PassThrough {
public:
    TargetDeletedDuringSave(platform::FileSystem& inner, std::string target)
        : PassThrough(inner), target_(std::move(target)) {}
    // Hands out the new file wrapped in Deleting, which is how the deletion gets to happen in the
    // middle of a save.
    platform::OsResult<std::unique_ptr<platform::File>> create_new(const std::string& p) override {
        auto file = inner_.create_new(p);
        if (!file) return file;
        // Turned into the base pointer by hand, because the result type would otherwise need two
        // conversions in a row. The wrapper refers back to this object, which must therefore
        // outlive the file.
        return std::unique_ptr<platform::File>(std::make_unique<Deleting>(std::move(*file), *this));
    }

private:
    class Deleting final : public platform::File {
    public:
        Deleting(std::unique_ptr<platform::File> inner, TargetDeletedDuringSave& fs)
            : inner_(std::move(inner)), fs_(fs) {}
        // Deletes the target before passing the write on, so it is gone even when the write
        // beneath is made to fail.
        platform::OsResult<void> write_all(std::string_view bytes) override {
            (void)fs_.inner_.remove_file(fs_.target_);
            return inner_->write_all(bytes);
        }
        platform::OsResult<void> flush_to_disk() override { return inner_->flush_to_disk(); }
        platform::OsResult<std::uint64_t> size() override { return inner_->size(); }

    private:
        std::unique_ptr<platform::File> inner_;
        TargetDeletedDuringSave& fs_;
    };

    std::string target_;
};

TEST_F(StorageTest, AFailedWriteNeverClaimsTheTemporaryFileHoldsTheContent) {
    // Whatever happened to the target meanwhile, an empty or partial
    // temporary file is deleted and the error is the write's own.
    make_folder();
    for (const char* call : {"write", "flush"}) {
        write_file(paths.current, "old content");
        // Made anew for each call so that no fault carries over. It sits under `deleting`, so a
        // write first removes the target and then runs into the fault.
        platform::FaultyFileSystem failing(real);
        failing.faults().fail(call, win32::kDiskFull);
        TargetDeletedDuringSave deleting(failing, paths.current);
        auto r = save_app_config(paths, two_groups(), deleting);
        ASSERT_FALSE(r.ok()) << call;
        EXPECT_EQ(r.error().message().rfind("could not write temporary config ", 0), 0u) << r.error().message();
        // The words about kept content belong to a failed replace alone. Here the target is gone
        // as well, but the temporary file is empty or not known to be on disk, so pointing the
        // user to it would mislead.
        EXPECT_EQ(r.error().message().find("kept"), std::string::npos) << r.error().message();
        // The target went with the simulated deletion, and the temporary file must be gone too.
        EXPECT_TRUE(list_dir(folder).empty()) << call;
    }
}

TEST_F(StorageTest, ReplacementThatCouldNotBeMovedFallsBackAndNeverLosesTheContent) {
    make_folder();
    for (std::uint32_t code : {win32::kUnableToMoveReplacement, win32::kUnableToMoveReplacement2}) {
        write_file(paths.current, "old content");
        ReplaceLosesTarget losing(real, code);
        // The replace removes the target and fails, then the fallback move brings the new content
        // in, so the save as a whole succeeds.
        ASSERT_TRUE(save_app_config(paths, two_groups(), losing).ok()) << code;
        EXPECT_EQ(read_file(paths.current), file_text(two_groups()));
        EXPECT_EQ(list_dir(folder), std::vector<std::string>{"config-v2.json"});

        // The fallback fails too: the temporary file is the only copy left
        // and is kept, and the message says where.
        write_file(paths.current, "old content");
        // Laid over `losing`: the replace still passes through and loses the target, while the
        // fault stops the fallback move.
        platform::FaultyFileSystem faulty_losing(losing);
        faulty_losing.faults().fail("move_replace", win32::kAccessDenied);
        auto r = save_app_config(paths, two_groups(), faulty_losing);
        ASSERT_FALSE(r.ok());
        const auto names = list_dir(folder);
        // The single file left is the temporary one; its name holds a counter, so it is taken from
        // the list and not predicted.
        ASSERT_EQ(names.size(), 1u);
        const std::string kept = platform::join_path(folder, names[0]);
        // The reason quoted is that of the move, the last call to fail, and not that of the
        // replace.
        EXPECT_EQ(r.error().message(),
                  "could not atomically replace " + paths.current + ": " +
                      platform::system_error_text(win32::kAccessDenied) + "; the new content was kept in " + kept);
        EXPECT_EQ(read_file(kept), file_text(two_groups()));
        // Deleted by hand: it carries this process's id, so the next save's clean-up would leave
        // it in place and the list checked in the second round would not match.
        std::filesystem::remove(std::filesystem::u8path(kept));
    }
}

TEST_F(StorageTest, ReadOnlyFolderFailsTheSaveCleanly) {
    make_folder();
    write_file(paths.current, "old content");
    // What a folder without write access gives: creating the temporary file
    // is refused.
    faulty.faults().fail_always("create_new", win32::kAccessDenied);
    // The fault stays on for every creation. A denied access is not a taken name, so the save
    // reports it and does not go on to another number.
    auto r = save_app_config(paths, two_groups(), faulty);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind("could not create temporary config " + folder, 0), 0u)
        << r.error().message();
    EXPECT_EQ(read_file(paths.current), "old content");
#ifndef _WIN32
    if (::geteuid() != 0) {  // root ignores folder permissions
        // 0555 takes the write permission from the folder, so the real file system now gives the
        // refusal that was injected above.
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        auto real_r = save_app_config(paths, two_groups());
        ::chmod(folder.c_str(), 0755);
        // Checked only after the permissions are back: a failing ASSERT leaves the test at once,
        // and the folder would stay read-only.
        ASSERT_FALSE(real_r.ok());
        EXPECT_EQ(read_file(paths.current), "old content");
    }
#endif
}

TEST_F(StorageTest, ResetRemovesBothFiles) {
    // Nothing to delete counts as done, also when the folder itself does not exist.
    EXPECT_TRUE(reset_config(paths).ok());  // neither file, no folder
    make_folder();
    write_file(paths.current, "v2");
    write_file(*paths.legacy, "v1");
    // Hits the first deletion, that of the current file, after which the reset stops and does not
    // try the legacy file. Both are therefore still there.
    faulty.faults().fail("remove_file", win32::kSharingViolation);
    auto r = reset_config(paths, faulty);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "could not remove " + paths.current + ": " +
                                       platform::system_error_text(win32::kSharingViolation));
    EXPECT_TRUE(file_exists(paths.current));
    EXPECT_TRUE(file_exists(*paths.legacy));
    ASSERT_TRUE(reset_config(paths).ok());
    EXPECT_TRUE(list_dir(folder).empty());
    // A load right after the reset finds neither file, so no migration brings old settings back.
    auto loaded = load_app_config(paths);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->config, default_app_config());
}

// ---- the legacy migration ----

TEST_F(StorageTest, MigratesALegacyFileOnceAndKeepsItsBytes) {
    make_folder();
    // Packs several accepted forms into one file: a byte order mark, a CRLF at the end, sizes
    // given as arrays and spaces around the target id. The backslashes are escaped for C++ and
    // again for JSON, so the eight before the question mark stand for two in the id.
    const std::string legacy_bytes =
        "\xEF\xBB\xBF{\"version\": 1, \"target_id\": \" \\\\\\\\?\\\\DISPLAY#X \", \"reference_source\": "
        "{\"display\": \"R\"}, \"sizing\": {\"reference\": [[2560,1440],{\"diagonal_mm\":685.8}], "
        "\"target\": [[3840,2160],{\"dimensions_mm\":[1428,803]}], \"strategy\": {\"integer_scale\": "
        "{\"max_scale\": 4}}}}\r\n";
    write_file(*paths.legacy, legacy_bytes);
    auto r = load_app_config(paths);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_FALSE(r->warning);
    ASSERT_EQ(r->config.groups.size(), 1u);
    const GroupConfig& g = r->config.groups[0];
    EXPECT_EQ(g.id, 0u);
    // The spaces around the id are kept; an id is not trimmed on the way.
    EXPECT_EQ(g.route.as_mirror()->target_id, " \\\\?\\DISPLAY#X ");
    EXPECT_EQ(g.reference_source, ReferenceSource::display("R"));
    ASSERT_TRUE(g.sizing);
    // The legacy strategy is an object with a max_scale inside; the migrated one is a plain word,
    // which the check of the file's text below confirms.
    EXPECT_EQ(g.sizing->strategy, SizingStrategy::IntegerScale);
    EXPECT_EQ(r->config.selected_group_id, 0u);
    // What the load returned and what it wrote are the same configuration, down to the bytes a
    // save would leave.
    EXPECT_EQ(read_file(paths.current), file_text(r->config));
    EXPECT_NE(read_file(paths.current).find("\"strategy\": \"integer_scale\""), std::string::npos);
    // The migration copies and does not move: the legacy file stays as it was, byte order mark and
    // line end included.
    EXPECT_EQ(read_file(*paths.legacy), legacy_bytes);

    // Once migrated, the legacy file is not read again.
    write_file(*paths.legacy, R"({"version": 1, "target_id": "OTHER"})");
    // The current file exists now and is all that counts, so the changed legacy target has no
    // effect.
    auto again = load_app_config(paths);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->config, r->config);
}

TEST_F(StorageTest, LegacyForms) {
    make_folder();
    // A legacy file with nothing but its version migrates to exactly the default configuration, so
    // one expected value serves the rows that migrate as well as those that warn.
    AppConfig bare = default_app_config();
    struct Case {
        std::string content;
        const char* warning_part;  // "" when it migrates to the default-like group
    };
    // The first three rows migrate, the rest are refused with a warning. An array may hold the
    // version alone, so [1] passes and [1, null] has the invalid length 2. In the last row
    // {"version":1} takes 13 characters, which puts the NUL in column 14.
    const Case cases[] = {
        {R"({"version": 1})", ""},
        {R"({"version": 1, "target_id": null, "reference_source": null, "sizing": null})", ""},
        {R"([1])", ""},
        {R"([1, null])", "is invalid and was left unchanged: invalid length 2"},
        {R"({"version": 1, "target_id": "   "})", "is invalid and was left unchanged: legacy target id cannot be empty"},
        {R"({"version": 1, "reference_source": {"display": " "}})",
         "is invalid and was left unchanged: legacy reference display id cannot be empty"},
        {R"({"version": 1, "sizing": {"reference": [[1,1],{"diagonal_mm":100}], "target": [[1,1],{"diagonal_mm":100}], "alignment": 3}})",
         "is invalid and was left unchanged: legacy sizing parameters are invalid: alignment must be a power of two between 1 and 256"},
        {R"({"version": 2})", "uses unsupported config version 2 and was left unchanged"},
        {R"({"version": 1, "groups": []})", "is invalid and was left unchanged: unknown field `groups`"},
        {R"({"version": 1, "target_id": "A", "target_id": "B"})", "is invalid and was left unchanged: duplicate field"},
        {R"({"version": 1} x)", "is invalid and was left unchanged: "},
        {std::string(R"({"version":1})") + '\0' + "not json",
         "is invalid and was left unchanged: invalid character NUL (U+0000) at line 1, column 14"},
    };
    for (const Case& c : cases) {
        // A row that migrates leaves a current file, which would keep the next row's legacy file
        // from being read.
        std::filesystem::remove(std::filesystem::u8path(paths.current));
        write_file(*paths.legacy, c.content);
        auto r = load_app_config(paths);
        ASSERT_TRUE(r.ok()) << c.content << ": " << r.error().message();
        // Compared in every row, because a refused legacy file gives the defaults too; the warning
        // and the current file tell the outcomes apart.
        EXPECT_EQ(r->config, bare) << c.content;
        EXPECT_EQ(read_file(*paths.legacy), c.content);
        if (*c.warning_part == '\0') {
            EXPECT_FALSE(r->warning) << c.content << ": " << r->warning.value_or("");
            EXPECT_TRUE(file_exists(paths.current)) << c.content;
        } else {
            ASSERT_TRUE(r->warning) << c.content;
            // The warning must name the legacy file, the one the user would have to look at, and
            // not the current one.
            EXPECT_EQ(r->warning->rfind(*paths.legacy + " ", 0), 0u) << *r->warning;
            EXPECT_NE(r->warning->find(c.warning_part), std::string::npos) << *r->warning;
            // A refused legacy file writes nothing. Defaults saved here would hide it from each
            // later load.
            EXPECT_FALSE(file_exists(paths.current)) << c.content;
        }
    }
}

TEST_F(StorageTest, LegacyIsIgnoredWhileTheCurrentFileExists) {
    make_folder();
    // Broken but present. Migrating now would write over a file the user may still want to repair,
    // so the load warns and leaves the usable legacy file aside.
    write_file(paths.current, "{broken");
    write_file(*paths.legacy, R"({"version": 1, "target_id": "T"})");
    auto r = load_app_config(paths);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->warning);
    EXPECT_EQ(r->warning->rfind(paths.current + " is invalid", 0), 0u);
    EXPECT_EQ(r->config, default_app_config());
    // Neither the defaults nor the legacy settings were written over it.
    EXPECT_EQ(read_file(paths.current), "{broken");
}

TEST_F(StorageTest, FailedMigrationIsAnErrorAndIsRetriedLater) {
    make_folder();
    const std::string legacy = R"({"version": 1, "target_id": "T"})";
    write_file(*paths.legacy, legacy);
    // By then the load has read the legacy file and taken the lock, so the failure comes from the
    // save inside the migration and is told as a failed migration.
    faulty.faults().fail("create_new", win32::kAccessDenied);  // a folder without write access
    auto r = load_app_config(paths, faulty);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind("could not migrate " + *paths.legacy + " to " + paths.current +
                                            ": could not create temporary config ",
                                        0),
              0u)
        << r.error().message();
    // The save lock's file stays; it never holds a configuration.
    EXPECT_EQ(list_dir(folder), (std::vector<std::string>{".config-v2.lock", "config-v1.json"}));

    // The current file is read first and found absent, so the fault is placed on the second read.
    // That one happens before the lock is taken, and its error comes back without the words about
    // migrating.
    faulty.faults().fail("read_all", win32::kAccessDenied, 1, 1);  // the legacy read
    auto unreadable = load_app_config(paths, faulty);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().message().rfind("could not read " + *paths.legacy + ": ", 0), 0u);

    // The two failed loads wrote no configuration, so this one still finds a legacy file to
    // migrate and succeeds.
    auto retried = load_app_config(paths);
    ASSERT_TRUE(retried.ok()) << retried.error().message();
    EXPECT_EQ(retried->config.groups[0].route.as_mirror()->target_id, "T");
    EXPECT_EQ(read_file(*paths.legacy), legacy);
}

// A migration writes config-v2.json only under the save lock, and from
// the files as they are once it holds it: another writer's save or reset
// made while it waited is neither written over nor undone, and one kept
// out past the wait writes nothing but still reads as migrated; the next
// load migrates then.
TEST_F(StorageTest, AMigrationWritesOnlyUnderTheSaveLock) {
    AppConfig other = default_app_config();
    other.groups[0].route = GroupRouteConfig::mirror(std::string("U"));
    // One meeting between a load that wants to migrate and a writer that already holds the lock.
    struct Row {
        const char* what;
        std::chrono::milliseconds hold;
        std::function<void()> holder;  // what the other writer does while it holds the lock
        std::optional<std::string> target;  // Output 1's target as loaded
        bool written;                       // config-v2.json exists after the load
    };
    // The first two rows let go after 300 ms, well within the wait of 2000. The load then reads
    // again: it finds the other writer's "U", or after the reset no file at all and so no target.
    // The last row holds for 2500 ms, longer than the wait, so the load answers with its earlier
    // reading, "T".
    const Row rows[] = {
        {"another save while it waits", std::chrono::milliseconds(300),
         [&] { ASSERT_TRUE(save_app_config(paths, other).ok()); }, "U", true},
        {"a reset while it waits", std::chrono::milliseconds(300), [&] { ASSERT_TRUE(reset_config(paths).ok()); },
         std::nullopt, false},
        {"kept out past the wait", std::chrono::milliseconds(kSaveLockWaitMs + 500), [] {}, "T", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make_folder();
        std::filesystem::remove(std::filesystem::u8path(paths.current));
        write_file(*paths.legacy, R"({"version": 1, "target_id": "T"})");
        // Taken before the load starts, so the load is certain to meet a held lock.
        auto held = real.try_lock(save_lock_path(paths.current));
        ASSERT_TRUE(held.ok());
        // Captures the row and the lock by reference, which holds because the thread is joined
        // before the round ends.
        std::thread other_writer([&] {
            std::this_thread::sleep_for(row.hold);
            // Runs while the lock is still held. The save and the reset inside do not take it
            // themselves, so they do not block on it.
            row.holder();
            held->reset();
        });
        auto loaded = load_app_config(paths);
        // Comes before the ASSERTs: leaving the scope with the thread still joinable would end the
        // whole program.
        other_writer.join();
        ASSERT_TRUE(loaded.ok()) << loaded.error().message();
        EXPECT_EQ(loaded->config.groups[0].route.as_mirror()->target_id, row.target);
        // Tells the last two rows from the first: neither the reset nor the load that was kept out
        // leaves a current file.
        EXPECT_EQ(file_exists(paths.current), row.written);
        if (row.written) {
            EXPECT_EQ(read_file(paths.current), file_text(other));
        }
    }
    // The migration kept out is made by the next load.
    auto again = load_app_config(paths);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->config.groups[0].route.as_mirror()->target_id, "T");
    EXPECT_EQ(read_file(paths.current), file_text(again->config));
}

// A change waits for another holder's lock by the clock and for the bound
// it is given: the full 2 s by default, once for none; kept out, it says
// the same words either way.
TEST_F(StorageTest, TheSaveLockWaitGoesByItsClockAndBound) {
    make_folder();
    auto held = real.try_lock(save_lock_path(paths.current));
    ASSERT_TRUE(held.ok());
    const std::string refusal =
        "another save of " + paths.current + " did not finish within 2 seconds; nothing was saved";
    // The full wait and none at all must give the same words, even though the second does not wait
    // 2 seconds.
    for (const auto bound : {std::chrono::milliseconds(kSaveLockWaitMs), std::chrono::milliseconds(0)}) {
        SCOPED_TRACE(bound.count());
        // Time passes only on this clock, so the full wait costs the test no real seconds.
        platform::VirtualClock clock;
        auto lock = take_save_lock(paths.current, real, SaveLockWait{bound, &clock});
        ASSERT_FALSE(lock.ok());
        EXPECT_TRUE(lock.error().kept_out);
        EXPECT_EQ(lock.error().error.message(), refusal);
        EXPECT_GE(clock.now(), bound);
        // The lock is polled every 5 ms, so a refusal may come a step late but not two.
        EXPECT_LT(clock.now(), bound + std::chrono::milliseconds(10));
    }
    held->reset();
    platform::VirtualClock clock;
    auto lock = take_save_lock(paths.current, real, SaveLockWait{std::chrono::milliseconds(kSaveLockWaitMs), &clock});
    ASSERT_TRUE(lock.ok());
    // A free lock is taken at the first attempt, without a single sleep.
    EXPECT_EQ(clock.now(), std::chrono::nanoseconds(0));
}

// A lock file that cannot be opened lets no change go ahead: the lock and a
// migration say why and write nothing. A missing folder is made first.
TEST_F(StorageTest, ALockFileThatCannotBeOpenedLetsNothingBeWritten) {
    const std::string lock_path = save_lock_path(paths.current);
    EXPECT_EQ(lock_path, platform::join_path(folder, ".config-v2.lock"));
    const std::string refusal = "could not open the save lock " + lock_path + ": " +
                                platform::system_error_text(win32::kAccessDenied) + "; nothing was saved";
    // Denied access does not mean another holder, so the refusal comes at once and `kept_out`
    // stays false.
    faulty.faults().fail("try_lock", win32::kAccessDenied);
    auto lock = take_save_lock(paths.current, faulty);
    ASSERT_FALSE(lock.ok());
    EXPECT_FALSE(lock.error().kept_out);
    EXPECT_EQ(lock.error().error.message(), refusal);

    // A fresh profile: the folder is made, then the lock taken.
    {
        // No test step has made the folder yet: the first attempt finds no path, the folder is
        // made and the second attempt succeeds. The block around it releases the lock before the
        // migration below needs it.
        auto fresh = lock_for_change(paths.current, real);
        ASSERT_TRUE(fresh.ok()) << fresh.error().message();
        EXPECT_TRUE(fresh->held());
    }

    // Possible only now, as the lock above has made the folder.
    write_file(*paths.legacy, R"({"version": 1, "target_id": "T"})");
    faulty.faults().fail("try_lock", win32::kAccessDenied);
    auto migrated = load_app_config(paths, faulty);
    ASSERT_FALSE(migrated.ok());
    // The whole refusal, lock path and reason included, is carried inside the migration's message.
    EXPECT_EQ(migrated.error().message(),
              "could not migrate " + *paths.legacy + " to " + paths.current + ": " + refusal);
    // Without the lock the migrated configuration is not written, even though the legacy file
    // could be read.
    EXPECT_FALSE(file_exists(paths.current));
}

}  // namespace
}  // namespace orvo::config::storage_test

#include "stream_host/script.h"

#include <chrono>
#include <filesystem>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "config/json_strict.h"
#include "stream_host_test_support.h"

namespace orvo::stream_host {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::StartsWith;
using testing::CannedSystem;

// One row of the reply table. The helpers ok_case and bad_json fill it, and both leave standard
// error empty, so a row's result rests on its output alone.
struct ReplyCase {
    const char* name;
    std::string output;
    std::string error;
    // Expected reply, or the expected error text ("" = any invalid JSON).
    bool valid;
    ScriptResponse reply;
    std::string error_text;
};

// Arguments left out stay empty optionals, so reply(true) expects port, pid and message to be
// absent, which is not the same as 0 or an empty string.
ScriptResponse reply(bool ok, std::optional<std::uint16_t> port = {}, std::optional<std::uint32_t> pid = {},
                     std::optional<std::string> message = {}) {
    return {ok, port, pid, std::move(message)};
}

ReplyCase ok_case(const char* name, std::string output, ScriptResponse r) {
    return {name, std::move(output), "", true, std::move(r), ""};
}
// Such a row expects failure with the common prefix only, so the JSON reader's wording can change
// without touching the table.
ReplyCase bad_json(const char* name, std::string output) { return {name, std::move(output), "", false, {}, ""}; }

TEST(ScriptReply, ReadsTheLastNonBlankLineStrictly) {
    // Rows that look alike differ in one rule. A repeated port is refused even with the same
    // value, and so is a repeated key that is otherwise ignored. Numbers are tried at their limit
    // and one above it: 65535 and 65536, 4294967295 and 4294967296. The NUL row is joined from
    // pieces because a plain literal would end at the NUL, and it checks that text behind a NUL is
    // not overlooked.
    const std::vector<ReplyCase> cases = {
        ok_case("progress, reply, blank lines", "Deploying instance…\n{\"ok\":true,\"port\":54321,\"pid\":42}\n\n   \n",
                reply(true, 54321, 42)),
        ok_case("CRLF line endings", "Deploying\r\n{\"ok\":true,\"port\":54321,\"pid\":42}\r\n\r\n \t\r\n",
                reply(true, 54321, 42)),
        ok_case("no final line feed", "x\n{\"ok\":false,\"message\":\"busy\"}", reply(false, {}, {}, "busy")),
        ok_case("earlier invalid lines are ignored", "{oops\n[1,2\n{\"ok\":true}\n", reply(true)),
        ok_case("keys in any order, extra keys ignored",
                "{\"version\":3,\"pid\":7,\"extra\":{\"a\":[1,{\"b\":null}]},\"ok\":true,\"port\":1}",
                reply(true, 1, 7)),
        ok_case("null is none", "{\"ok\":true,\"port\":null,\"pid\":null,\"message\":null}", reply(true)),
        ok_case("limits of port and pid", "{\"ok\":true,\"port\":65535,\"pid\":4294967295}",
                reply(true, 65535, 4294967295u)),
        ok_case("zero port and pid", "{\"ok\":true,\"port\":0,\"pid\":0}", reply(true, 0, 0)),
        ok_case("an empty message is a message", "{\"ok\":false,\"message\":\"\"}", reply(false, {}, {}, "")),
        ok_case("invalid UTF-8 becomes U+FFFD", "{\"ok\":false,\"message\":\"a\xff\"}",
                reply(false, {}, {}, "a\xEF\xBF\xBD")),
        ok_case("array form, ok only", "[true]", reply(true)),
        ok_case("array form, all four", "[false,54348,99,\"port in use\"]", reply(false, 54348, 99, "port in use")),
        ok_case("array form with nulls", "[true,null,5]", reply(true, {}, 5)),
        ok_case("white space after the object", "{\"ok\":true}\t \r", reply(true)),
        bad_json("ok given twice", "{\"ok\":true,\"ok\":false}"),
        bad_json("port given twice", "{\"ok\":true,\"port\":1,\"port\":1}"),
        bad_json("an unknown key given twice", "{\"ok\":true,\"v\":1,\"v\":2}"),
        bad_json("missing ok", "{\"port\":54321,\"pid\":1}"),
        bad_json("ok as a string", "{\"ok\":\"true\"}"),
        bad_json("port as a fraction", "{\"ok\":true,\"port\":54321.0}"),
        bad_json("pid with an exponent", "{\"ok\":true,\"pid\":1e3}"),
        bad_json("negative port", "{\"ok\":true,\"port\":-1}"),
        bad_json("port above 65535", "{\"ok\":true,\"port\":65536}"),
        bad_json("pid above 4294967295", "{\"ok\":true,\"pid\":4294967296}"),
        bad_json("message as a number", "{\"ok\":false,\"message\":5}"),
        bad_json("text after the object", "{\"ok\":true} done"),
        bad_json("two objects", "{\"ok\":true}{\"ok\":true}"),
        bad_json("array of five", "[true,1,2,\"m\",null]"),
        bad_json("empty array", "[]"),
        bad_json("a bare value", "true"),
        bad_json("a bad value in an ignored key", "{\"ok\":true,\"x\":tru}"),
        bad_json("a NUL after the object", std::string("{\"ok\":true,\"port\":47989,\"pid\":7}") + '\0' + "{\"ok\":false"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_stream_host_reply(c.output, c.error);
        if (c.valid) {
            // ASSERT leaves the whole test, so rows after a failing one are not run; it is needed
            // here because the lines below read the parsed value.
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            EXPECT_EQ(parsed->ok, c.reply.ok);
            EXPECT_EQ(parsed->port, c.reply.port);
            EXPECT_EQ(parsed->pid, c.reply.pid);
            // Comparing the optionals themselves tells an absent message from an empty one.
            EXPECT_EQ(parsed->message, c.reply.message);
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_THAT(parsed.error(), StartsWith("Sunshine manager returned invalid JSON ("));
        }
    }
}

TEST(ScriptReply, ErrorTextsNameTheReaderErrorAndTheLine) {
    // Read from the end, two empty lines are skipped, then the carriage return is dropped and "
    // Failed  " is parsed. It is no JSON, and the error quotes it without its spaces.
    auto word = parse_stream_host_reply("starting\n  Failed  \r\n\n", "");
    ASSERT_FALSE(word.ok());
    EXPECT_THAT(word.error(), StartsWith("Sunshine manager returned invalid JSON ("));
    EXPECT_THAT(word.error(), EndsWith("): Failed"));
    // The reader's own text is inside the brackets, with a position.
    EXPECT_THAT(word.error(), ::testing::HasSubstr("line 1"));

    // A localised PowerShell error line: the reader stops inside "É", and
    // the text still is valid UTF-8.
    auto localised = parse_stream_host_reply("\xC3\x89" "chec de la connexion\r\n", "");
    ASSERT_FALSE(localised.ok());
    // The error holds the reader's text as well as the quoted line, so a reader that cut "É"
    // between its two bytes would show up here.
    EXPECT_TRUE(is_valid_utf8(localised.error())) << localised.error();
    EXPECT_THAT(localised.error(), EndsWith("): \xC3\x89" "chec de la connexion"));

    // A huge last line is quoted by its beginning only.
    const std::string huge = "progress " + std::string(1 << 20, '.');
    auto long_line = parse_stream_host_reply(huge + "\n", "");
    ASSERT_FALSE(long_line.ok());
    // "progress " takes 9 characters of the limit and dots fill the rest, followed by the ellipsis
    // that marks the cut.
    EXPECT_THAT(long_line.error(), EndsWith("): progress " + std::string(kQuotedTextLimit - 9, '.') + "\u2026"));
    // The line is over a million bytes long; this bounds the reader's part of the text as well as
    // the quotation.
    EXPECT_LT(long_line.error().size(), 700u);

    // Each row is standard output, standard error and the expected text. The output is blank in
    // every row, so standard error decides: it is quoted trimmed, and when it is blank too the
    // text ends without a colon.
    const std::vector<std::tuple<std::string, std::string, std::string>> no_result = {
        {"", "Broken\n", "Sunshine manager returned no result: Broken"},
        {" \n\r\n\t", "  the script failed \r\n", "Sunshine manager returned no result: the script failed"},
        {"", "", "Sunshine manager returned no result"},
        {"\n\n", " \r\n", "Sunshine manager returned no result"},
    };
    for (const auto& [out, err, text] : no_result) {
        auto parsed = parse_stream_host_reply(out, err);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), text);
    }
}

// A long reply line with many keys is read in about the time its JSON takes
// to parse: comparing every pair of 100,000 keys took half a minute.
TEST(ScriptReply, RepeatedKeysAreFoundQuicklyInALongLine) {
    using Clock = std::chrono::steady_clock;
    // Kept without its closing brace so that the same 100,001 members can be finished once as they
    // are and once with repeated keys added.
    std::string line = "{\"ok\":true";
    for (int i = 0; i < 100000; ++i) line += ",\"k" + std::to_string(i) + "\":0";
    const std::string unique_line = line + "}";
    // Parsing alone is timed first on the same line, so the limit below follows the speed of the
    // machine and the build.
    const auto parse_start = Clock::now();
    ASSERT_TRUE(json::parse_document(unique_line).ok());
    const auto parse_only = Clock::now() - parse_start;

    const auto read_start = Clock::now();
    auto unique = parse_stream_host_reply(unique_line, "");
    const auto read = Clock::now() - read_start;
    // Only the start of an error is printed, to keep a failure readable with a line this long.
    ASSERT_TRUE(unique.ok()) << unique.error().substr(0, 200);
    EXPECT_TRUE(unique->ok);
    // The fixed part covers jitter when parsing is quick: with 100 ms of parsing the limit is 650
    // ms. A check that compared each key with every other would go far past it.
    EXPECT_LT(read, 4 * parse_only + std::chrono::milliseconds(250));

    // Here k5 comes back at place 100001, k7 at 100002 and k5 once more at 100003. The earliest
    // repetition is named, so the text must say k5; the third k5 must not change that.
    auto repeated = parse_stream_host_reply(line + ",\"k5\":1,\"k7\":1,\"k5\":2}", "");
    ASSERT_FALSE(repeated.ok());
    EXPECT_THAT(repeated.error(), StartsWith("Sunshine manager returned invalid JSON (duplicate field `k5` at "));
}

// One prepared child run and the outcome it must lead to; the launch and the stop tables share it.
struct OutcomeCase {
    const char* name;
    std::string output;
    std::int32_t exit_code;
    std::string expected;  // error text; "" = success
};

TEST(ScriptOutcome, LaunchOutcomes) {
    // The rows pin the order of the checks. An exit code other than zero beats ok, a message beats
    // the exit code's text, and a missing port is reported before a missing pid. The negative code
    // must come out signed, as it went in.
    const std::vector<OutcomeCase> cases = {
        {"started", "{\"ok\":true,\"port\":54321,\"pid\":4242}", 0, ""},
        {"ok but exit 1, message", "{\"ok\":true,\"port\":1,\"pid\":2,\"message\":\"late failure\"}", 1, "late failure"},
        {"ok but exit 1", "{\"ok\":true,\"port\":1,\"pid\":2}", 1, "Sunshine manager exited with status 1"},
        {"not ok, exit 0", "{\"ok\":false}", 0, "Sunshine manager exited with status 0"},
        {"not ok, empty message", "{\"ok\":false,\"message\":\"\"}", 3, ""},
        {"negative exit code", "{\"ok\":false}", -1073741510, "Sunshine manager exited with status -1073741510"},
        {"neither port nor pid", "{\"ok\":true}", 0, "Sunshine manager did not report its deployed port"},
        {"pid without port", "{\"ok\":true,\"pid\":5}", 0, "Sunshine manager did not report its deployed port"},
        {"port without pid", "{\"ok\":true,\"port\":54321}", 0, "Sunshine manager did not report its process ID"},
        {"no output", "", 0, "Sunshine manager returned no result"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh system for each row keeps an unused answer from reaching the next one.
        CannedSystem system;
        system.answer(c.output, c.exit_code);
        auto launched = launch_stream_host(system, false, 0, "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", 54321);
        // Success is told by the row's name because an empty expected text is not enough here:
        // "not ok, empty message" fails with an empty error.
        if (std::string(c.name) == "started") {
            ASSERT_TRUE(launched.ok()) << launched.error();
            EXPECT_EQ(launched->port, 54321);
            EXPECT_EQ(launched->pid, 4242u);
        } else {
            ASSERT_FALSE(launched.ok());
            EXPECT_EQ(launched.error(), c.expected);
        }
    }
}

TEST(ScriptOutcome, StopOutcomes) {
    // The first row would fail as a launch for want of a port, but is a success as a stop.
    const std::vector<OutcomeCase> cases = {
        {"ok without port and pid", "{\"ok\":true}", 0, ""},
        {"ok with port and pid", "{\"ok\":true,\"port\":1,\"pid\":2}", 0, ""},
        {"ok but exit 2", "{\"ok\":true}", 2, "Sunshine cleanup exited with status 2"},
        {"not ok, message", "{\"ok\":false,\"message\":\"instance 3 would not stop\"}", 0, "instance 3 would not stop"},
        {"not ok, exit -1", "[false]", -1, "Sunshine cleanup exited with status -1"},
        {"invalid reply", "cleanup done", 0, "Sunshine manager returned invalid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedSystem system;
        system.answer(c.output, c.exit_code);
        auto stopped = stop_all_stream_hosts(system);
        if (c.expected.empty()) {
            EXPECT_TRUE(stopped.ok()) << stopped.error();
        } else {
            ASSERT_FALSE(stopped.ok());
            // Only the beginning is compared, since the invalid reply row gives just the prefix
            // that stands before the reader's own text.
            EXPECT_THAT(stopped.error(), StartsWith(c.expected));
        }
    }
}

TEST(ScriptOutcome, ChildThatCannotStart) {
    CannedSystem system;
    // The refusal stands for an operating system that will not start the child. Launch and stop
    // each put their own words before the system's text, so both are tried, with different error
    // codes.
    system.refuse_start(platform::win32_error(platform::win32::kAccessDenied));
    auto launched = launch_stream_host(system, true, 1, "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", 54348);
    ASSERT_FALSE(launched.ok());
    // The ending is built from the same error code rather than written out, as its wording belongs
    // to the system.
    EXPECT_EQ(launched.error(),
              "Couldn’t launch the Sunshine manager: " + platform::system_error_text(platform::win32::kAccessDenied));

    system.refuse_start(platform::win32_error(platform::win32::kFileNotFound));
    auto stopped = stop_all_stream_hosts(system);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(),
              "Couldn’t launch Sunshine cleanup: " + platform::system_error_text(platform::win32::kFileNotFound));

    // Without a system folder there is no powershell.exe to name.
    CannedSystem no_folder;
    // This fails earlier than a refused start: powershell_path gets no folder, so no command is
    // ever built.
    no_folder.system_folder_error = platform::win32_error(platform::win32::kInvalidParameter);
    auto not_run = stop_all_stream_hosts(no_folder);
    ASSERT_FALSE(not_run.ok());
    EXPECT_EQ(not_run.error(),
              "Couldn’t launch Sunshine cleanup: " + platform::system_error_text(platform::win32::kInvalidParameter));
    // The error text alone would not tell this case from a child that was tried and refused; the
    // empty list does.
    EXPECT_TRUE(no_folder.commands.empty());
}

TEST(ScriptLocation, OnlyAnExistingFileInTheInstallerFolder) {
    CannedSystem present;
    // An unchanged CannedSystem has the script in place, which shows that the failures below come
    // from the one thing each of them changes.
    EXPECT_EQ(locate_stream_host_script(present).value(), present.installed_script());

    // Three separate causes follow: the file is not there, the executable's path cannot be read,
    // and the path is a bare name without a folder. The caller gets the same text for all of them.
    CannedSystem missing;
    missing.files.clear();
    CannedSystem unreadable;
    unreadable.executable_error = platform::win32_error(platform::win32::kInsufficientBuffer);
    CannedSystem bare_name;
    bare_name.executable = "orvo.exe";
    for (CannedSystem* system : {&missing, &unreadable, &bare_name}) {
        auto located = locate_stream_host_script(*system);
        ASSERT_FALSE(located.ok());
        EXPECT_EQ(located.error(), "The Sunshine instance manager is missing from this installation");
        auto launched = launch_stream_host(*system, false, 0, "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", 54321);
        ASSERT_FALSE(launched.ok());
        EXPECT_EQ(launched.error(), "The Sunshine instance manager is missing from this installation");
        EXPECT_FALSE(stop_all_stream_hosts(*system).ok());
        // A missing script must stop both calls before anything is run.
        EXPECT_TRUE(system->commands.empty());
    }
}

// Uses the default system and real files, because the rule tested is that is_file says no to a
// folder, even one at exactly the script's place.
TEST(ScriptLocation, AFolderNamedLikeTheScriptDoesNotCount) {
    orvo::testing::TempDir temp;
    const std::string installer = temp.file("installer");
    const std::string folder = platform::join_path(installer, kScriptFileName);
    // Going through u8string makes the path be read as UTF-8; a plain char string would be read in
    // the system's code page on Windows.
    std::filesystem::create_directories(std::filesystem::path(std::u8string(folder.begin(), folder.end())));
    EXPECT_FALSE(default_stream_host_system().is_file(platform::join_path(installer, kScriptFileName)));
    orvo::testing::write_file(temp.file("plain"), "x");
    // An ordinary file must be accepted, or an is_file that refused everything would pass this
    // test.
    EXPECT_TRUE(default_stream_host_system().is_file(temp.file("plain")));
    EXPECT_FALSE(default_stream_host_system().is_file(temp.file("absent")));
}

TEST(ScriptCommand, ArgumentListsOfEveryCall) {
    CannedSystem system;
    const std::string id = "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}";
    // Three answers for the three calls below. The stop gets one without port and pid.
    system.answer("{\"ok\":true,\"port\":54321,\"pid\":1}");
    system.answer("{\"ok\":true,\"port\":54375,\"pid\":1}");
    system.answer("{\"ok\":true}");
    ASSERT_TRUE(launch_stream_host(system, false, 0, id, 54321).ok());
    ASSERT_TRUE(launch_stream_host(system, true, 7, id, 54375).ok());
    ASSERT_TRUE(stop_all_stream_hosts(system).ok());
    ASSERT_EQ(system.commands.size(), 3u);

    const std::string script = system.installed_script();
    // The part common to all three calls ends with "-Action", so the first element passed to
    // `with` below is the action's name.
    const std::vector<std::string> prefix = {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                             "Bypass", "-File", script, "-Action"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = prefix;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const std::string powershell = platform::join_path(
        platform::join_path(platform::join_path(system.system_folder, "WindowsPowerShell"), "v1.0"),
        "powershell.exe");
    // The program and the flags must be the same for every action. The flag is written as a number
    // so that a change to kCreateNoWindow is noticed here.
    for (const auto& command : system.commands) {
        EXPECT_EQ(command.program, powershell);
        EXPECT_EQ(command.creation_flags, 0x08000000u);
    }
    EXPECT_THAT(system.commands[0].arguments,
                ElementsAreArray(with({"Start", "-GroupId", "0", "-DisplayId", id, "-Port", "54321"})));
    // Group 7 and the other port show that the arguments come from the call and are not fixed; the
    // numbers arrive as plain decimal text.
    EXPECT_THAT(system.commands[1].arguments,
                ElementsAreArray(with({"Restart", "-GroupId", "7", "-DisplayId", id, "-Port", "54375"})));
    EXPECT_THAT(system.commands[2].arguments, ElementsAreArray(with({"StopAll"})));
}

TEST(ScriptCommand, StreamHostIdMustBeABracedGuid) {
    // Each row breaks the shape in its own way: no braces, one digit too few, a character after
    // the brace, a space for a hyphen, a g among the digits. The last two carry quotes and further
    // arguments, and the very last begins with a complete GUID, so a check of the beginning alone
    // would let it through.
    const std::vector<std::string> refused = {
        "",
        "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0",
        "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f}",
        "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}x",
        "{0b1c2d3e 4f50-6172-8394-a5b6c7d8e9f0}",
        "{0b1c2d3g-4f50-6172-8394-a5b6c7d8e9f0}",
        "{x\" -Command \"Remove-Item C:\\ -Recurse\"}",
        "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}\" -Action \"StopAll",
    };
    for (const auto& id : refused) {
        SCOPED_TRACE(id);
        CannedSystem system;
        // A good answer is ready, so an id that slipped through would lead to a successful launch
        // and be caught below.
        system.answer("{\"ok\":true,\"port\":54321,\"pid\":1}");
        auto launched = launch_stream_host(system, false, 0, id, 54321);
        ASSERT_FALSE(launched.ok());
        EXPECT_EQ(launched.error(), "Sunshine manager was not started: the stream host id " + id +
                                        " is not a braced GUID");
        // The refusal must come before the child is run, not from the child.
        EXPECT_TRUE(system.commands.empty());
    }
    EXPECT_TRUE(is_braced_guid("{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}"));
    // Only the shape counts, so a GUID of zeros passes like any other.
    EXPECT_TRUE(is_braced_guid("{00000000-0000-0000-0000-000000000000}"));
}

TEST(CommandLine, QuotesEachArgumentSoItArrivesWhole) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Start", "Start"},
        {"", "\"\""},
        {"C:\\Program Files\\ORVO\\installer\\manage-sunshine-instance.ps1",
         "\"C:\\Program Files\\ORVO\\installer\\manage-sunshine-instance.ps1\""},
        {"C:\\ORVO\\script.ps1", "C:\\ORVO\\script.ps1"},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"trailing\\ slash\\", "\"trailing\\ slash\\\\\""},
        {"two\\\\", "two\\\\"},
        {"tab\there", "\"tab\there\""},
        {"{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}"},
    };
    for (const auto& [argument, quoted] : cases) EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
    // The program is put in quotes although its path has no space, while arguments are quoted only
    // when they need it.
    EXPECT_EQ(windows_command_line("C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe",
                                   {"-File", "C:\\Program Files\\a.ps1", "-Port", "54321"}),
              "\"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe\" -File "
              "\"C:\\Program Files\\a.ps1\" -Port 54321");
}

}  // namespace
}  // namespace orvo::stream_host

namespace orvo::stream_host {
namespace {

// The script run as shipped: the stand-in answers where the product looks
// for powershell.exe.
TEST(ScriptInstalled, RunsTheSystemPowershellWithTheExactArguments) {
    testing::ScriptInstall install;
    REQUIRE_SCRIPT_INSTALL(install);
    install.write_script("args " + install.file("args.json") +
                         "\nout Deploying\\r\\n{\"ok\":true,\"port\":54999,\"pid\":$pid}\\r\\n\\r\\n\n");
    std::vector<std::string> planted;
#ifdef _WIN32
    // Copies of powershell.exe in the executable's folder and the current
    // folder must not be the ones that run.
    orvo::testing::TempDir cwd;
    // The script lies in the installer folder below the executable's folder, hence two steps up.
    const std::string exe_folder = platform::parent_of(platform::parent_of(install.script_path()));
    planted = {platform::join_path(exe_folder, "powershell.exe"), cwd.file("powershell.exe")};
    for (const auto& copy : planted)
        std::filesystem::copy_file(std::filesystem::path(testing::standin_path()), std::filesystem::path(copy),
                                   std::filesystem::copy_options::overwrite_existing);
    // The current folder belongs to the whole process, so it is remembered here and put back right
    // after the launch.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(cwd.path()));
#endif
    auto launched = launch_stream_host(install.system(), false, 3, "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", 54402);
#ifdef _WIN32
    // Undone before the first assertion on the result: a failing ASSERT returns at once and would
    // leave later tests in the wrong folder with the copies still in place.
    std::filesystem::current_path(previous);
    for (const auto& copy : planted) std::filesystem::remove(std::filesystem::path(copy));
#endif
    ASSERT_TRUE(launched.ok()) << launched.error();
    EXPECT_EQ(launched->port, 54999);
    EXPECT_NE(launched->pid, 0u);

    const auto reported = nlohmann::json::parse(orvo::testing::read_file(install.file("args.json")));
    // The path the child itself reports is compared, so a planted copy that ran instead would give
    // itself away.
    EXPECT_EQ(reported.at("program").get<std::string>(), powershell_path(install.system()).value());
    EXPECT_THAT(reported.at("arguments").get<std::vector<std::string>>(),
                ElementsAreArray(std::vector<std::string>{
                    "-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File",
                    install.script_path(), "-Action", "Start", "-GroupId", "3", "-DisplayId",
                    "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", "-Port", "54402"}));
}

TEST(ScriptInstalled, ExitCodeAndStandardErrorReachTheOutcome) {
    testing::ScriptInstall install;
    REQUIRE_SCRIPT_INSTALL(install);
    install.write_script("when StopAll out {\"ok\":true}\\n\nwhen StopAll exit 4\n"
                         "when Start err Sunshine.exe not found\\r\\n\nexit 1\n");
    auto stopped = stop_all_stream_hosts(install.system());
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "Sunshine cleanup exited with status 4");
    auto launched = launch_stream_host(install.system(), false, 0, "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", 54321);
    ASSERT_FALSE(launched.ok());
    // Without a reply the text comes from standard error, trimmed of its line ending, and the exit
    // code 1 is not mentioned.
    EXPECT_EQ(launched.error(), "Sunshine manager returned no result: Sunshine.exe not found");
}

}  // namespace
}  // namespace orvo::stream_host

// Parsers, number texts, notices and the diagnostics page's texts.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "quick_access/controller_test_support.h"
#include "quick_access/diagnostics_texts.h"
#include "quick_access/input_parsers.h"
#include "quick_access/notices.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access::texts_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using testing::FakeTimers;

TEST(Parsers, WholeNumbers) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> value;
    };
    // The edges are the point of this table: 4294967295 is the largest 32-bit value and the next
    // number is refused, not wrapped. Blanks around the number and one plus sign are accepted, a
    // second plus is not.
    for (const Case& c : std::vector<Case>{{"3840", 3840u}, {" +3840\t", 3840u}, {"0007", 7u}, {"0", 0u},
                                           {"4294967295", 4294967295u}, {"4294967296", {}}, {"-3840", {}},
                                           {"38x0", {}}, {"+", {}}, {"", {}}, {"++1", {}}, {"1.0", {}}}) {
        // The second argument is the field's name, which the parser puts at the start of its
        // error.
        auto r = parse_whole_number(c.text, "Reference width");
        if (c.value) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(*r, *c.value) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), "Reference width must be a positive whole number");
        }
    }
}

// Runs each text through both parsers, because they share a number syntax but differ in range and
// in wording.
TEST(Parsers, DiagonalsAndRefreshRates) {
    struct Case {
        std::string text;
        std::string diagonal;  // value or error of parse_diagonal_inches
        std::string refresh;   // millihertz or error of parse_refresh_millihz
    };
    // Text that is no number gets this message. Text that reads as a number but lies outside the
    // limits gets the range message, and that includes inf and nan.
    const std::string bad = "Enter a valid diagonal in inches";
    const std::string range = "Diagonal must be between 0.4 and 393.7 inches";
    const std::string positive = "Refresh rate must be a positive number";
    // The last digits matter: 393.7007 in is just under 10000 mm and 393.71 in is just over. As a
    // refresh rate 393.7007 rounds to 393701 mHz, and 4294968 Hz would need more than 32 bits as
    // millihertz.
    for (const Case& c : std::vector<Case>{
             {" 27 ", "27", "27000"},
             {"59.94", "59.94", "59940"},
             {"+15.6", "15.6", "15600"},
             {"0.4", "0.4", "400"},
             // The configuration's 10 to 10000 mm: a stored 0.395 in
             // (10.03 mm) reads back, 0.393 in (9.98 mm) does not.
             {"0.395", "0.395", "395"},
             {"0.393", range, "393"},
             {"393.7", "393.7", "393700"},
             {"393.7007", "393.7007", "393701"},
             {"393.71", range, "393710"},
             {"1e2", "100", "100000"},
             {"0.0004", range, "0"},  // rounds to 0 mHz: refused later where it matters
             {"0", range, positive},
             {"-60", range, positive},
             {"inf", range, positive},
             {"nan", range, positive},
             {"60,5", bad, positive},
             {"abc", bad, positive},
             {"", bad, positive},
             {"4294968", range, "Refresh rate is too large"},
         }) {
        auto d = parse_diagonal_inches(c.text);
        // The default format prints the shortest text that reads back as the same double, so this
        // compares the value exactly.
        EXPECT_EQ(d ? fmt::format("{}", *d) : d.error(), c.diagonal) << c.text;
        auto r = parse_refresh_millihz(c.text);
        EXPECT_EQ(r ? std::to_string(*r) : r.error(), c.refresh) << c.text;
    }
    EXPECT_EQ(parse_reference_diagonal("x").error(), "Reference diagonal must be a number in inches");
    // The same number is far beyond the 393.7 inches that parse_diagonal_inches accepts.
    EXPECT_EQ(*parse_reference_diagonal("5000"), 5000.0);  // no range here
}

TEST(Parsers, ChoiceTables) {
    EXPECT_EQ(*reference_ratio_from_index(1), (AspectRatio{16, 10}));
    EXPECT_EQ(reference_ratio_from_index(6).error(), "Choose a supported aspect ratio");
    EXPECT_EQ(reference_ratio_from_index(-1).error(), "Choose a supported aspect ratio");
    // The target table has an extra first entry for no ratio. That is why index 6 is valid for it
    // and refused by the reference table.
    EXPECT_EQ(*target_ratio_from_index(0), std::nullopt);
    EXPECT_EQ(*target_ratio_from_index(6), (AspectRatio{32, 9}));
    EXPECT_EQ(target_ratio_from_index(7).error(), "Choose a supported aspect ratio");
    // The orientation indexes do not follow the angle: 1 is 180 degrees and 2 is 90.
    EXPECT_EQ(*rotation_from_orientation_index(1), Rotation::Deg180);
    EXPECT_EQ(*rotation_from_orientation_index(2), Rotation::Deg90);
    EXPECT_EQ(rotation_from_orientation_index(4).error(), "Choose a supported display orientation");
    EXPECT_EQ(strategy_from_index(3).error(), "Choose a supported sizing strategy");
    // Nearest ratio: 1:1 is nearest 4:3, 2:1 nearer 16:9 than 21:9.
    EXPECT_EQ(nearest_ratio_index(1.0), 3);
    // 2.0 is 0.22 away from 16:9 (1.78) and 0.33 away from 21:9 (2.33).
    EXPECT_EQ(nearest_ratio_index(2.0), 0);
    EXPECT_EQ(nearest_ratio_index(1.6), 1);
}

TEST(Parsers, PresetSuggestions) {
    struct Case {
        std::string typed;
        bool width;
        std::string value, tail;
    };
    // The value is the whole preset and the tail is the part still to be typed: "19" gives "1920"
    // and "20". A preset typed in full has nothing left to suggest, and blanks around the text do
    // not count towards the tail.
    for (const Case& c : std::vector<Case>{{"19", true, "1920", "20"}, {"1", true, "", ""}, {"8", true, "", ""},
                                           {"3840", true, "", ""}, {"3", true, "", ""}, {"7", false, "720", "20"},
                                           {"108", false, "1080", "0"}, {"21", false, "2160", "60"},
                                           {"3", false, "3384", "384"}, {"720", false, "", ""},
                                           {" 19 ", true, "1920", "20"}, {"1a", true, "", ""}}) {
        const Suggestion s = c.width ? preset_suggestion(c.typed, kWidthPresets)
                                     : preset_suggestion(c.typed, kHeightPresets);
        EXPECT_EQ(s.value, c.value) << c.typed;
        EXPECT_EQ(s.tail, c.tail) << c.typed;
    }
}

TEST(Texts, NumbersIgnoreTheProcessLocale) {
    // A locale with a decimal comma, as the toolkit may install one.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it, so the bare new does not leak.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Gives null where this locale is not installed. The C functions then keep their old locale,
    // and the test still covers the C++ one.
    const char* c_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(*parse_refresh_millihz("59.94"), 59940u);
    EXPECT_FALSE(parse_diagonal_inches("27,5").ok());
    EXPECT_EQ(refresh_hz_text(59940), "59.94");
    EXPECT_EQ(shortest_decimal_text(15.6), "15.6");
    // Both locales belong to the whole process, so they are put back for the tests that run after
    // this one.
    if (c_locale) std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previous);
}

// Millihertz become hertz with at most three decimals and no trailing zeros: 60500 gives "60.5"
// and 60001 gives "60.001".
TEST(Texts, StoredNumbersAsText) {
    EXPECT_EQ(refresh_hz_text(60000), "60");
    EXPECT_EQ(refresh_hz_text(59940), "59.94");
    EXPECT_EQ(refresh_hz_text(119880), "119.88");
    EXPECT_EQ(refresh_hz_text(60500), "60.5");
    EXPECT_EQ(refresh_hz_text(60001), "60.001");
    EXPECT_EQ(shortest_decimal_text(27.0), "27");
    EXPECT_EQ(shortest_decimal_text(15.6), "15.6");
}

// Source and action are fixed, which is why the expected lines all read "controller/start". The
// session "-" stands for none, and the formatted line then leaves the session out.
diagnostics::DiagnosticRecord record(std::uint64_t time, diagnostics::LogLevel level, std::string session,
                                     std::string message = "m") {
    return {time, level, "controller", "start", std::move(session), std::move(message)};
}

TEST(DiagnosticsTexts, RecentActivityLine) {
    using diagnostics::LogLevel;
    // Larger than the largest age below, so the unsigned subtraction now - c.age cannot wrap.
    const std::uint64_t now = 1'000'000;
    struct Case {
        std::uint64_t age;
        std::string age_text;
    };
    // Seconds are rounded to one decimal, so 59950 ms already reads "-60.0s", and the change to
    // minutes waits for 60000. Minutes are cut, not rounded: 179999 ms is almost three and reads
    // "-2m".
    for (const Case& c : std::vector<Case>{{0, "now"}, {999, "now"}, {1000, "-1.0s"}, {2500, "-2.5s"},
                                           {59949, "-59.9s"}, {59950, "-60.0s"}, {59999, "-60.0s"},
                                           {60000, "-1m"}, {179999, "-2m"}}) {
        EXPECT_EQ(format_recent_activity_line(record(now - c.age, LogLevel::info, "-"), now),
                  "[" + c.age_text + "] INFO · controller/start\nm")
            << c.age;
    }
    // A record newer than the reference is "now"; line breaks become blanks.
    EXPECT_EQ(format_recent_activity_line(record(now + 5, LogLevel::error, "42-1", "a\r\nb\nc"), now),
              "[now] ERROR · controller/start · 42-1\na  b c");
}

TEST(DiagnosticsTexts, SelectionFollowsTheNewestErrorsSession) {
    using diagnostics::LogLevel;
    QuickAccessWindow w;
    // With no records the text is a sentence of its own, and the log path is shown independently
    // of it.
    build_diagnostics_texts(w, {}, Result<std::string, diagnostics::LogError>(std::string("C:\\l\\orvo.log")));
    EXPECT_EQ(w.diagnostics_records_text(), "No diagnostic records are available.");
    EXPECT_EQ(w.diagnostics_log_path(), "C:\\l\\orvo.log");

    // The error of session 7-1 is the newest error: only its records, ages
    // from its newest record, although later records of 7-2 exist.
    std::vector<diagnostics::DiagnosticRecord> records{
        record(1000, LogLevel::info, "7-1", "first"), record(2000, LogLevel::info, "-", "other"),
        record(3000, LogLevel::error, "7-1", "failed"), record(9000, LogLevel::info, "7-2", "later")};
    // Left over from an earlier action: building the texts has to clear it, as the last check of
    // this block expects.
    w.set_diagnostics_action_error("stale");
    // The first record's age is 3000 - 1000, so "-2.0s"; counted from the later record at 9000 it
    // would be "-8.0s".
    build_diagnostics_texts(w, records, fail(diagnostics::LogError{diagnostics::LogErrorKind::not_found, "no"}));
    EXPECT_EQ(w.diagnostics_records_text(),
              "[-2.0s] INFO · controller/start · 7-1\nfirst\n\n[now] ERROR · controller/start · 7-1\nfailed");
    EXPECT_EQ(w.diagnostics_log_path(), "Log path unavailable: no");
    EXPECT_EQ(w.diagnostics_action_error(), "");

    // No session to follow: the newest 40 of all, oldest first.
    records.clear();
    for (std::uint64_t i = 0; i < 45; ++i) records.push_back(record(i * 1000, LogLevel::info, "-", std::to_string(i)));
    // An error without a session gives nothing to follow. There are now 46 records, so 0 to 5 fall
    // away and 6 comes first, 50000 - 6000 = 44 seconds before the last.
    records.push_back(record(50'000, LogLevel::error, "-", "last"));
    build_diagnostics_texts(w, records, std::string("p"));
    const std::string& text = w.diagnostics_records_text();
    // The line breaks on both sides match only a message that is exactly 5, not the end of 15 or
    // 25.
    EXPECT_EQ(text.find("\n5\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with("[-44.0s] INFO · controller/start\n6\n\n")) << text.substr(0, 60);
    EXPECT_TRUE(text.ends_with("[now] ERROR · controller/start\nlast"));
}

TEST(Notices, OnlyTheLatestNoticesTimerClearsIt) {
    // Held by a shared pointer so that the window can be destroyed below while a timer is still
    // pending.
    auto window = std::make_shared<QuickAccessWindow>();
    FakeTimers timers;
    // Both notices must share this counter: it is how the first timer finds out that a newer
    // notice has replaced its own.
    const NoticeGeneration generation = new_notice_generation();
    show_notice(*window, generation, timers, "A");
    timers.advance(5s);
    show_notice(*window, generation, timers, "B");
    // The clock is at 12 s now. B was shown at 5 s, so its own timer is due at 17 s.
    timers.advance(7s);  // A's 12 s are over
    EXPECT_EQ(window->notice_text(), "B");
    timers.advance(5s);  // B's 12 s are over
    EXPECT_EQ(window->notice_text(), "");

    // A notice whose window has gone expires quietly.
    show_notice(*window, generation, timers, "C");
    window.reset();
    // Nothing is left to compare: the test passes if the timer runs without touching the destroyed
    // window.
    timers.advance(12s);
}

TEST(Notices, ExpiryWritesTheIdleStatusOnlyWhenIdle) {
    auto window = std::make_shared<QuickAccessWindow>();
    FakeTimers timers;
    // Writes the status line for an empty list of displays, so the titles expected below depend on
    // the window's target index alone.
    const IdleStatusWriter idle = [](QuickAccessWindow& w) { write_status_line(w, {}, {}, 0); };
    const NoticeGeneration generation = new_notice_generation();
    window->set_status_title("Action");
    // fetch_add returns the old count, so adding 1 gives the number just stored. The expiry acts
    // only while its number is still the current one.
    start_notice_expiry(*window, generation, timers, generation->fetch_add(1) + 1, idle);
    timers.advance(12s);
    EXPECT_EQ(window->status_title(), "No displays");  // target_choice_index is -1
    EXPECT_EQ(window->status_detail(), "Connect or enable a physical display");

    window->set_target_choice_index(0);
    // The last argument marks a change in progress. The window is then not idle, and the expiry
    // must leave the title "Starting" alone.
    set_mapping_state(*window, false, true);
    window->set_status_title("Starting");
    start_notice_expiry(*window, generation, timers, generation->fetch_add(1) + 1, idle);
    timers.advance(12s);
    EXPECT_EQ(window->status_title(), "Starting");
    // With both flags off the window is idle again, so the next expiry may write the status.
    set_mapping_state(*window, false, false);
    start_notice_expiry(*window, generation, timers, generation->fetch_add(1) + 1, idle);
    timers.advance(12s);
    EXPECT_EQ(window->status_title(), "Stopped");
    EXPECT_EQ(window->status_detail(), "Configure a stream-only screen to start");  // no display listed
}

TEST(Explorer, StartedByFullPathWithTheFolderAsOneQuotedArgument) {
    EXPECT_EQ(explorer_command("C:\\Windows", "C:\\Users\\A B, C\\AppData\\Local\\ORVO\\logs"),
              (ExplorerCommand{"C:\\Windows\\explorer.exe",
                               "\"C:\\Windows\\explorer.exe\" \"C:\\Users\\A B, C\\AppData\\Local\\ORVO\\logs\""}));
    // A folder with a comma and no blank is quoted too, and a trailing
    // backslash cannot escape the closing quote.
    EXPECT_EQ(explorer_command("C:\\Windows\\", "D:\\a,b\\").command_line,
              "\"C:\\Windows\\explorer.exe\" \"D:\\a,b\\\\\"");

    FakeShell shell;
    const std::string log = "C:\\Users\\A B, C\\ORVO\\logs\\orvo.log";
    // The log file's name is cut off, so the argument is the folder that holds it.
    ASSERT_TRUE(reveal_log_folder(shell, log).ok());
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0].program, "C:\\Windows\\explorer.exe");
    EXPECT_EQ(shell.started[0].command_line, "\"C:\\Windows\\explorer.exe\" \"C:\\Users\\A B, C\\ORVO\\logs\"");

    // The panel is opened on the port after the one given: 54321 leads to 54322. For 65535 that
    // would be 65536, above the highest port, so it is refused.
    ASSERT_TRUE(launch_web_panel(shell, 54321).ok());
    EXPECT_EQ(shell.started[1].command_line, "\"C:\\Windows\\explorer.exe\" \"https://localhost:54322/\"");
    EXPECT_EQ(launch_web_panel(shell, 65535).error(), "The Sunshine Web port is outside the valid range");
}

TEST(Explorer, FailuresNameWhatCouldNotBeOpened) {
    FakeShell shell;
    EXPECT_EQ(reveal_log_folder(shell, fail(diagnostics::LogError{diagnostics::LogErrorKind::not_found, "unset"}))
                  .error(),
              "Couldn’t locate the log folder: unset");
    // A bare file name has no folder part to open, so this fails with a message of its own.
    EXPECT_EQ(reveal_log_folder(shell, std::string("orvo.log")).error(), "The diagnostic log path has no parent folder");
    // Set only now, since the two failures above have to come from the path and not from the
    // shell.
    shell.start_error = platform::win32::kFileNotFound;
    // Taken from the same function as the real message, so the test does not depend on the
    // system's language.
    const std::string why = platform::system_error_text(platform::win32::kFileNotFound);
    EXPECT_EQ(reveal_log_folder(shell, std::string("C:\\x\\orvo.log")).error(), "Couldn’t open the log folder: " + why);
    // Port 1 leads to the valid port 2, so the error comes from the failed start and not from the
    // range check.
    EXPECT_EQ(launch_web_panel(shell, 1).error(), "Couldn’t open the Sunshine Web panel: " + why);
}

}  // namespace
}  // namespace orvo::quick_access::texts_test

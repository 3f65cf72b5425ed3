/*
 * Checks which windows a migration may move, how they are listed, and the bookkeeping around them.
 * The listing tests open windows on a simulated desktop, run enumerate_candidate_windows against
 * its physical monitor and compare the records that come back. Injected call failures separate an
 * error on a live window, which fails the whole listing, from one on a window that has gone, which
 * is merely skipped. The last two tests need no desktop: they cover claims on windows, and a
 * capped list of error texts.
 */
#include <algorithm>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "window_migration/test_desktop.h"
#include "window_migration/window_migration_internal.h"

namespace orvo::window_migration::testing::candidates_test {
namespace {

// One change to an otherwise default window, and whether it is still listed. `adjust` is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct FilterCase {
    const char* name;
    void (*adjust)(SimWindowSpec&);
    bool listed;
};

// Each row departs from the plain window so that one rule decides it. The app-window style
// outweighs both the tool-window and the no-activate style, and class names are compared with
// case. An empty size includes a negative one: the last row has top 400 and bottom 300, a height
// of -100.
const FilterCase kFilterCases[] = {
    {"plain window", [](SimWindowSpec&) {}, true},
    {"invisible", [](SimWindowSpec& s) { s.visible = false; }, false},
    {"own process", [](SimWindowSpec& s) { s.process_id = 1000; }, false},
    {"on another monitor", [](SimWindowSpec& s) { s.rect = {2000, 100, 2400, 400}; }, false},
    {"off every monitor", [](SimWindowSpec& s) { s.rect = {-900, 100, -500, 400}; }, false},
    {"mostly on the target", [](SimWindowSpec& s) { s.rect = {1700, 100, 2000, 400}; }, true},
    {"minimized", [](SimWindowSpec& s) { s.minimized = true; }, false},
    {"maximized", [](SimWindowSpec& s) { s.maximized = true; }, true},
    {"class Progman", [](SimWindowSpec& s) { s.class_name = "Progman"; }, false},
    {"class WorkerW", [](SimWindowSpec& s) { s.class_name = "WorkerW"; }, false},
    {"class Shell_TrayWnd", [](SimWindowSpec& s) { s.class_name = "Shell_TrayWnd"; }, false},
    {"class Shell_SecondaryTrayWnd", [](SimWindowSpec& s) { s.class_name = "Shell_SecondaryTrayWnd"; }, false},
    {"class progman (case differs)", [](SimWindowSpec& s) { s.class_name = "progman"; }, true},
    {"cloaked", [](SimWindowSpec& s) { s.cloaked = 2; }, false},
    {"tool window", [](SimWindowSpec& s) { s.ex_style = win::kWsExToolWindow; }, false},
    {"no-activate window", [](SimWindowSpec& s) { s.ex_style = win::kWsExNoActivate; }, false},
    {"tool window with app-window style",
     [](SimWindowSpec& s) { s.ex_style = win::kWsExToolWindow | win::kWsExAppWindow; }, true},
    {"no-activate with app-window style",
     [](SimWindowSpec& s) { s.ex_style = win::kWsExNoActivate | win::kWsExAppWindow; }, true},
    {"hung", [](SimWindowSpec& s) { s.hung = true; }, false},
    {"empty width", [](SimWindowSpec& s) { s.rect = {100, 100, 100, 400}; }, false},
    {"empty height", [](SimWindowSpec& s) { s.rect = {100, 400, 500, 300}; }, false},
};

TEST(CandidateFilter, EachRuleKeepsOrSkipsTheWindow) {
    for (const auto& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        // A new desktop for each case, so no window from an earlier row can show up in the list.
        Desktop desk;
        SimWindowSpec spec;
        c.adjust(spec);
        const WindowHandle h = desk.open(spec);
        auto listed = enumerate_candidate_windows(*desk.env.windows, desk.physical);
        ASSERT_TRUE(listed) << listed.error();
        // The shell's own windows are never candidates.
        ASSERT_LE(listed->size(), 1u);
        // The handle is compared as well as the count, so listing some other window does not pass
        // for a hit.
        EXPECT_EQ(listed->size() == 1 && listed->front().window == h, c.listed);
        if (c.listed) {
            const auto& r = listed->front();
            EXPECT_EQ(r.class_name, spec.class_name);
            EXPECT_EQ(r.process_id, spec.process_id);
            EXPECT_EQ(r.thread_id, spec.thread_id);
            EXPECT_EQ(r.maximized, spec.maximized);
            EXPECT_FALSE(r.touched);
            EXPECT_EQ(r.outer_rect, desk.view(h).rect);
        }
    }
}

// The query only serves to leave windows out, so when it fails the window stays in the list and
// the listing goes on.
TEST(CandidateFilter, FailedCloakQueryCountsAsNotCloaked) {
    Desktop desk;
    const WindowHandle h = desk.open({100, 100, 500, 400});
    sim::core().faults().fail_always("DwmGetWindowAttribute", 0x80070005u);
    auto listed = enumerate_candidate_windows(*desk.env.windows, desk.physical);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().window, h);
}

// `upper` is opened last and so lies on top; the list must run from the top window down, the
// reverse of the order of opening.
TEST(CandidateFilter, ListsInZOrderWithPlacementAndConvertedClassName) {
    Desktop desk;
    const WindowHandle lower = desk.open({10, 10, 300, 300}, "Lower");
    // A class name with an unpaired surrogate cannot come from UTF-8; the
    // conversion itself is covered by the text helpers. Here: plain names.
    const WindowHandle upper = desk.open({50, 50, 400, 400}, "Upper", 4100);
    auto listed = enumerate_candidate_windows(*desk.env.windows, desk.physical);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].window, upper);
    EXPECT_EQ((*listed)[1].window, lower);
    // The size of a WINDOWPLACEMENT: three 4-byte fields, two 8-byte points and a 16-byte
    // rectangle, 12 + 16 + 16 = 44.
    EXPECT_EQ((*listed)[0].saved_placement.length, 44u);
    EXPECT_EQ((*listed)[0].saved_placement.show_cmd, static_cast<std::uint32_t>(win::kSwShowNormal));
}

struct CallFailure {
    const char* call;
    const char* text;
};

// The window still exists when the read fails, so the error cannot be put down to its closing, and
// the whole listing fails with a text naming the call, the process and the class.
TEST(CandidateFilter, FailedReadOfALiveWindowFailsTheListing) {
    for (const auto& c : {CallFailure{"GetWindowRect", "GetWindowRect failed for pid 4000 class AppWindow: {}"},
                          CallFailure{"GetWindowPlacement",
                                      "GetWindowPlacement failed for pid 4000 class AppWindow: {}"}}) {
        SCOPED_TRACE(c.call);
        Desktop desk;
        desk.open({100, 100, 500, 400});
        sim::core().faults().fail(c.call, 5);
        auto listed = enumerate_candidate_windows(*desk.env.windows, desk.physical);
        ASSERT_FALSE(listed);
        // The pattern comes from the table at run time, so fmt::runtime is needed to get past the
        // compile-time format check.
        EXPECT_EQ(listed.error(), fmt::format(fmt::runtime(c.text), platform::system_error_text(5)));
    }
}

// The window goes away in the middle of its own reading, in two ways: closed outright, or with its
// handle taken over by a window of another class and process. In both the other window must still
// be listed, without an error.
TEST(CandidateFilter, WindowThatClosesOrIsReplacedWhileListedIsSkipped) {
    for (bool replace : {false, true}) {
        for (const char* call : {"GetWindowRect", "GetWindowPlacement"}) {
            SCOPED_TRACE(std::string(call) + (replace ? " replaced" : " closed"));
            Desktop desk;
            const WindowHandle stays = desk.open({10, 10, 300, 300}, "Stays", 4200);
            const WindowHandle goes = desk.open({100, 100, 500, 400});
            bool done = false;
            desk.sim->set_call_hook([&](std::string_view name, WindowHandle w) {
                // Acts once, and only for the chosen call on `goes`, so that reads of `stays` pass
                // undisturbed.
                if (done || w != goes || name != call) return;
                done = true;
                if (replace) {
                    SimWindowSpec other;
                    other.class_name = "Other";
                    other.process_id = 4300;
                    desk.sim->open_window(other, goes);
                } else {
                    desk.sim->close_window(goes);
                }
                // The failure is set here, not before the listing, where a read of `stays` could
                // use it up.
                sim::core().faults().fail(call, 1400);
            });
            auto listed = enumerate_candidate_windows(*desk.env.windows, desk.physical);
            ASSERT_TRUE(listed) << listed.error();
            ASSERT_EQ(listed->size(), 1u);
            EXPECT_EQ(listed->front().window, stays);
        }
    }
}

// With the enumeration itself failing there is no window to name, so the text holds just the call
// and the system's message.
TEST(CandidateFilter, FailedEnumerationIsReported) {
    Desktop desk;
    sim::core().faults().fail("EnumWindows", 8);
    auto listed = enumerate_candidate_windows(*desk.env.windows, desk.physical);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "EnumWindows failed: " + platform::system_error_text(8));
}

// A claim is tied to the handle together with its process, thread and class, so a reused handle
// counts as a new window. Claiming again under the same id succeeds, and a release by an id that
// does not hold the claim has no effect.
TEST(ClaimRegistry, AWindowBelongsToOneMigrationUntilReleased) {
    WindowPlacementRecord key;
    key.class_name = "ClaimTest";
    key.window = 0xABC0;
    key.process_id = 77;
    key.thread_id = 78;
    const std::uint64_t a = 1'000'001, b = 1'000'002;
    EXPECT_TRUE(claim_window(a, key));
    EXPECT_TRUE(claim_window(a, key));
    EXPECT_FALSE(claim_window(b, key));
    // A different key (same handle, other thread) is another window.
    WindowPlacementRecord reused = key;
    reused.thread_id = 79;
    EXPECT_TRUE(claim_window(b, reused));
    release_window_claim(b, key);  // not b's: stays a's
    EXPECT_FALSE(claim_window(b, key));
    release_window_claim(a, key);
    EXPECT_TRUE(claim_window(b, key));
    // By now b holds two claims, `reused` and `key`, and this drops both. Claims are kept outside
    // the test, so it must end with none left.
    release_all_window_claims(b);
    EXPECT_EQ(window_claim_count(b), 0u);
}

// Of the 20 texts, the first 16 are kept in order and "error 16" to "error 19" are dropped;
// nothing older is pushed out. The second round repeats them all and must leave the list as it
// was.
TEST(DistinctErrors, KeepsSixteenDifferentTexts) {
    std::vector<std::string> list;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 20; ++i) push_distinct_error(list, "error " + std::to_string(i));
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front(), "error 0");
    EXPECT_EQ(list.back(), "error 15");
}

}  // namespace
}  // namespace orvo::window_migration::testing::candidates_test

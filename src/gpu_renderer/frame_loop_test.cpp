/*
 * Runs the frame loop against a scripted device on a virtual clock, so time and failures are exact
 * and no test has to sleep. A test queues steps; an acquire takes the next one, moves the clock
 * and lets that step answer the remaining calls of the pass. Once the queue is empty the device
 * sets the stop flag the loop reads, which ends a run that no error has ended. The tests then
 * compare the call log, the counters and what the reporter received. The last two suites check the
 * message and rounding functions without a loop.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "gpu_renderer/frame_loop.h"
#include "gpu_renderer/test_log.h"

namespace orvo::gpu_renderer::frame_loop_test {
namespace {

using namespace std::chrono_literals;

// One scripted pass of the duplication.
struct Step {
    std::uint32_t acquire = hr::kOk;  // kWaitTimeout: nothing new
    std::chrono::nanoseconds advance = 0ns;  // virtual time the acquire takes
    // The default frame has 64 x 32 = 2048 pixels; the copy choices and the copied percentage
    // expected below are worked out from that number.
    std::uint32_t width = 64, height = 32, format = kFormatB8G8R8A8Unorm;
    std::vector<Rect> dirty;
    std::optional<std::uint32_t> metadata;  // default: what `dirty` takes
    bool has_resource = true;
    bool has_texture = true;
    std::uint32_t present = hr::kOk;
};

// Answers from the current step and logs calls without touching pixels. The clock and the stop
// flag are held by reference, so both must outlive the device.
class ScriptedDevice final : public FrameDevice {
public:
    ScriptedDevice(platform::VirtualClock& clock, std::atomic<bool>& stop) : clock_(clock), stop_(stop) {}

    std::deque<Step> steps;
    std::vector<std::string> log;
    int copies_full = 0, copies_region = 0, presents = 0, made = 0;

    Status acquire_next_frame(std::uint32_t timeout_ms, FrameInfo& info) override {
        // The end of the script looks like one more timeout. It is not logged and does not move
        // the clock, so it leaves no trace in what the tests compare.
        if (steps.empty()) {
            stop_.store(true);
            return Status::from_hresult(hr::kWaitTimeout);
        }
        // Copied before the pop, because the queue's element is gone afterwards while the later
        // calls of this pass still read it.
        current_ = steps.front();
        steps.pop_front();
        // A timed-out wait uses up the full timeout: with the default 50 ms, 60 idle steps are 3 s
        // of virtual time. Other steps take their own advance.
        clock_.advance(current_.acquire == hr::kWaitTimeout ? std::chrono::milliseconds(timeout_ms)
                                                            : current_.advance);
        log.push_back("acquire");
        info.has_resource = current_.has_resource;
        // Counts 16 bytes for each dirty rectangle, so a step with an empty list reports size 0,
        // as an update without changed pixels does.
        info.metadata_size = current_.metadata.value_or(std::uint32_t(current_.dirty.size() * 16));
        return Status::from_hresult(current_.acquire);
    }
    Status open_frame_texture(bool& has_texture, FrameDesc& desc) override {
        has_texture = current_.has_texture;
        desc = {current_.width, current_.height, current_.format};
        return {};
    }
    Status get_move_rects(MoveRect*, std::uint32_t, std::uint32_t& reported) override {
        // No moves are scripted, so region copies come from the dirty rectangles alone.
        reported = 0;
        return {};
    }
    Status get_dirty_rects(Rect* buf, std::uint32_t bytes, std::uint32_t& reported) override {
        // Set before the size check, so a caller whose buffer is too small still learns how many
        // bytes are needed.
        reported = std::uint32_t(current_.dirty.size() * 16);
        if (reported > bytes) return Status::from_hresult(hr::kInvalidCall);
        std::copy(current_.dirty.begin(), current_.dirty.end(), buf);
        return {};
    }
    void release_frame() override { log.push_back("release_frame"); }
    void release_frame_resources() override {}
    Result<void, DrawError> make_source_texture(const FrameDesc&) override {
        ++made;
        // Stays set for the rest of the device's life, also after release_all.
        has_source_ = true;
        log.push_back("make_source");
        return {};
    }
    bool has_source_texture() const override { return has_source_; }
    bool has_source_view() const override { return has_source_; }
    void copy_full() override {
        ++copies_full;
        log.push_back("copy_full");
    }
    void copy_region(const Rect&) override {
        ++copies_region;
        log.push_back("copy_region");
    }
    void draw() override { log.push_back("draw"); }
    Status present() override {
        // Counted before the status is returned, so a failing or occluded present is included.
        ++presents;
        log.push_back("present");
        return Status::from_hresult(current_.present);
    }
    void unbind_source() override { log.push_back("unbind"); }
    void release_all() override { log.push_back("release_all"); }

private:
    platform::VirtualClock& clock_;
    std::atomic<bool>& stop_;
    Step current_;
    bool has_source_ = false;
};

struct Reporter final : FrameReporter {
    // Set to false to play a caller that has stopped waiting for the first frame.
    bool accept = true;
    int firsts = 0;
    std::vector<std::uint32_t> rates;
    bool first_frame_presented() override {
        ++firsts;
        return accept;
    }
    void frame_rate(std::uint32_t fps) override { rates.push_back(fps); }
};

struct LoopFixture : ::testing::Test {
    // The device below binds references to the clock and the stop flag, so these two have to be
    // declared before it.
    platform::VirtualClock clock;
    std::atomic<bool> stop{false};
    ScriptedDevice device{clock, stop};
    Reporter reporter;
    FrameReportState report;

    // Keeps the default limits: 50 ms for an acquire, one second for the frame rate and ten
    // seconds for the statistics.
    Result<void, DrawError> run(CopyMode mode = CopyMode::Dirty, bool statistics = false) {
        report.reporter = &reporter;
        LoopSettings settings;
        settings.clock = &clock;
        return run_duplication_loop(device, stop, mode, statistics, report, settings);
    }
    // The default rectangle covers 16 of the 2048 pixels, small enough for the loop to copy it as
    // a region once a source texture exists.
    static Step frame(std::chrono::nanoseconds advance, std::vector<Rect> dirty = {{0, 0, 4, 4}}) {
        Step s;
        s.advance = advance;
        s.dirty = std::move(dirty);
        return s;
    }
};

TEST_F(LoopFixture, StopsAtTheStartOfAPassAndReleasesEverything) {
    stop = true;
    ASSERT_TRUE(run().ok());
    // With the flag already set not even one acquire is made, but the clean-up still runs.
    EXPECT_EQ(device.log, std::vector<std::string>{"release_all"});
}

TEST_F(LoopFixture, DrawsEachFrameInOrderAndAnnouncesTheFirstOnlyOnce) {
    device.steps = {frame(10ms), frame(10ms)};
    Step bigger = frame(10ms);
    bigger.width = 128;  // a mode change: a new source texture
    device.steps.push_back(bigger);
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(reporter.firsts, 1);
    EXPECT_EQ(device.presents, 3);
    // One texture for the first frame and one for the width of 128; the second frame has the first
    // one's size and reuses its texture.
    EXPECT_EQ(device.made, 2);
    // The order matters: the new texture is filled in full, and the frame goes back before the
    // draw, which needs only the private copy.
    std::vector<std::string> first_pass(device.log.begin(), device.log.begin() + 7);
    EXPECT_EQ(first_pass, (std::vector<std::string>{"acquire", "make_source", "copy_full", "release_frame", "draw",
                                                    "present", "unbind"}));
}

TEST_F(LoopFixture, CopyModeDecidesBetweenFullAndRegionCopies) {
    struct Case {
        CopyMode mode;
        std::vector<Step> steps;
        int full, regions;
    };
    Step resized = frame(1ms);
    resized.width = 32;
    // No rectangles and metadata size 0: nothing is copied, yet the pass still draws and presents.
    Step pointer = frame(1ms, {});
    // 64 x 16 = 1024 of 2048 pixels; at this share the loop copies the whole frame, so the case
    // expects two full copies and no region.
    Step big = frame(1ms, {{0, 0, 64, 16}});  // half the frame
    std::vector<Case> cases = {
        {CopyMode::Dirty, {frame(1ms), frame(1ms), frame(1ms)}, 1, 2},
        {CopyMode::Full, {frame(1ms), frame(1ms), frame(1ms)}, 3, 0},
        {CopyMode::Dirty, {frame(1ms), resized, frame(1ms)}, 3, 0},  // each new size copies in full
        {CopyMode::Dirty, {frame(1ms), pointer}, 1, 0},
        {CopyMode::Dirty, {frame(1ms), big}, 2, 0},
    };
    for (auto& c : cases) {
        // Everything is built anew for each case, because the stop flag stays set once a script
        // has run out and would end the next run at once.
        platform::VirtualClock clock;
        std::atomic<bool> stop{false};
        ScriptedDevice device(clock, stop);
        device.steps.assign(c.steps.begin(), c.steps.end());
        Reporter reporter;
        FrameReportState report;
        report.reporter = &reporter;
        LoopSettings settings;
        settings.clock = &clock;
        ASSERT_TRUE(run_duplication_loop(device, stop, c.mode, false, report, settings).ok());
        EXPECT_EQ(device.copies_full, c.full);
        EXPECT_EQ(device.copies_region, c.regions);
        // Holds for the case without changed pixels too: each acquired frame is presented,
        // whatever was copied for it.
        EXPECT_EQ(device.presents, int(c.steps.size()));
    }
}

TEST_F(LoopFixture, FrameRateIsMeasuredOverTheExactElapsedTime) {
    // After the first frame: 59 frames in 590 ms, the 60th at 1.02 s:
    // 60 / 1.02 = 58.8 -> 59.
    device.steps.push_back(frame(10ms));
    for (int i = 0; i < 59; ++i) device.steps.push_back(frame(10ms));
    // The first frame opens the window and is not counted itself, which leaves 60. This frame is
    // the first to pass one second, so exactly one rate is reported.
    device.steps.push_back(frame(430ms));
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(reporter.rates, std::vector<std::uint32_t>{59});
}

TEST_F(LoopFixture, TheFrameRateWindowOpensAtTheFirstPresentedFrame) {
    // Three seconds of set-up before the first frame are not frame time:
    // no rate at the first frame, then 100 frames in the next second.
    Step idle;
    idle.acquire = hr::kWaitTimeout;
    // 60 timeouts of 50 ms make the three seconds. Had the window opened at the start of the loop,
    // the first frame would already report a rate.
    for (int i = 0; i < 60; ++i) device.steps.push_back(idle);
    device.steps.push_back(frame(1ms));
    // The first 100 of these fill one second and give the rate; the other 50 cover only half a
    // second and report nothing.
    for (int i = 0; i < 150; ++i) device.steps.push_back(frame(10ms));
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(reporter.rates, std::vector<std::uint32_t>{100});
}

TEST_F(LoopFixture, IdleTimeoutsDrawNothingAndTheNextFrameReportsZero) {
    Step idle;
    idle.acquire = hr::kWaitTimeout;
    device.steps.push_back(frame(1ms));
    for (int i = 0; i < 100; ++i) device.steps.push_back(idle);  // 5 s of nothing
    // Arrives 5001 ms after the first frame, so the rate is 1 / 5.001 = 0.2, rounded to 0. The
    // timeouts themselves must not report, or there would be more than one rate.
    device.steps.push_back(frame(1ms));
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(device.presents, 2);
    // One frame counted over more than five seconds.
    ASSERT_EQ(reporter.rates.size(), 1u);
    EXPECT_EQ(reporter.rates[0], 0u);
}

// When the acquire itself fails there is no frame to give back; after a successful acquire the
// frame must be released even if a later step fails.
TEST_F(LoopFixture, ErrorsEndTheLoopWithTheirTextsAndGiveTheFrameBack) {
    struct Case {
        const char* name;
        Step step;
        std::string text;
        bool frame_given_back;
    };
    Step removed;
    removed.acquire = hr::kDeviceRemoved;
    Step lost;
    lost.acquire = hr::kAccessLost;
    Step no_resource;
    no_resource.has_resource = false;
    Step no_texture;
    // The query succeeds but yields no interface; the loop turns this into a null-pointer error,
    // the HRESULT in the expected text.
    no_texture.has_texture = false;
    Step format;
    format.format = 88;
    Step present_fails;
    present_fails.present = hr::kDeviceReset;
    Step occluded;
    // The loop carries on after this status, and the run then ends as a success when the script is
    // empty.
    occluded.present = hr::kOccluded;  // a status, not a failure
    std::vector<Case> cases = {
        {"device removed", removed, "D3D11 render device was lost", false},
        {"access lost", lost, "desktop duplication access was lost", false},
        {"no resource", no_resource, "Desktop Duplication returned no texture", true},
        {"no texture", no_texture, "DXGI/D3D11 call failed: HRESULT(0x80004003)", true},
        {"format", format, "unsupported Desktop Duplication texture format 88", true},
        {"present", present_fails, "D3D11 render device was lost", true},
        {"occluded", occluded, "", true},
    };
    for (auto& c : cases) {
        platform::VirtualClock clock;
        std::atomic<bool> stop{false};
        ScriptedDevice device(clock, stop);
        device.steps = {c.step};
        Reporter reporter;
        FrameReportState report;
        report.reporter = &reporter;
        LoopSettings settings;
        settings.clock = &clock;
        auto result = run_duplication_loop(device, stop, CopyMode::Dirty, false, report, settings);
        // An empty text marks the case that is expected to succeed.
        if (c.text.empty()) {
            EXPECT_TRUE(result.ok()) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().text(), c.text) << c.name;
        }
        bool gave_back = std::count(device.log.begin(), device.log.end(), "release_frame") > 0;
        EXPECT_EQ(gave_back, c.frame_given_back) << c.name;
        // The release comes last whichever way the loop ends.
        EXPECT_EQ(device.log.back(), "release_all") << c.name;
    }
}

TEST_F(LoopFixture, EndsWhenNobodyWaitsForTheFirstFrame) {
    reporter.accept = false;
    device.steps = {frame(1ms), frame(1ms)};
    auto result = run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "mapping start was cancelled");
    // The refusal is noticed after the first present and ends the loop, so the second queued frame
    // is not shown.
    EXPECT_EQ(device.presents, 1);
}

TEST_F(LoopFixture, WritesDirtyCopyStatisticsEveryTenSecondsWhenSwitchedOn) {
    testing::open_test_log();
    for (bool on : {false, true}) {
        platform::VirtualClock clock;
        std::atomic<bool> stop{false};
        ScriptedDevice device(clock, stop);
        for (int i = 0; i < 1100; ++i) device.steps.push_back(frame(10ms));  // 11 s
        Reporter reporter;
        FrameReportState report;
        report.reporter = &reporter;
        LoopSettings settings;
        settings.clock = &clock;
        // Only records written after this mark are looked at, which keeps the two runs apart.
        auto mark = testing::record_mark();
        ASSERT_TRUE(run_duplication_loop(device, stop, CopyMode::Dirty, on, report, settings).ok());
        auto records = testing::records_since(mark);
        if (!on) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        // The ten-second window closes once; the last second of frames does not fill another and
        // leaves no record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].stage, "dirty-copy-stats");
        // 1000 frames: the first copied in full, 999 with 16 of 2048 pixels.
        EXPECT_EQ(records[0].message, "frames=1000 partial=999 full_fallbacks=1 rects=999 copied=0.88%");
    }
}

TEST(CopyStatistics, MessageShowsThePercentageWithTwoDecimals) {
    CopyStatistics s;
    s.frames = 600;
    s.partial = 600;
    s.rects = 600;
    s.copied = 600ull * 1920 * 108;  // 10 % of each frame
    EXPECT_EQ(statistics_message(s, 1920, 1080), "frames=600 partial=600 full_fallbacks=0 rects=600 copied=10.00%");
    // With no frames the total pixel count is zero; the percentage must come out as 0.00 and not
    // as the result of a division by zero.
    EXPECT_EQ(statistics_message(CopyStatistics{}, 1920, 1080),
              "frames=0 partial=0 full_fallbacks=0 rects=0 copied=0.00%");
    // 75 of 20 x 30 = 600 pixels is 12.5 %. The partial and rectangle counts are still those set
    // above.
    s.copied = 75;
    s.frames = 1;
    EXPECT_EQ(statistics_message(s, 20, 30), "frames=1 partial=600 full_fallbacks=0 rects=600 copied=12.50%");
}

TEST(FramesPerSecond, RoundsHalfAwayFromZero) {
    EXPECT_EQ(frames_per_second(60, 1020ms), 59u);
    EXPECT_EQ(frames_per_second(1, 5001ms), 0u);
    EXPECT_EQ(frames_per_second(3, 2s), 2u);  // 1.5 -> 2
    EXPECT_EQ(frames_per_second(240, 1s), 240u);
    // About 4.3e18 frames per second does not fit in 32 bits, so the result stays at the largest
    // value.
    EXPECT_EQ(frames_per_second(4294967295u, 1ns), 4294967295u);
}

}  // namespace
}  // namespace orvo::gpu_renderer::frame_loop_test

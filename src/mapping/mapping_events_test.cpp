// Mapping errors built from other modules' errors, and the renderer sink.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "display/display.h"
#include "mapping/mapping_errors.h"
#include "mapping/mapping_event.h"

namespace orvo::mapping::mapping_events_test {
namespace {

// Covers three ways to build an error: from an error with a message, from an HRESULT and from a
// group with a stage. Without a group the text starts with the stage; with one, the group number
// comes first.
TEST(MappingErrors, FromOtherErrorsAndTheirDisplayForms) {
    const auto from_display = with_stage(stage::target, display::DisplayError("QueryDisplayConfig failed with Win32 error 5"));
    EXPECT_EQ(display_mapping_error(from_display), "target: QueryDisplayConfig failed with Win32 error 5");
    EXPECT_FALSE(from_display.group_id.has_value());

    const auto from_io = from_windows_error(virtual_display::WindowsError{0x800705B4u});
    EXPECT_EQ(from_io.stage, "device");
    EXPECT_FALSE(from_io.group_id.has_value());
    // The message must be the device error's own text, unchanged; the stage is added only when the
    // error is displayed.
    EXPECT_EQ(from_io.message, virtual_display::WindowsError{0x800705B4u}.message());
    EXPECT_TRUE(display_mapping_error(from_io).starts_with("device: "));
    EXPECT_TRUE(display_mapping_error(from_io).ends_with(" (0x800705B4)"));

    const auto with_group = with_group_stage(3, stage::first_frame, "renderer startup was cancelled");
    EXPECT_EQ(display_mapping_error(with_group), "group 3 first-frame: renderer startup was cancelled");
}

TEST(RendererSink, TurnsRendererEventsIntoGroupEventsAndHoldsOneReference) {
    // The sink's callable runs on two threads here, and it must do its own locking because the
    // sink does none.
    std::mutex mutex;
    std::vector<MappingEvent> seen;
    MappingEventSink sink([&](MappingEvent e) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(e));
    });
    // The baseline: only this sink refers to the callable, so later counts show what the renderer
    // callback adds and gives back.
    EXPECT_EQ(sink.use_count(), 1);
    {
        RendererCallback renderer = group_renderer_sink(sink, 4);
        EXPECT_EQ(sink.use_count(), 2);
        // A draw worker and a renderer thread report at the same time.
        std::thread draw([&] {
            // Sends 100 reports with rates from 60 to 159, while the error below goes through the
            // same callback from the test's thread.
            for (std::uint32_t i = 0; i < 100; ++i) renderer(RendererEvent{RendererEvent::FrameRate{60 + i}});
        });
        renderer(RendererEvent{RendererEvent::Error{"DXGI/D3D11 call failed: access lost"}});
        // Joined before the scope ends, since the thread uses the callback by reference, and
        // before the events are read below without the lock.
        draw.join();
    }
    EXPECT_EQ(sink.use_count(), 1);  // dropping the callback drops its reference
    // 100 frame rates and one error; a lost or doubled event would change the sum. Their order is
    // not checked, as the threads may interleave in many ways.
    ASSERT_EQ(seen.size(), 101u);
    std::size_t rates = 0;
    for (const auto& e : seen) {
        if (const auto* rate = std::get_if<MappingEvent::FrameRate>(&e.value)) {
            EXPECT_EQ(rate->group_id, 4u);
            ++rates;
        } else {
            // Throws if the event is of another kind, so a stray event type fails the test.
            const auto& error = std::get<MappingEvent::RendererError>(e.value);
            EXPECT_EQ(error.group_id, 4u);
            EXPECT_EQ(error.message, "DXGI/D3D11 call failed: access lost");
        }
    }
    EXPECT_EQ(rates, 100u);

    // A sink made without a callable drops what it is given.
    MappingEventSink none;
    // Must return quietly, so code that reports progress need not check whether anyone listens.
    none(MappingEvent{MappingEvent::TopologyProgress{"waiting"}});
    EXPECT_FALSE(static_cast<bool>(none));
}

}  // namespace
}  // namespace orvo::mapping::mapping_events_test

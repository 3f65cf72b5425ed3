// The renderer's lifecycle with scripted thread bodies: first-frame wait,
// cancel, failures, stop and detach.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "renderer/renderer.h"

namespace orvo::renderer {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

struct Events {
    std::mutex mutex;
    std::vector<RendererEvent> list;
    RendererCallback callback() {
        return std::make_shared<const std::function<void(const RendererEvent&)>>([this](const RendererEvent& e) {
            std::lock_guard lock(mutex);
            list.push_back(e);
        });
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& e : list) {
            if (e.kind == RendererEvent::Kind::Error) out.push_back(e.message);
        }
        return out;
    }
};

void first_frame(RendererContext& ctx) { ctx.start.send(StartMessage{StartMessage::Kind::FirstFramePresented, {}}); }

void wait_for_stop(RendererContext& ctx) {
    while (!ctx.stop->load()) std::this_thread::sleep_for(1ms);
}

RendererOptions fast(RendererBody body) {
    RendererOptions options;
    options.limits.first_frame_timeout = 300ms;
    options.limits.first_frame_slice = 10ms;
    options.limits.stop_timeout = 200ms;
    options.body = std::move(body);
    return options;
}

const ScreenRect kTarget{0, 0, 1920, 1080};
const ScreenRect kSource{1920, 0, 5760, 2160};

TEST(RendererLifecycle, StartAndStopFollowWhatTheRendererDoes) {
    struct Case {
        const char* name;
        RendererBody body;
        bool cancel_at_start;
        std::string start_error;         // "" : started
        std::string stop_error;          // for a started renderer
        std::vector<std::string> errors; // reported to the callback
    };
    std::atomic<bool> release{false};
    std::vector<Case> cases = {
        {"first frame just before the deadline",
         [](RendererContext& c) {
             std::this_thread::sleep_for(250ms);
             first_frame(c);
             wait_for_stop(c);
             return RendererResult();
         },
         false, "", "", {}},
        {"no first frame by the deadline",
         [](RendererContext& c) {
             wait_for_stop(c);
             return RendererResult();
         },
         false, "renderer did not receive and draw a first frame within 10 seconds", "", {}},
        {"cancelled while waiting",
         [](RendererContext& c) {
             wait_for_stop(c);
             return RendererResult();
         },
         true, "renderer startup was cancelled", "", {}},
        {"body fails before its first frame",
         [](RendererContext&) { return RendererResult(fail(std::string("CreateWindowExW failed: 0x00000578"))); },
         false, "CreateWindowExW failed: 0x00000578", "", {"CreateWindowExW failed: 0x00000578"}},
        {"body ends without a message", [](RendererContext&) { return RendererResult(); }, false,
         "renderer exited before drawing its first frame", "", {}},
        {"body ignores stop for too long",
         [&release](RendererContext& c) {
             first_frame(c);
             while (!release) std::this_thread::sleep_for(1ms);
             return RendererResult();
         },
         false, "", "renderer did not stop within 2 seconds", {}},
        {"device lost while running",
         [](RendererContext& c) {
             first_frame(c);
             std::this_thread::sleep_for(20ms);
             return RendererResult(fail(std::string("D3D11 render device was lost")));
         },
         false, "", "D3D11 render device was lost", {"D3D11 render device was lost"}},
        {"body throws before its first frame",
         [](RendererContext&) -> RendererResult { throw std::runtime_error("boom"); }, false,
         "renderer exited before drawing its first frame; cleanup was incomplete: renderer thread panicked "
         "while stopping",
         "", {"renderer thread panicked"}},
        {"body throws while running",
         [](RendererContext& c) -> RendererResult {
             first_frame(c);
             wait_for_stop(c);
             throw std::runtime_error("boom");
         },
         false, "", "renderer thread panicked", {"renderer thread panicked"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        release = false;
        Events events;
        std::atomic<bool> cancel{c.cancel_at_start};
        auto started = start_renderer(kTarget, kSource, events.callback(), cancel, fast(c.body));
        if (!c.start_error.empty()) {
            ASSERT_FALSE(started.ok());
            EXPECT_EQ(started.error(), c.start_error);
        } else {
            ASSERT_TRUE(started.ok()) << started.error();
            auto stopped = stop_renderer(*started);
            if (c.stop_error.empty()) {
                EXPECT_TRUE(stopped.ok()) << stopped.error();
            } else {
                ASSERT_FALSE(stopped.ok());
                EXPECT_EQ(stopped.error(), c.stop_error);
            }
            EXPECT_FALSE(started->running());
        }
        release = true;  // the detached one may end now
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(events.errors(), c.errors);
    }
}

TEST(RendererLifecycle, AFirstFrameAlreadyWaitingWinsOverACancel) {
    std::atomic<bool> cancel{false};
    Events events;
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel,
                                  fast([&cancel](RendererContext& c) {
                                      first_frame(c);
                                      cancel = true;
                                      wait_for_stop(c);
                                      return RendererResult();
                                  }));
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(stop_renderer(*started).ok());
}

TEST(RendererLifecycle, StoppingTwiceSignalsOnlyOnce) {
    std::atomic<bool> cancel{false};
    std::atomic<int> stops_seen{0};
    Events events;
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel,
                                  fast([&](RendererContext& c) {
                                      first_frame(c);
                                      wait_for_stop(c);
                                      ++stops_seen;
                                      return RendererResult();
                                  }));
    ASSERT_TRUE(started.ok());
    EXPECT_TRUE(stop_renderer(*started).ok());
    auto t0 = SteadyClock::now();
    EXPECT_TRUE(stop_renderer(*started).ok());
    EXPECT_LT(SteadyClock::now() - t0, 5ms);
    EXPECT_EQ(stops_seen, 1);
}

TEST(RendererLifecycle, DestroyingAHandleStopsItsRenderer) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> ended{false};
    Events events;
    {
        auto started = start_renderer(kTarget, kSource, events.callback(), cancel,
                                      fast([&](RendererContext& c) {
                                          first_frame(c);
                                          wait_for_stop(c);
                                          ended = true;
                                          return RendererResult();
                                      }));
        ASSERT_TRUE(started.ok());
        RendererHandle moved = std::move(*started);  // the moved-from value owns nothing
        EXPECT_TRUE(moved.running());
    }
    EXPECT_TRUE(ended);
}

TEST(RendererLifecycle, ACancelIsSeenWithinOneSliceAtTheRealLimits) {
    std::atomic<bool> cancel{false};
    Events events;
    RendererOptions options;  // the product's limits: 50 ms slices, 10 s, 2 s
    options.body = [](RendererContext& c) {
        wait_for_stop(c);
        return RendererResult();
    };
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    auto t0 = SteadyClock::now();
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    auto took = SteadyClock::now() - t0;
    canceller.join();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "renderer startup was cancelled");
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 100ms + 50ms + 100ms);  // one slice plus the stop
}

}  // namespace
}  // namespace orvo::renderer

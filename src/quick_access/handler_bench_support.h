// What the handler benchmarks share, with or without a window bound: a
// running controller with saved groups over six displays and the real
// configuration file, the handlers a user fires most (every action that
// saves among them), and latency percentiles (the slow tail is what a user
// notices, not the mean).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/storage.h"
#include "platform/fs.h"
#include "quick_access/handlers.h"
#include "quick_access/ui_loop_fakes.h"
#include "quick_access/ui_startup.h"

namespace orvo::quick_access::bench {

class NoShell final : public ShellQueries {
public:
    std::optional<Rect> tray_icon_rect() override { return std::nullopt; }
    std::optional<Rect> cursor_anchor() override { return Rect{10, 10, 11, 11}; }
    std::optional<MonitorArea> monitor_near(std::int32_t, std::int32_t) override {
        return MonitorArea{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    }
    std::optional<std::uint32_t> foreground_process_id() override { return std::nullopt; }
    std::uint32_t current_process_id() override { return 1; }
    void bring_to_front(std::uintptr_t) override {}
};

// A running controller with `groups` saved groups: six mirrors, one on each
// display with a display reference and sizing, then stream-only ones.
struct Controller {
    explicit Controller(std::size_t groups);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    // The relayout timers the handlers start, as the event loop would run them.
    void run_timers() { timers.run_zero_delay(); }

    std::filesystem::path folder;
    config::ConfigPaths paths;
    std::vector<display::DisplayInfo> displays;
    platform::FakeEnvironment environment;
    testing::FakeTimers timers;
    NoShell shell;
    UiServices services;
    DisplayChoices choices;
    std::shared_ptr<QuickAccessWindow> window;
    UiState state;
};

// One user action on a controller: `prepare` once, then `step` is the timed
// action, called again and again (`i` counts the calls).
struct Action {
    const char* name;
    std::size_t groups;
    std::function<void(Controller&)> prepare;
    std::function<void(Controller&, std::size_t i)> step;
    // Untimed after step `i`, where the next one needs it: undoes the step,
    // or opens and fills again the page that the step's save closed.
    std::function<void(Controller&, std::size_t i)> reset;
};
const std::vector<Action>& actions();

// The value below which `share` (0..1) of the values lie.
double percentile(std::vector<double> values, double share);
double milliseconds(std::chrono::steady_clock::duration d);
// p50 and p99 of the timed steps as counters, in milliseconds.
void report_latency(benchmark::State& state, const std::vector<double>& ms);

}  // namespace orvo::quick_access::bench

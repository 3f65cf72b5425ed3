// Latency of the handlers that commit and save on the UI thread, with 8
// groups over 6 displays and the real configuration file written, and of
// one keystroke in the streaming and manual reference editors: the
// controller alone, with no window bound (`ui_bench` times the same actions
// on the bound window; the difference is the bindings' cost). Beside them
// the bare save of a changed configuration to the same folder: a saving
// action's figures read as a ratio to it, so that a slower disk does not
// look like a slower handler.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "config/storage.h"
#include "quick_access/handler_bench_support.h"

namespace orvo::quick_access {
namespace {

void BM_Handler(benchmark::State& state, const bench::Action& action) {
    bench::Controller c(action.groups);
    action.prepare(c);
    c.run_timers();
    std::vector<double> ms;
    for (std::size_t i = 0; auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        action.step(c, i);
        c.run_timers();
        ms.push_back(bench::milliseconds(std::chrono::steady_clock::now() - t0));
        state.SetIterationTime(ms.back() / 1000.0);
        if (action.reset) {
            action.reset(c, i);
            c.run_timers();
        }
        ++i;
    }
    bench::report_latency(state, ms);
}
// One benchmark per action, named after it, so that a list or a filter
// shows which action each is.
const bool handlers_registered = [] {
    for (const bench::Action& action : bench::actions()) {
        benchmark::RegisterBenchmark(("BM_Handler/" + std::string(action.name)).c_str(), BM_Handler, action)
            ->Iterations(1000)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

// The configuration of the handlers' controller with another group
// selected at each save: through the save every handler ends with
// (`replace_configuration`: the file read, compared and written), and
// written alone (`save_app_config`: the disk's part, which no change of the
// comparison moves).
void BM_AtomicSave(benchmark::State& state, bool compared) {
    bench::Controller c(8);
    auto loaded = app::load_configuration(c.paths);
    if (!loaded) return state.SkipWithError(loaded.error().display.c_str());
    config::AppConfig config = loaded->config;
    std::vector<double> ms;
    for (std::uint32_t i = 0; auto _ : state) {
        config.selected_group_id = ++i % 2;
        const auto t0 = std::chrono::steady_clock::now();
        std::optional<std::string> refused;
        if (compared) {
            if (auto saved = app::replace_configuration(c.paths, config); !saved) refused = saved.error().display;
        } else {
            if (auto saved = config::save_app_config(c.paths, config); !saved) refused = saved.error().message();
        }
        ms.push_back(bench::milliseconds(std::chrono::steady_clock::now() - t0));
        state.SetIterationTime(ms.back() / 1000.0);
        if (refused) return state.SkipWithError(refused->c_str());
    }
    bench::report_latency(state, ms);
}
BENCHMARK_CAPTURE(BM_AtomicSave, replace_configuration, true)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AtomicSave, save_app_config, false)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvo::quick_access

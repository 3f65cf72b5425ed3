// Latency of the handlers that commit and save on the UI thread, with 8
// groups over 6 displays and the real configuration file written, and the
// cost of one keystroke in the streaming and manual reference editors.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "config/storage.h"
#include "quick_access/apply_update.h"
#include "quick_access/handlers.h"
#include "quick_access/ui_loop_fakes.h"
#include "quick_access/ui_startup.h"

namespace orvo::quick_access {
namespace {

using Property = QuickAccessWindow::Property;

class NoJobs final : public JobSender {
public:
    bool send(UiJob) override { return true; }
};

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

std::string id_of(int i) { return "\\\\?\\DISPLAY#MON" + std::to_string(i) + "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"; }

// A running controller with `groups` saved groups: six mirrors, one on each
// display with a display reference and sizing, then stream-only ones.
struct Bench {
    explicit Bench(std::size_t groups) {
        folder = std::filesystem::temp_directory_path() / ("orvo-bench-" + std::to_string(platform::current_process_id()));
        std::filesystem::create_directories(folder / "ORVO");
        environment.set("LOCALAPPDATA", folder.string());
        services.storage.environment = &environment;
        services.timers = &timers;
        services.shell = &shell;

        std::vector<display::DisplayInfo> displays;
        for (int i = 0; i < 6; ++i) {
            display::DisplayInfo d;
            d.id = id_of(i);
            d.name = "Monitor " + std::to_string(i);
            d.rect = {i * 2560, 0, (i + 1) * 2560, 1440};
            d.native_width = 2560;
            d.native_height = 1440;
            d.width_mm = 597;
            d.height_mm = 336;
            displays.push_back(d);
        }
        choices = display_choices_from(displays);
        config::AppConfig app;
        for (std::uint32_t g = 0; g < groups; ++g) {
            config::GroupConfig group;
            group.id = g;
            if (g < 6) {
                group.route = config::GroupRouteConfig::mirror(id_of(static_cast<int>(g)));
                group.reference_source = config::ReferenceSource::display(id_of(static_cast<int>((g + 1) % 6)));
                config::SizingRequest s;
                s.reference = choice_geometry(choices[(g + 1) % 6]);
                s.target = choice_geometry(choices[g]);
                s.preferred_refresh_millihz = 240000;
                group.sizing = s;
            } else {
                group.route = config::GroupRouteConfig::stream_only(
                    {1920, 1080, 15.6, 60000, {16, 9}, config::Rotation::Deg0});
                group.reference_source = config::ReferenceSource::display(id_of(0));
            }
            app.groups.push_back(group);
        }
        app.selected_group_id = 0;
        config::ConfigPaths paths{(folder / "ORVO" / "config-v2.json").string(), std::nullopt};
        if (!config::save_app_config(paths, app)) throw std::runtime_error("bench configuration refused");

        window = std::make_shared<QuickAccessWindow>();
        auto loaded = load_ui_state(*window, services.storage);
        if (!loaded) throw std::runtime_error(loaded.error());
        auto ctx = std::make_shared<HandlerContext>();
        ctx->window = WeakHandle(window);
        ctx->state = loaded->state;
        ctx->jobs = std::make_shared<NoJobs>();
        ctx->services = services;
        ctx->overrides_path = loaded->overrides_path;
        install_window_handlers(*window, ctx);
        state = loaded->state;
        apply_ui_update(*window, nullptr, state, timers, UiUpdate{UiUpdate::DisplayList{choices}});
    }
    ~Bench() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // The relayout timers the handlers start, as the event loop would run them.
    void run_timers() { timers.run_zero_delay(); }

    std::filesystem::path folder;
    platform::FakeEnvironment environment;
    testing::FakeTimers timers;
    NoShell shell;
    UiServices services;
    DisplayChoices choices;
    std::shared_ptr<QuickAccessWindow> window;
    UiState state;
};

void BM_SelectMappingGroup(benchmark::State& s) {
    Bench b(8);
    std::int32_t next = 0;
    for (auto _ : s) {
        next = (next + 3) % 8;
        b.window->invoke_select_mapping_group(next);
    }
}
BENCHMARK(BM_SelectMappingGroup)->Unit(benchmark::kMicrosecond);

void BM_TargetSelected(benchmark::State& s) {
    Bench b(8);
    // Group 0 may take its own display or the stream-only entry.
    bool stream = false;
    for (auto _ : s) {
        stream = !stream;
        const auto& ids = b.window->target_choice_ids();
        b.window->accept_user_value(Property::target_choice_index,
                                    static_cast<std::int32_t>(stream ? ids.size() - 1 : 0));
        b.window->invoke_target_selected();
    }
}
BENCHMARK(BM_TargetSelected)->Unit(benchmark::kMicrosecond);

void BM_AddMappingGroup(benchmark::State& s) {
    Bench b(7);
    for (auto _ : s) {
        b.window->invoke_add_mapping_group();
        s.PauseTiming();
        b.window->invoke_confirm_remove_group(7);
        s.ResumeTiming();
    }
}
BENCHMARK(BM_AddMappingGroup)->Unit(benchmark::kMicrosecond);

void BM_StreamingScreenKeystroke(benchmark::State& s) {
    Bench b(8);
    b.window->invoke_select_mapping_group(6);
    b.window->invoke_open_streaming_screen_page();
    const std::string texts[] = {"1", "19", "192", "1920"};
    std::size_t i = 0;
    for (auto _ : s) {
        b.window->accept_user_value(Property::stream_width_text, texts[i++ % 4]);
        b.window->invoke_streaming_screen_edited();
    }
}
BENCHMARK(BM_StreamingScreenKeystroke)->Unit(benchmark::kMicrosecond);

void BM_ManualReferenceKeystroke(benchmark::State& s) {
    Bench b(8);
    b.window->accept_user_value(Property::reference_choice_index,
                                static_cast<std::int32_t>(b.window->reference_choice_ids().size()));
    b.window->invoke_reference_selected();
    b.window->invoke_open_manual_reference_page();
    b.window->accept_user_value(Property::reference_height_text, std::string("1440"));
    b.window->accept_user_value(Property::reference_diagonal_text, std::string("27"));
    const std::string texts[] = {"2", "25", "256", "2560"};
    std::size_t i = 0;
    for (auto _ : s) {
        b.window->accept_user_value(Property::reference_width_text, texts[i++ % 4]);
        b.window->invoke_manual_reference_edited();
    }
}
BENCHMARK(BM_ManualReferenceKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvo::quick_access

BENCHMARK_MAIN();

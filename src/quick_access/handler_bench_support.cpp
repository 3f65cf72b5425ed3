#include "quick_access/handler_bench_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "config/storage.h"
#include "quick_access/apply_update.h"
#include "quick_access/display_choices.h"

namespace orvo::quick_access::bench {
namespace {

using Property = QuickAccessWindow::Property;

class NoJobs final : public JobSender {
public:
    bool send(UiJob) override { return true; }
};

std::string id_of(int i) { return "\\\\?\\DISPLAY#MON" + std::to_string(i) + "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"; }

void nothing(Controller&) {}

// Picks a reference row by id, as the drop-down does.
void pick_reference(Controller& c, const std::string& id) {
    const auto& ids = c.window->reference_choice_ids();
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) throw std::runtime_error("no reference row " + id);
    c.window->accept_user_value(Property::reference_choice_index, static_cast<std::int32_t>(found - ids.begin()));
    c.window->invoke_reference_selected();
}

// The pages a save closes, opened again with other values than the last
// save stored (`i` even or odd), so that every save writes.
void fill_streaming_screen(Controller& c, std::size_t i) {
    c.window->invoke_open_streaming_screen_page();
    c.window->accept_user_value(Property::stream_width_text, std::string(i % 2 == 0 ? "2560" : "1920"));
    c.window->accept_user_value(Property::stream_height_text, std::string(i % 2 == 0 ? "1440" : "1080"));
    c.window->invoke_streaming_screen_edited();
}

void fill_manual_reference(Controller& c, std::size_t i) {
    c.window->invoke_open_manual_reference_page();
    c.window->accept_user_value(Property::reference_width_text, std::string(i % 2 == 0 ? "1920" : "2560"));
    c.window->accept_user_value(Property::reference_height_text, std::string("1440"));
    c.window->accept_user_value(Property::reference_diagonal_text, std::string("27"));
    c.window->invoke_manual_reference_edited();
}

// config-v2.json grown to 10 MB by white space after its value, which
// still reads as the same configuration, written an hour ago (a file just
// written is read by every look until the clock has moved on), then taken
// in once untimed by a keystroke on the streaming screen page the caller
// opened: every later action that does not save finds the file as the
// session last read it.
void grow_config(Controller& c) {
    std::ofstream(c.paths.current, std::ios::binary | std::ios::app) << std::string(10u << 20, ' ');
    std::filesystem::last_write_time(c.paths.current,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    c.window->invoke_streaming_screen_edited();
    if (std::filesystem::file_size(c.paths.current) < (10u << 20)) throw std::runtime_error("configuration not grown");
}

void open_streaming_screen_on_grown_config(Controller& c) {
    c.window->invoke_select_mapping_group(6);
    c.window->invoke_open_streaming_screen_page();
    grow_config(c);
}

void fill_target_size(Controller& c, std::size_t i) {
    c.window->invoke_open_target_screen_page();
    c.window->accept_user_value(Property::target_diagonal_text, std::string(i % 2 == 0 ? "28" : "27"));
    c.window->invoke_target_size_edited();
}

}  // namespace

Controller::Controller(std::size_t groups) {
    folder = std::filesystem::temp_directory_path() / ("orvo-bench-" + std::to_string(platform::current_process_id()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "ORVO");
    environment.set("LOCALAPPDATA", folder.string());
    services.storage.environment = &environment;
    services.timers = &timers;
    services.shell = &shell;
    // The diagnostics page reads the recent records and the log's place.
    services.recent_records = [] { return std::vector<diagnostics::DiagnosticRecord>{}; };
    services.log_file_path = [this]() -> Result<std::string, diagnostics::LogError> {
        return (folder / "ORVO" / "orvo.log").string();
    };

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
            group.route =
                config::GroupRouteConfig::stream_only({1920, 1080, 15.6, 60000, {16, 9}, config::Rotation::Deg0});
            group.reference_source = config::ReferenceSource::display(id_of(0));
        }
        app.groups.push_back(group);
    }
    app.selected_group_id = 0;
    paths = config::ConfigPaths{(folder / "ORVO" / "config-v2.json").string(), std::nullopt};
    if (!config::save_app_config(paths, app)) throw std::runtime_error("bench configuration refused");

    window = std::make_shared<QuickAccessWindow>();
    auto loaded_state = load_ui_state(*window, services.storage, timers);
    if (!loaded_state) throw std::runtime_error(loaded_state.error());
    const LoadedUiState& loaded = *loaded_state;
    auto ctx = std::make_shared<HandlerContext>();
    ctx->window = WeakHandle(window);
    ctx->state = loaded.state;
    ctx->jobs = std::make_shared<NoJobs>();
    ctx->services = services;
    ctx->overrides_path = loaded.overrides_path;
    install_window_handlers(*window, ctx);
    state = loaded.state;
    apply_ui_update(*window, nullptr, state, timers, UiUpdate{UiUpdate::DisplayList{choices}});
}

Controller::~Controller() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

const std::vector<Action>& actions() {
    static const std::vector<Action> all = {
        // Selecting a group writes the file and rebuilds the strip and the editors.
        {"select_mapping_group", 8, nothing,
         [](Controller& c, std::size_t i) {
             c.window->invoke_select_mapping_group(static_cast<std::int32_t>((i * 3 + 3) % 8));
         },
         nullptr},
        // Group 0 may take its own display or the stream-only entry.
        {"target_selected", 8, nothing,
         [](Controller& c, std::size_t i) {
             const auto& ids = c.window->target_choice_ids();
             c.window->accept_user_value(Property::target_choice_index,
                                         static_cast<std::int32_t>(i % 2 == 0 ? ids.size() - 1 : 0));
             c.window->invoke_target_selected();
         },
         nullptr},
        {"add_mapping_group", 7, nothing, [](Controller& c, std::size_t) { c.window->invoke_add_mapping_group(); },
         [](Controller& c, std::size_t) { c.window->invoke_confirm_remove_group(7); }},
        {"streaming_screen_keystroke", 8,
         [](Controller& c) {
             c.window->invoke_select_mapping_group(6);
             c.window->invoke_open_streaming_screen_page();
         },
         [](Controller& c, std::size_t i) {
             static const std::string texts[] = {"1", "19", "192", "1920"};
             c.window->accept_user_value(Property::stream_width_text, texts[i % 4]);
             c.window->invoke_streaming_screen_edited();
         },
         nullptr},
        {"manual_reference_keystroke", 8,
         [](Controller& c) {
             c.window->accept_user_value(Property::reference_choice_index,
                                         static_cast<std::int32_t>(c.window->reference_choice_ids().size()));
             c.window->invoke_reference_selected();
             c.window->invoke_open_manual_reference_page();
             c.window->accept_user_value(Property::reference_height_text, std::string("1440"));
             c.window->accept_user_value(Property::reference_diagonal_text, std::string("27"));
         },
         [](Controller& c, std::size_t i) {
             static const std::string texts[] = {"2", "25", "256", "2560"};
             c.window->accept_user_value(Property::reference_width_text, texts[i % 4]);
             c.window->invoke_manual_reference_edited();
         },
         nullptr},
        // The same keystroke, and a click that saves nothing (the page
        // opened again), with config-v2.json at 10 MB: a look at a file
        // that nobody changed must not cost a read of it.
        {"streaming_screen_keystroke_10mb", 8, open_streaming_screen_on_grown_config,
         [](Controller& c, std::size_t i) {
             static const std::string texts[] = {"1", "19", "192", "1920"};
             c.window->accept_user_value(Property::stream_width_text, texts[i % 4]);
             c.window->invoke_streaming_screen_edited();
         },
         nullptr},
        {"open_streaming_screen_page_10mb", 8,
         [](Controller& c) {
             open_streaming_screen_on_grown_config(c);
             c.window->invoke_close_streaming_screen_page();
         },
         [](Controller& c, std::size_t) { c.window->invoke_open_streaming_screen_page(); },
         [](Controller& c, std::size_t) { c.window->invoke_close_streaming_screen_page(); }},
        // The other actions that save, each writing the file but for the
        // Calculate and the Start of what is stored and the refused pick,
        // which write nothing. Group 0 re-sized by a strategy pick.
        {"sizing_strategy_selected", 8, nothing,
         [](Controller& c, std::size_t i) {
             c.window->accept_user_value(Property::sizing_strategy_index, static_cast<std::int32_t>(i % 2 == 0 ? 1 : 0));
             c.window->invoke_sizing_strategy_selected();
         },
         nullptr},
        // Group 0's reference between two displays other than its target.
        {"reference_selected", 8, nothing,
         [](Controller& c, std::size_t i) { pick_reference(c, id_of(i % 2 == 0 ? 2 : 1)); }, nullptr},
        {"calculate_unchanged", 8, nothing,
         [](Controller& c, std::size_t) { c.window->invoke_calculate_virtual_geometry(); }, nullptr},
        {"save_streaming_screen", 8,
         [](Controller& c) {
             c.window->invoke_select_mapping_group(6);
             fill_streaming_screen(c, 0);
         },
         [](Controller& c, std::size_t) { c.window->invoke_save_streaming_screen(); },
         [](Controller& c, std::size_t i) { fill_streaming_screen(c, i + 1); }},
        {"save_manual_reference", 8,
         [](Controller& c) {
             c.window->accept_user_value(Property::reference_choice_index,
                                         static_cast<std::int32_t>(c.window->reference_choice_ids().size()));
             c.window->invoke_reference_selected();
             fill_manual_reference(c, 0);
         },
         [](Controller& c, std::size_t) { c.window->invoke_save_manual_reference(); },
         [](Controller& c, std::size_t i) { fill_manual_reference(c, i + 1); }},
        // Group 0's target size: the display overrides file.
        {"save_target_screen_size", 8, [](Controller& c) { fill_target_size(c, 0); },
         [](Controller& c, std::size_t) { c.window->invoke_save_target_screen_size(); },
         [](Controller& c, std::size_t i) { fill_target_size(c, i + 1); }},
        // Six sized mirrors, so that the plan runs (a stream-only group
        // without sizing refuses it).
        {"start_unchanged", 6, nothing, [](Controller& c, std::size_t) { c.window->invoke_start_mapping(); },
         nullptr},
        // Group 0's target no longer reports its size: no sizing can be made.
        {"strategy_pick_refused", 8,
         [](Controller& c) {
             auto displays = c.displays;
             displays[0].width_mm.reset();
             displays[0].height_mm.reset();
             apply_ui_update(*c.window, nullptr, c.state, c.timers,
                             UiUpdate{UiUpdate::DisplayList{display_choices_from(displays)}});
         },
         [](Controller& c, std::size_t) {
             c.window->accept_user_value(Property::sizing_strategy_index, 1);
             c.window->invoke_sizing_strategy_selected();
         },
         nullptr},
    };
    return all;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: the value a user meets once in 1/(1-share) actions.
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report_latency(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = percentile(ms, 1.0);
}

}  // namespace orvo::quick_access::bench

// `orvo map`, `orvo plan validate` and `orvo plan run`.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "cli/commands.h"
#include "common/text.h"
#include "config/storage.h"
#include "diagnostics/diagnostics.h"
#include "mapping/console_entry.h"
#include "platform/fs.h"

namespace orvo::cli {

namespace diag = orvo::diagnostics;

namespace {

CliError mapping_cli_error(const mapping::MappingError& e) {
    return CliError{mapping::display_mapping_error(e), mapping::debug_mapping_error(e)};
}

CliError log_mapping_error(const diag::MappingSessionId& id, const mapping::MappingError& e) {
    diag::log_event(diag::LogLevel::error, diag::module::mapping, e.stage, id, mapping::display_mapping_error(e));
    return mapping_cli_error(e);
}

struct RunOptions {
    std::optional<std::string> target;
    std::optional<std::uint64_t> hold_ms;
};

Result<RunOptions, CliError> read_run_options(ArgReader& reader, bool allow_target) {
    RunOptions options;
    while (const auto arg = reader.next()) {
        if (allow_target && *arg == "--target") {
            if (options.target) usage_error();
            const auto value = reader.next();
            if (!value) return fail(message_error("--target requires a display id"));
            options.target = *value;
        } else if (*arg == "--hold-ms") {
            if (options.hold_ms) usage_error();
            const auto value = reader.next();
            if (!value) return fail(message_error("--hold-ms requires a value"));
            auto ms = parse_hold_ms(*value);
            if (!ms) return fail(ms.error());
            options.hold_ms = *ms;
        } else {
            usage_error();
        }
    }
    return options;
}

// Waits for the hold time, or without one for Enter (or the end of
// input); a console stop event (Ctrl+C, closing the console) ends either
// wait the same way.
Result<void, CliError> wait_for_stop(const std::optional<std::uint64_t>& hold_ms, Console& console,
                                     const std::shared_ptr<StopSignal>& signal) {
    if (hold_ms) {
        std::uint64_t left = *hold_ms;
        while (left > 0) {
            const std::uint64_t chunk = std::min<std::uint64_t>(left, 3'600'000);
            if (signal->wait(std::chrono::milliseconds(chunk))) return {};
            left -= chunk;
        }
        return {};
    }
    console.out_line("Press Enter to stop.");
    start_stdin_reader(console, signal);
    signal->wait(std::nullopt);
    if (auto error = signal->read_error()) return fail(os_error(*error));
    return {};
}

// Renderer threads report from their first frame on, while the main thread
// may still be printing the start's own lines: their lines wait here until
// those are out, so the output's order does not depend on the scheduler.
class RendererLines {
public:
    // Writes now once open, else keeps the write for open().
    void post(std::function<void()> write) {
        {
            std::lock_guard lock(mutex_);
            if (!open_) {
                held_.push_back(std::move(write));
                return;
            }
        }
        write();
    }
    // Writes what was kept, in order, and lets later lines straight through.
    void open() {
        std::lock_guard lock(mutex_);
        for (auto& write : held_) write();
        held_.clear();
        open_ = true;
    }

private:
    std::mutex mutex_;
    bool open_ = false;
    std::vector<std::function<void()>> held_;
};

// Tells a console close event waiting on the run that everything is back.
struct RestoredNotice {
    std::shared_ptr<StopSignal> signal;
    ~RestoredNotice() { signal->mark_restored(); }
};

// Waits, then stops the session; the common end of both runs.
CliResult hold_and_stop(mapping::MappingSession session, const RunOptions& options, Console& console,
                        const std::shared_ptr<StopSignal>& signal, const diag::MappingSessionId& id) {
    if (auto waited = wait_for_stop(options.hold_ms, console, signal); !waited) return fail(waited.error());
    auto stopped = mapping::stop_mapping_session(session);
    if (!stopped) return fail(log_mapping_error(id, stopped.error()));
    diag::log_event(diag::LogLevel::info, diag::module::mapping, "stop", id, diag::text::mapping_stopped);
    console.out_line("stopped");
    return {};
}

Result<config::MappingPlan, CliError> load_plan_file(const std::string& path) {
    auto text = platform::real_file_system().read_all(path);
    if (!text) return fail(os_error(text.error()));
    if (!is_valid_utf8(*text)) return fail(message_error("stream did not contain valid UTF-8"));
    auto plan = config::parse_mapping_plan(*text);
    if (!plan) return fail(typed_error("JsonError", plan.error()));
    return std::move(*plan);
}

CliResult map_run(ArgReader& reader, Console& console) {
    auto options = read_run_options(reader, true);
    if (!options) return fail(options.error());
    std::string target;
    if (options->target) {
        target = *options->target;
    } else {
        auto paths = config::config_paths();
        if (!paths) return fail(typed_error("ConfigError", paths.error().message()));
        auto loaded = config::load_app_config(*paths);
        if (!loaded) return fail(typed_error("ConfigError", loaded.error().message()));
        if (loaded->warning) console.err_line("warning: " + *loaded->warning);
        const auto* group = config::find_group_config(loaded->config, 0);
        if (!group) return fail(message_error("Output 1 is not present in the saved configuration"));
        const auto* mirror = group->route.as_mirror();
        if (!mirror) return fail(message_error("Output 1 is stream-only; use `orvo plan run` or provide --target"));
        if (!mirror->target_id) return fail(message_error("Output 1 has no saved target display"));
        target = *mirror->target_id;
    }

    const auto id = diag::new_mapping_session_id();
    diag::log_event(diag::LogLevel::info, diag::module::mapping, "start", id, diag::text::starting_mapping);
    auto signal = std::make_shared<StopSignal>();
    ConsoleStopGuard guard(signal);
    RestoredNotice notice{signal};

    auto mode = mapping::resolve_saved_target_mode(target);
    if (!mode) return fail(log_mapping_error(id, mode.error()));
    auto lines = std::make_shared<RendererLines>();
    auto callback = std::make_shared<const std::function<void(const mapping::RendererEvent&)>>(
        [&console, id, lines](const mapping::RendererEvent& event) {
            lines->post([&console, id, event] {
                if (const auto* rate = std::get_if<mapping::RendererEvent::FrameRate>(&event.value)) {
                    console.out_line(fmt::format("fps={}", rate->fps));
                } else if (const auto* error = std::get_if<mapping::RendererEvent::Error>(&event.value)) {
                    diag::log_event(diag::LogLevel::error, diag::module::renderer, "renderer", id, error->message);
                    console.err_line("renderer_error=" + error->message);
                }
            });
        });
    auto session = mapping::start_target_mapping(mode->first, mode->second, std::move(callback));
    if (!session) {
        lines->open();
        return fail(log_mapping_error(id, session.error()));
    }
    const std::string source = mapping::first_group_virtual_display_id(*session);
    diag::log_event(diag::LogLevel::info, diag::module::mapping, "running", id,
                    fmt::format(fmt::runtime(diag::text::mapping_active_on), source));
    console.out_line("running=" + source);
    lines->open();
    return hold_and_stop(std::move(*session), *options, console, signal, id);
}

// Group-ready and topology events come from the start's own thread and
// are written at once; renderer events wait in `lines`.
mapping::MappingEventSink plan_sink(Console& console, const diag::MappingSessionId& id,
                                    std::shared_ptr<RendererLines> lines) {
    return mapping::MappingEventSink([&console, id, lines](mapping::MappingEvent event) {
        using E = mapping::MappingEvent;
        if (const auto* ready = std::get_if<E::GroupReady>(&event.value)) {
            console.out_line(fmt::format("group_ready={} route={} device={} sunshine={} source={}", ready->group_id,
                                         ready->target_id ? "mirror" : "stream_only", ready->virtual_device,
                                         ready->stream_host_id ? *ready->stream_host_id : "-",
                                         ready->virtual_display_id));
        } else if (const auto* rate = std::get_if<E::FrameRate>(&event.value)) {
            lines->post([&console, rate = *rate] {
                console.out_line(fmt::format("group={} fps={}", rate.group_id, rate.fps));
            });
        } else if (const auto* error = std::get_if<E::RendererError>(&event.value)) {
            lines->post([&console, id, error = *error] {
                diag::log_event(diag::LogLevel::error, diag::module::renderer, "renderer", id,
                                fmt::format("group={}: {}", error.group_id, error.message));
                console.err_line(fmt::format("group={} renderer_error={}", error.group_id, error.message));
            });
        } else if (const auto* progress = std::get_if<E::TopologyProgress>(&event.value)) {
            diag::log_event(diag::LogLevel::debug, diag::module::mapping, "topology", id, progress->text);
        }
    });
}

CliResult plan_run(ArgReader& reader, Console& console) {
    const auto file = reader.next();
    if (!file) return fail(message_error("plan run requires a JSON file"));
    auto options = read_run_options(reader, false);
    if (!options) return fail(options.error());
    auto plan = load_plan_file(*file);
    if (!plan) return fail(plan.error());

    const auto id = diag::new_mapping_session_id();
    diag::log_event(diag::LogLevel::info, diag::module::mapping, "start", id,
                    fmt::format(fmt::runtime(diag::text::starting_mapping_plan), plan->groups.size()));
    auto signal = std::make_shared<StopSignal>();
    ConsoleStopGuard guard(signal);
    RestoredNotice notice{signal};

    auto lines = std::make_shared<RendererLines>();
    auto session = mapping::start_plan_mapping(std::move(*plan), plan_sink(console, id, lines));
    if (!session) {
        lines->open();
        return fail(log_mapping_error(id, session.error()));
    }
    const std::size_t groups = session->groups.size();
    diag::log_event(diag::LogLevel::info, diag::module::mapping, "running", id,
                    fmt::format(fmt::runtime(diag::text::mapping_active_with), groups));
    console.out_line(fmt::format("running_groups={}", groups));
    lines->open();
    return hold_and_stop(std::move(*session), *options, console, signal, id);
}

CliResult plan_validate(ArgReader& reader, Console& console) {
    const auto file = reader.next();
    if (!file) return fail(message_error("plan validate requires a JSON file"));
    reader.expect_end();
    auto plan = load_plan_file(*file);
    if (!plan) return fail(plan.error());
    auto valid = config::validate_mapping_plan(*plan);
    if (!valid) return fail(mapping_cli_error(valid.error()));
    console.out_line(fmt::format("valid_groups={}", plan->groups.size()));
    return {};
}

}  // namespace

CliResult map_command(ArgReader& reader, CliEnv& env) { return map_run(reader, *env.console); }

CliResult plan_command(ArgReader& reader, CliEnv& env) {
    const auto sub = reader.next();
    if (!sub) usage_error();
    if (*sub == "validate") return plan_validate(reader, *env.console);
    if (*sub == "run") return plan_run(reader, *env.console);
    usage_error();
}

}  // namespace orvo::cli

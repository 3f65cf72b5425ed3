// `orvo map`, `orvo plan validate` and `orvo plan run`.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "app/configuration.h"
#include "app/mapping_service.h"
#include "cli/commands.h"
#include "common/text.h"
#include "diagnostics/diagnostics.h"
#include "platform/fs.h"

namespace orvo::cli {

namespace diag = orvo::diagnostics;

namespace {

using app::message_error;

// A mapping error of a run: recorded under the run's id, then returned.
CliError recorded(const app::MappingRun& run, const mapping::MappingError& error) {
    // Used between the creation of the run and its start; errors found before a run exists have no
    // id to be recorded under and are returned directly.
    run.record_error(error);
    return app::mapping_error(error);
}

// An empty field means the option was not given: no target selects the saved one, no hold time
// means waiting for Enter. A hold time of 0 is a real value and ends the wait at once.
struct RunOptions {
    std::optional<std::string> target;
    std::optional<std::uint64_t> hold_ms;
};

// Reads to the end of the arguments and takes the options in any order: "--hold-ms 1500 --target
// A" sets both fields. With allow_target false, "--target" falls through to the usage error like
// any unknown word.
Result<RunOptions, CliError> read_run_options(ArgReader& reader, bool allow_target) {
    RunOptions options;
    while (const auto arg = reader.next()) {
        if (allow_target && *arg == "--target") {
            // A repeated option is a usage error; the later value does not replace the first.
            if (options.target) usage_error();
            const auto value = reader.next();
            if (!value) return fail(message_error("--target requires a display id"));
            options.target = *value;
        } else if (*arg == "--hold-ms") {
            if (options.hold_ms) usage_error();
            // The next argument is taken whatever it looks like, so "--hold-ms --target" fails in
            // parse_hold_ms() on the text "--target".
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
            // Waits at most one hour at a time. The signal counts in signed 64-bit nanoseconds,
            // which a large millisecond value would overflow. A hold of 9,000,000 ms becomes waits
            // of 3,600,000, 3,600,000 and 1,800,000.
            const std::uint64_t chunk = std::min<std::uint64_t>(left, 3'600'000);
            // A cause means a stop was requested, and the rest of the hold is dropped; an empty
            // result means only this chunk ran out.
            if (signal->wait(std::chrono::milliseconds(chunk))) return {};
            left -= chunk;
        }
        return {};
    }
    console.out_line("Press Enter to stop.");
    // Started only on this path, so a run with a hold time never reads standard input.
    start_stdin_reader(console, signal);
    signal->wait(std::nullopt);
    // Set only when a failed read ended the wait; Enter and console events leave it empty and
    // count as success.
    if (auto error = signal->read_error()) return fail(app::os_error(*error));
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
            // The test and the push share one lock with open(), so a write cannot be added to
            // held_ after open() has emptied it.
            std::lock_guard lock(mutex_);
            if (!open_) {
                held_.push_back(std::move(write));
                return;
            }
        }
        // Outside the lock, so a slow write does not hold up other posting threads; the console
        // keeps the lines whole.
        write();
    }
    // Writes what was kept, in order, and lets later lines straight through.
    void open() {
        // Locked while the kept writes run, so a line posted meanwhile waits and cannot overtake
        // them. A kept write must therefore not call post() or open() itself, or it would deadlock
        // on mutex_.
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
    // Runs on every way out of the run, early failures included, so a close event is not left
    // waiting for its full time limit.
    ~RestoredNotice() { signal->mark_restored(); }
};

// Waits, then stops the session; the common end of both runs.
CliResult hold_and_stop(mapping::MappingSession session, const RunOptions& options, Console& console,
                        const std::shared_ptr<StopSignal>& signal, const app::MappingRun& run) {
    // The session is taken by value, so it belongs to this function until the end of the run.
    if (auto waited = wait_for_stop(options.hold_ms, console, signal); !waited) return fail(waited.error());
    if (auto stopped = run.stop(session); !stopped) return fail(app::mapping_error(stopped.error()));
    // Printed only after run.stop() has succeeded.
    console.out_line("stopped");
    return {};
}

// Shared by validate and run. The encoding is checked before parsing, so bad bytes are reported as
// such and not as a JSON error. The rules between groups are not checked here.
Result<config::MappingPlan, CliError> load_plan_file(const std::string& path) {
    auto text = platform::default_file_system().read_all(path);
    if (!text) return fail(app::os_error(text.error()));
    if (!is_valid_utf8(*text)) return fail(message_error("stream did not contain valid UTF-8"));
    auto plan = config::parse_mapping_plan(*text);
    if (!plan) return fail(app::typed_error("JsonError", plan.error()));
    return std::move(*plan);
}

// Settles the target, starts the run, maps the target and then holds until a stop. Order matters:
// options and the saved target are settled before a run is recorded, and the stop guard is in
// place before the session starts.
CliResult map_run(ArgReader& reader, Console& console) {
    auto options = read_run_options(reader, true);
    if (!options) return fail(options.error());
    // Without --target the saved Output 1 target; the configuration loaded
    // for it also gives the target's mode.
    std::string target;
    // Filled here only when the saved target is used, so the same configuration serves for the
    // mode and is not loaded twice.
    std::optional<config::LoadedConfig> loaded;
    if (options->target) {
        target = *options->target;
    } else {
        auto paths = app::configuration_paths();
        if (!paths) return fail(paths.error());
        auto config = app::load_configuration(*paths);
        if (!config) return fail(config.error());
        if (config->warning) console.err_line("warning: " + *config->warning);
        auto saved = app::saved_map_target(config->config);
        if (!saved) return fail(saved.error());
        target = std::move(*saved);
        loaded = std::move(*config);
    }

    const app::MappingRun run(diag::module::mapping);
    run.record(diag::LogLevel::info, "start", diag::text::starting_mapping);
    auto signal = std::make_shared<StopSignal>();
    ConsoleStopGuard guard(signal);
    // Declared after the guard and before the session, so it is destroyed between them: the
    // session is gone before the notice is given, and console events are still routed at that
    // moment.
    RestoredNotice notice{signal};

    // Only with --target. The run already exists, so a failure to load is recorded under its id.
    if (!loaded) {
        auto config = app::load_configuration_for_mapping();
        if (!config) return fail(recorded(run, config.error()));
        loaded = std::move(*config);
    }
    auto mode = app::saved_target_mode(*loaded, target);
    if (!mode) return fail(recorded(run, mode.error()));
    auto plan = app::target_plan(target, *mode);
    if (!plan) return fail(recorded(run, plan.error()));
    auto lines = std::make_shared<RendererLines>();
    // The callback shares ownership of `lines`, so an event that arrives late still finds it. The
    // console is held by reference and must outlive the session.
    auto callback = std::make_shared<const std::function<void(const mapping::RendererEvent&)>>(
        [&console, id = run.id(), lines](const mapping::RendererEvent& event) {
            // The event is copied into the write, which may run long after this callback has
            // returned. The log entry is part of the write too, so it keeps its place beside the
            // console line.
            lines->post([&console, id, event] {
                if (const auto* rate = std::get_if<mapping::RendererEvent::FrameRate>(&event.value)) {
                    console.out_line(fmt::format("fps={}", rate->fps));
                } else if (const auto* error = std::get_if<mapping::RendererEvent::Error>(&event.value)) {
                    diag::log_event(diag::LogLevel::error, diag::module::renderer, "renderer", id, error->message);
                    console.err_line("renderer_error=" + error->message);
                }
            });
        });
    auto session = run.start(std::move(*plan), app::renderer_event_adapter(std::move(callback)));
    if (!session) {
        // Opened on failure as well, or renderer errors kept during the start would never be
        // shown.
        lines->open();
        return fail(app::mapping_error(session.error()));
    }
    const std::string source = mapping::first_group_virtual_display_id(*session);
    run.record(diag::LogLevel::info, "running", diag::text::mapping_active_on(source));
    console.out_line("running=" + source);
    // Must follow the "running=" line: from here on renderer lines such as "fps=60" are written as
    // they come.
    lines->open();
    return hold_and_stop(std::move(*session), *options, console, signal, run);
}

// Group-ready and topology events come from the start's own thread and
// are written at once; renderer events wait in `lines`.
mapping::MappingEventSink plan_sink(Console& console, const diag::MappingSessionId& id,
                                    std::shared_ptr<RendererLines> lines) {
    return mapping::MappingEventSink([&console, id, lines](mapping::MappingEvent event) {
        using E = mapping::MappingEvent;
        if (const auto* ready = std::get_if<E::GroupReady>(&event.value)) {
            // A group with a target id is a "mirror"; one without is "stream_only". An absent
            // stream host id is written as "-".
            console.out_line(fmt::format("group_ready={} route={} device={} sunshine={} source={}", ready->group_id,
                                         ready->target_id ? "mirror" : "stream_only", ready->virtual_device,
                                         ready->stream_host_id ? *ready->stream_host_id : "-",
                                         ready->virtual_display_id));
        } else if (const auto* rate = std::get_if<E::FrameRate>(&event.value)) {
            // Copies the rate, because the event is a local of this call and the write may be kept
            // until open().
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
            // Goes to the log only, at debug level; the console shows nothing of it.
            diag::log_event(diag::LogLevel::debug, diag::module::mapping, mapping::stage::topology, id, progress->text);
        }
    });
}

// Takes the file first, then the options, as in "plan run plan.json --hold-ms 5000". The plan is
// loaded before the run is created, so an unreadable or malformed file starts no run.
CliResult plan_run(ArgReader& reader, Console& console) {
    const auto file = reader.next();
    if (!file) return fail(message_error("plan run requires a JSON file"));
    auto options = read_run_options(reader, false);
    if (!options) return fail(options.error());
    auto plan = load_plan_file(*file);
    if (!plan) return fail(plan.error());

    const app::MappingRun run(diag::module::mapping);
    // Reads the group count while `plan` is still whole; the start below moves it away.
    run.record(diag::LogLevel::info, "start",
               diag::text::starting_mapping_plan(plan->groups.size()));
    auto signal = std::make_shared<StopSignal>();
    ConsoleStopGuard guard(signal);
    RestoredNotice notice{signal};

    auto lines = std::make_shared<RendererLines>();
    auto session = run.start(std::move(*plan), plan_sink(console, run.id(), lines));
    if (!session) {
        lines->open();
        return fail(app::mapping_error(session.error()));
    }
    // Counted from the session, since `plan` has been moved from.
    const std::size_t groups = session->groups().size();
    run.record(diag::LogLevel::info, "running", diag::text::mapping_active_with(groups));
    console.out_line(fmt::format("running_groups={}", groups));
    lines->open();
    return hold_and_stop(std::move(*session), *options, console, signal, run);
}

// Reads and checks the plan without creating a run or a session.
CliResult plan_validate(ArgReader& reader, Console& console) {
    const auto file = reader.next();
    if (!file) return fail(message_error("plan validate requires a JSON file"));
    reader.expect_end();
    auto plan = load_plan_file(*file);
    if (!plan) return fail(plan.error());
    // A separate step from parsing: a file can be well-formed and still hold a plan that is
    // refused here.
    auto valid = config::validate_mapping_plan(*plan);
    if (!valid) return fail(app::mapping_error(valid.error()));
    console.out_line(fmt::format("valid_groups={}", plan->groups.size()));
    return {};
}

}  // namespace

CliResult map_command(ArgReader& reader, CliEnv& env) { return map_run(reader, *env.console); }

// The subcommand is read here, and the chosen function reads the rest from the same reader.
CliResult plan_command(ArgReader& reader, CliEnv& env) {
    const auto sub = reader.next();
    if (!sub) usage_error();
    if (*sub == "validate") return plan_validate(reader, *env.console);
    if (*sub == "run") return plan_run(reader, *env.console);
    usage_error();
}

}  // namespace orvo::cli

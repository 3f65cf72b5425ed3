#include "stream_host/worker.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <limits>

#include "diagnostics/left_threads.h"
#include "stream_host/script.h"

namespace orvo::stream_host {
namespace {

using diagnostics::LogLevel;

struct Context {
    std::shared_ptr<StreamHostSystem> system;
    LogFunction log;

    StreamHostSystem& os() { return system ? *system : default_stream_host_system(); }
    void record(LogLevel level, std::string_view stage, std::string_view message) {
        if (log) {
            log(level, diagnostics::module::sunshine, stage, std::nullopt, message);
        } else {
            diagnostics::log_event(level, diagnostics::module::sunshine, stage, std::nullopt, message);
        }
    }
};

void handle_launch(Context& context, const LaunchCommand& launch, const StreamHostResultSender& results) {
    const std::string_view action = launch.restart ? "restart" : "start";
    auto instance =
        launch_stream_host(context.os(), launch.restart, launch.group_id, launch.stream_host_id, launch.port);
    StreamHostResult result;
    result.stream_host_id = launch.stream_host_id;
    result.session_serial = launch.session_serial;
    result.group_id = launch.group_id;
    result.port = launch.port;
    if (instance) {
        context.record(LogLevel::info, "instance",
                       fmt::format("{} group {} on port {} (pid {})", action, launch.group_id, instance->port,
                                   instance->pid));
        result.outcome = instance->port;
    } else {
        context.record(LogLevel::error, "instance",
                       fmt::format("{} group {} failed: {}", action, launch.group_id, instance.error()));
        result.outcome = fail(instance.error());
    }
    if (results) results(std::move(result));
}

void stop_all(Context& context, std::string_view stage) {
    auto stopped = stop_all_stream_hosts(context.os());
    if (!stopped) context.record(LogLevel::warn, stage, stopped.error());
}

// The stream-host threads a stop left in their script (never destroyed:
// the last one reports to it during the exit). An exit that gives up on
// one ends the script's process and what it started.
diagnostics::LeftThreads& live_workers() {
    static auto* live = new diagnostics::LeftThreads(diagnostics::module::sunshine, text::exit_without_script,
                                                     std::chrono::seconds(5), end_running_children);
    return *live;
}

std::atomic<std::chrono::nanoseconds::rep> g_stop_limit{std::chrono::nanoseconds(std::chrono::seconds(2)).count()};

}  // namespace

void set_stream_host_wait_limits(std::chrono::nanoseconds stop, std::chrono::nanoseconds exit) {
    g_stop_limit.store(stop.count());
    live_workers().set_exit_limit(exit);
}

void run_stream_host_worker(Receiver<StreamHostCommand> commands, StreamHostResultSender results,
                            StreamHostWorkerDeps deps, std::shared_ptr<const std::atomic<bool>> exit_asked) {
    Context context{std::move(deps.system), std::move(deps.log)};
    for (;;) {
        auto command = commands.receive();
        if (!command) return;  // every sender gone: no final stop
        if (const auto* launch = std::get_if<LaunchCommand>(&*command)) {
            // An instance started now would come up after the process had
            // gone, or hold the exit for a whole script call more, and the
            // final stop would end it anyway.
            if (exit_asked && exit_asked->load()) continue;
            handle_launch(context, *launch, results);
            live_workers().progress();
        } else if (std::holds_alternative<StopAllCommand>(*command)) {
            stop_all(context, "stop-all");
            live_workers().progress();
        } else {
            stop_all(context, "shutdown");
            return;
        }
    }
}

StreamHostWorker& StreamHostWorker::operator=(StreamHostWorker&& other) noexcept {
    // The old contents go with `old`, as if that handle were dropped.
    StreamHostWorker old(std::move(other));
    std::swap(commands, old.commands);
    std::swap(thread, old.thread);
    std::swap(ended, old.ended);
    std::swap(exit_asked, old.exit_asked);
    std::swap(deferred_run, old.deferred_run);
    return *this;
}

StreamHostWorker::~StreamHostWorker() {
    // Closing the channel lets the thread finish what is queued and end;
    // the exit waits for it and joins it.
    commands.reset();
    if (thread.joinable()) live_workers().leave(std::move(thread));
    if (deferred_run) {
        auto run = std::move(deferred_run);
        (*run)();
    }
}

StreamHostWorker spawn_stream_host_worker(StreamHostResultSender results, StreamHostWorkerDeps deps) {
    auto [sender, receiver] = make_channel<StreamHostCommand>();
    StreamHostWorker worker;
    worker.commands = std::move(sender);
    worker.exit_asked = std::make_shared<std::atomic<bool>>(false);
    // The body owns everything it touches: a dropped handle leaves it.
    auto body = std::make_shared<std::function<void()>>(
        [receiver = std::make_shared<Receiver<StreamHostCommand>>(std::move(receiver)),
         results = std::move(results), deps = std::move(deps), exit_asked = worker.exit_asked]() mutable {
            try {
                run_stream_host_worker(std::move(*receiver), std::move(results), std::move(deps),
                                       std::move(exit_asked));
            } catch (const std::exception& e) {
                diagnostics::print_warning(fmt::format("stream host worker ended abnormally: {}", e.what()));
            } catch (...) {
                diagnostics::print_warning("stream host worker ended abnormally");
            }
        });
    auto [ended_tx, ended_rx] = make_channel<bool>();
    live_workers().started();
    try {
        worker.thread = std::thread([body, ended_tx = std::move(ended_tx)]() mutable {
            (*body)();
            body.reset();
            ended_tx.reset();
            live_workers().ended();
        });
        worker.ended = std::move(ended_rx);
    } catch (const std::exception& e) {
        live_workers().ended();
        // No thread to be had: the queue is worked off when the worker is
        // stopped, so the final stop of the instances still happens.
        diagnostics::log_event(diagnostics::LogLevel::error, diagnostics::module::sunshine, "worker",
                               std::nullopt,
                               fmt::format("couldn’t start the stream host worker thread: {}", e.what()));
        worker.deferred_run = std::move(body);
    }
    return worker;
}

void end_stream_host_launches(StreamHostWorker& worker) {
    if (worker.exit_asked) worker.exit_asked->store(true);
}

void stop_stream_host_worker(StreamHostWorker worker) {
    end_stream_host_launches(worker);
    worker.commands.send(ShutdownCommand{});  // fails only once the thread has ended
    worker.commands.reset();
    if (worker.thread.joinable()) {
        std::optional<bool> none;
        if (worker.ended.recv_for(none, std::chrono::nanoseconds(g_stop_limit.load())) == RecvStatus::disconnected) {
            worker.thread.join();
        } else {
            // A script that never returns must not keep the program open;
            // the exit waits for the thread, and joins it, or gives up.
            live_workers().leave(std::move(worker.thread));
        }
    }
    if (worker.deferred_run) {
        auto run = std::move(worker.deferred_run);
        (*run)();
    }
}

bool wait_for_left_stream_host_workers() { return live_workers().wait_for_all(); }

std::string port_overflow_error() { return std::string(text::port_overflow); }

Result<std::uint16_t, std::string> stream_host_port(std::size_t position) {
    constexpr std::size_t max16 = std::numeric_limits<std::uint16_t>::max();
    if (position > max16) return fail(std::string(text::too_many_instances));
    const std::size_t offset = position * kStreamHostPortStride;
    if (offset > max16) return fail(port_overflow_error());
    const std::size_t base = kFirstStreamHostPort + offset;
    if (base > max16) return fail(port_overflow_error());
    if (base + kStreamHostFamilySpan > max16) return fail(std::string(text::no_complete_family));
    return static_cast<std::uint16_t>(base);
}

}  // namespace orvo::stream_host

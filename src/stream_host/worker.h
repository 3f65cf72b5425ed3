// The stream-host worker: one thread that runs the instance-manager script
// one call at a time, in the order the commands arrive, records each
// outcome and answers every launch. Also the port family of each group.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "common/result.h"
#include "diagnostics/diagnostics.h"
#include "common/channel.h"
#include "stream_host/process.h"

namespace orvo::stream_host {

struct LaunchCommand {
    std::string stream_host_id;
    std::uint64_t session_serial = 0;
    std::uint32_t group_id = 0;
    std::uint16_t port = 0;  // the group's base port
    bool restart = false;
};
struct StopAllCommand {};
struct ShutdownCommand {};
using StreamHostCommand = std::variant<LaunchCommand, StopAllCommand, ShutdownCommand>;

// The answer to a launch: the command's fields and either the port the
// script reported as deployed or the error text.
struct StreamHostResult {
    std::string stream_host_id;
    std::uint64_t session_serial = 0;
    std::uint32_t group_id = 0;
    std::uint16_t port = 0;  // the requested base port
    Result<std::uint16_t, std::string> outcome = fail(std::string());

    std::optional<std::uint16_t> deployed_port() const {
        return outcome.ok() ? std::optional<std::uint16_t>(outcome.value()) : std::nullopt;
    }
    std::optional<std::string> error() const {
        return outcome.ok() ? std::nullopt : std::optional<std::string>(outcome.error());
    }
};

// Where results go: the UI worker's channel. False when that channel is
// closed; the result is then dropped.
using StreamHostResultSender = std::function<bool(StreamHostResult)>;

using LogFunction = std::function<void(diagnostics::LogLevel, std::string_view module, std::string_view stage,
                                       const std::optional<diagnostics::MappingSessionId>&, std::string_view)>;

// What the worker uses; tests give their own system and log.
struct StreamHostWorkerDeps {
    std::shared_ptr<StreamHostSystem> system;  // null: the running system
    LogFunction log;                           // empty: the diagnostics log
};

// The handle the UI worker keeps. Destroying it without
// stop_stream_host_worker closes the command channel: the thread handles
// what is queued and ends without stopping the instances; the process's
// exit waits for it as for one a stop left.
class StreamHostWorker {
public:
    StreamHostWorker() = default;
    StreamHostWorker(StreamHostWorker&&) noexcept = default;
    StreamHostWorker& operator=(StreamHostWorker&& other) noexcept;
    ~StreamHostWorker();

    Sender<StreamHostCommand> commands;
    std::thread thread;

private:
    // Closes (no value ever comes) once the thread has ended.
    Receiver<bool> ended;
    // Set once the exit has been asked: the thread starts no instance after.
    std::shared_ptr<std::atomic<bool>> exit_asked;
    friend StreamHostWorker spawn_stream_host_worker(StreamHostResultSender, StreamHostWorkerDeps);
    friend void stop_stream_host_worker(StreamHostWorker);
    friend void end_stream_host_launches(StreamHostWorker&);
    // Set only when the thread could not be created: the commands are then
    // handled by stop_stream_host_worker on the caller's thread.
    std::shared_ptr<std::function<void()>> deferred_run;
};

StreamHostWorker spawn_stream_host_worker(StreamHostResultSender results, StreamHostWorkerDeps deps = {});
// The exit has been asked: no instance is started from now on. Launches
// still queued, and any sent later, are dropped unanswered; the call under
// way finishes, and the stops run as they come. Does not wait; may be
// called more than once. stop_stream_host_worker does it first.
void end_stream_host_launches(StreamHostWorker& worker);
// Ends the launches (above), sends Shutdown and waits until the thread has
// run its final stop, up to 2 s: a thread still in a script call then is
// left to finish by itself, and the process's exit waits for it (the
// single-instance lock is gone by then). The exit's 5 s limit is for one
// script call, not for the queue: it starts again each time a call ends,
// so a slow call that ends in time is still followed by the final stop,
// with a limit of its own. A call still running at its limit ends the
// process at once with exit code 1, a warning and an ERROR record, after
// ending the script's process and what it started.
void stop_stream_host_worker(StreamHostWorker worker);
// The two limits above; tests shorten them.
void set_stream_host_wait_limits(std::chrono::nanoseconds stop, std::chrono::nanoseconds exit);
// The exit's wait for the threads that stops left; false when one is still
// in a script call at its limit. The process's exit runs it; tests call it
// in place of an exit.
bool wait_for_left_stream_host_workers();
// The thread body. Once `exit_asked` is set, launches are dropped.
void run_stream_host_worker(Receiver<StreamHostCommand> commands, StreamHostResultSender results,
                            StreamHostWorkerDeps deps = {},
                            std::shared_ptr<const std::atomic<bool>> exit_asked = nullptr);

// Group id to base port, one entry per group of the plan being started.
using StreamHostPortMap = std::map<std::uint32_t, std::uint16_t>;

inline constexpr std::uint16_t kFirstStreamHostPort = 54321;
inline constexpr std::uint16_t kStreamHostPortStride = 27;
inline constexpr std::uint16_t kStreamHostFamilySpan = 21;  // base to base + 21

namespace text {
inline constexpr std::string_view too_many_instances = "Too many Sunshine instances for the available port range";
inline constexpr std::string_view port_overflow = "Sunshine port allocation overflowed";
inline constexpr std::string_view no_complete_family = "No complete Sunshine port family remains";
inline constexpr std::string_view exit_without_script =
    "the stream host script did not end; the process ends without it";
}  // namespace text

std::string port_overflow_error();
// The base port of the group at `position` of a plan.
Result<std::uint16_t, std::string> stream_host_port(std::size_t position);

// Every group of the plan in plan order gets the family of its position
// (whatever its route); the first position without one ends it.
template <class Groups>
Result<StreamHostPortMap, std::string> reserve_stream_host_ports(const Groups& groups) {
    StreamHostPortMap ports;
    std::size_t position = 0;
    for (const auto& group : groups) {
        auto port = stream_host_port(position++);
        if (!port) return fail(std::move(port.error()));
        ports[static_cast<std::uint32_t>(group.id)] = *port;
    }
    return ports;
}

}  // namespace orvo::stream_host

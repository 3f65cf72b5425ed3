// The stream hosts of a running mapping, as the UI worker drives them: the
// stream-host worker (which first stops any instances left from an earlier
// run), the port families reserved for a plan before its session starts,
// a launch for each group-ready event that has a stream-host id and a
// reserved port, the deployed ports that later restarts use, and the stop
// of all instances. Not thread-safe: one owner thread (the UI worker).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "config/plan.h"
#include "mapping/mapping_event.h"
#include "stream_host/worker.h"

namespace orvo::app {

class StreamHosts {
public:
    // Spawns the stream-host worker with `results` as where its launch
    // results go, and has it stop what an earlier run left.
    explicit StreamHosts(stream_host::StreamHostResultSender results, stream_host::StreamHostWorkerDeps deps = {});
    // Stops the worker (a final stop of every instance) if shutdown() was not called.
    ~StreamHosts();
    StreamHosts(const StreamHosts&) = delete;
    StreamHosts& operator=(const StreamHosts&) = delete;

    // The port families of the plan's groups, in plan order; replaces the
    // previous reservation and forgets the launched instances. On failure
    // nothing changes and the text says why.
    Result<void, std::string> reserve(const std::vector<config::MappingGroupRequest>& groups);
    // A group of the session `serial` is up: launches its stream host when
    // the event has a stream-host id and the group a reserved port. True
    // when a launch was sent.
    bool group_ready(const mapping::MappingEvent::GroupReady& ready, std::uint64_t serial);
    // A launch result of the running session: a deployed port is kept for
    // restarts.
    void launch_result(const stream_host::StreamHostResult& result);
    // Launches the group's recorded stream host again (restart); false when
    // none was launched for it.
    bool restart(std::uint32_t group_id, std::uint64_t serial);
    // Stops every instance and forgets the reservation.
    void stop_all();
    // The exit has been asked: no instance starts from here on (the launch
    // under way finishes; those queued or sent later are dropped).
    void end_launches();
    // Stops the worker after a final stop of every instance.
    void shutdown();

    const stream_host::StreamHostPortMap& ports() const { return ports_; }
    // The base port a group's instance was (re)launched on, if any.
    std::optional<std::uint16_t> instance_port(std::uint32_t group_id) const;

private:
    struct Instance {
        std::string stream_host_id;
        std::uint16_t port = 0;
    };
    std::optional<stream_host::StreamHostWorker> worker_;
    stream_host::StreamHostPortMap ports_;
    std::map<std::uint32_t, Instance> instances_;
};

}  // namespace orvo::app

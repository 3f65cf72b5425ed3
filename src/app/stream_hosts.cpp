/*
 * Turns mapping events into commands for a worker and keeps two maps keyed by group id: ports
 * reserved and instances launched. A group needs a reservation before it can launch, and a
 * recorded instance before it can restart. After shutdown() the worker slot is empty, so launches
 * and restarts return false.
 */
#include "app/stream_hosts.h"

namespace orvo::app {

namespace sh = orvo::stream_host;

StreamHosts::StreamHosts(sh::StreamHostResultSender results, sh::StreamHostWorkerDeps deps)
    : worker_(sh::spawn_stream_host_worker(std::move(results), std::move(deps))) {
    worker_->commands.send(sh::StopAllCommand{});
}

StreamHosts::~StreamHosts() { shutdown(); }

Result<void, std::string> StreamHosts::reserve(const std::vector<config::MappingGroupRequest>& groups) {
    auto ports = sh::reserve_stream_host_ports(groups);
    if (!ports) return fail(std::move(ports).error());
    ports_ = std::move(*ports);
    // Old records would let restart() launch on a port of the previous reservation.
    instances_.clear();
    return {};
}

bool StreamHosts::group_ready(const mapping::MappingEvent::GroupReady& ready, std::uint64_t serial) {
    if (!worker_ || !ready.stream_host_id) return false;
    const auto port = ports_.find(ready.group_id);
    if (port == ports_.end()) return false;
    // Recorded before the launch has answered, so a restart can follow at once on the reserved
    // port; launch_result() later replaces it with the deployed one.
    instances_[ready.group_id] = Instance{*ready.stream_host_id, port->second};
    worker_->commands.send(sh::LaunchCommand{*ready.stream_host_id, serial, ready.group_id, port->second, false});
    return true;
}

void StreamHosts::launch_result(const sh::StreamHostResult& result) {
    if (result.error()) return;
    if (const auto port = result.deployed_port())
        instances_[result.group_id] = Instance{result.stream_host_id, *port};
}

bool StreamHosts::restart(std::uint32_t group_id, std::uint64_t serial) {
    const auto instance = instances_.find(group_id);
    if (!worker_ || instance == instances_.end()) return false;
    worker_->commands.send(
        sh::LaunchCommand{instance->second.stream_host_id, serial, group_id, instance->second.port, true});
    return true;
}

void StreamHosts::stop_all() {
    if (worker_) worker_->commands.send(sh::StopAllCommand{});
    ports_.clear();
    instances_.clear();
}

void StreamHosts::end_launches() {
    if (worker_) sh::end_stream_host_launches(*worker_);
}

void StreamHosts::shutdown() {
    ports_.clear();
    instances_.clear();
    if (!worker_) return;
    auto worker = std::move(*worker_);
    // A moved-from optional still holds a value, so it is reset; a second call, such as the
    // destructor's, then returns at the check above.
    worker_.reset();
    sh::stop_stream_host_worker(std::move(worker));
}

std::optional<std::uint16_t> StreamHosts::instance_port(std::uint32_t group_id) const {
    const auto instance = instances_.find(group_id);
    if (instance == instances_.end()) return std::nullopt;
    return instance->second.port;
}

}  // namespace orvo::app

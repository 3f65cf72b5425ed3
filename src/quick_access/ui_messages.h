// What the UI thread asks of the UI worker (UiJob, over a JobSender) and
// what the worker hands back to the UI thread (UiUpdate).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/plan.h"
#include "mapping/mapping_event.h"
#include "quick_access/display_choices.h"

namespace orvo::quick_access {

struct UiJob {
    struct Discover {};
    struct Start {
        std::vector<config::MappingGroupRequest> groups;  // validated, in plan order
    };
    struct Stop {};
    struct RestartStreamHost {
        std::uint32_t group_id = 0;
    };
    struct Shutdown {};
    std::variant<Discover, Start, Stop, RestartStreamHost, Shutdown> value;
};

// The sending side of the worker's job channel. A send never waits; a
// failed one (the worker has gone) drops the job.
class JobSender {
public:
    virtual ~JobSender() = default;
    virtual bool send(UiJob job) = 0;
};

struct UiUpdate {
    struct DisplayList {
        DisplayChoices choices;
    };
    struct GroupReady {
        mapping::MappingEvent::GroupReady event;
    };
    struct GroupFps {
        std::uint32_t group_id = 0;
        std::uint32_t fps = 0;  // at most 999
    };
    struct StreamHostStatus {
        std::string stream_host_id;
        std::optional<std::string> error;
        std::optional<std::uint16_t> port;  // the deployed port, when reported
        std::uint32_t group_id = 0;
        std::uint16_t requested_port = 0;
    };
    struct Status {
        std::string title;   // "Starting", "Running", "Stopping", "Stopped"
        // Not shown by a stop without a notice: the UI thread then works
        // out the idle line from the groups and the displays.
        std::string detail;
        std::string notice;  // empty: none
        bool active = false;
        bool busy = false;
    };
    // A display discovery failed. It says nothing about the mapping, so a
    // running or changing one keeps its status and run-time state.
    struct DiscoveryFailed {
        std::string error;
    };
    std::variant<DisplayList, GroupReady, GroupFps, StreamHostStatus, Status, DiscoveryFailed> value;
};

}  // namespace orvo::quick_access

// A mapping session: the staged start that turns a plan into running
// virtual monitors, mirrors and moved windows (with the rollback of every
// earlier stage when one fails), and the stop that puts the desktop back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/plan.h"
#include "display/display.h"
#include "mapping/mapping_errors.h"
#include "mapping/mapping_event.h"
#include "mapping/session_gate.h"
#include "platform/clock.h"
#include "renderer/renderer.h"
#include "virtual_display/virtual_display.h"
#include "window_migration/window_migration.h"

namespace orvo::mapping {

// What a session runs on. Every member left empty means the process's
// own: the display system, the system clock, the window system, the
// software-device system and the mirror platform of the build.
struct SessionEnv {
    display::DisplaySystem* displays = nullptr;
    virtual_display::SoftwareDeviceSystem* devices = nullptr;
    std::shared_ptr<platform::Clock> clock;
    window_migration::WindowMigrationEnv windows;
    renderer::RendererOptions renderer;
};

// The fixed waits of the start and the stop.
inline constexpr std::chrono::milliseconds kTopologyLimit{15000};
inline constexpr std::chrono::milliseconds kTopologyPoll{100};
inline constexpr std::chrono::milliseconds kRemovalLimit{15000};
inline constexpr std::chrono::milliseconds kRemovalPoll{100};
inline constexpr std::chrono::milliseconds kRestorePause{750};

struct GroupSession {
    std::uint32_t group_id = 0;
    config::MappingRoute route;
    std::optional<std::string> target_id;
    config::VirtualMode mode;
    config::Rotation rotation = config::Rotation::Deg0;
    std::string virtual_display_id;
    std::string virtual_device;
    std::optional<std::string> stream_host_id;
    std::optional<window_migration::WindowMigration> window_migration;
    std::optional<renderer::RendererHandle> renderer;
};

// A running (or partly started) mapping; owns every resource of it.
// Destroying it stops it.
class MappingSession {
public:
    MappingSession() = default;
    MappingSession(MappingSession&&) noexcept = default;
    MappingSession& operator=(MappingSession&& other) noexcept;
    MappingSession(const MappingSession&) = delete;
    MappingSession& operator=(const MappingSession&) = delete;
    ~MappingSession();

    // The started groups, in plan order, and their ids.
    const std::vector<GroupSession>& groups() const { return state_.groups; }
    const std::vector<std::uint32_t>& group_ids() const { return state_.group_ids; }

    // What the start builds and the stop takes down (reached by them
    // through SessionAccess).
    struct State {
        std::optional<virtual_display::VirtualDisplayDevice> device;
        std::optional<SessionGate> gate;
        std::vector<GroupSession> groups;
        std::vector<std::uint32_t> group_ids;
        std::vector<display::DisplayInfo> physical_displays;
        SessionEnv env;

        // The steps of the stop that have run (each runs at most once, also
        // when a stop is repeated after one that failed part-way).
        struct StopSteps {
            bool renderers = false;
            bool windows_restored = false;
            bool device_removed = false;
            bool topology_restored = false;
            bool windows_reconciled = false;
            bool gate_closed = false;
        } stopped;
    };

private:
    friend struct SessionAccess;
    void release() noexcept;
    State state_;
};

// Why a configured target id names no single physical display.
enum class TargetRefusal { not_found, ambiguous, virtual_display, cloned };

// The one rule set for a target display, used wherever a target is taken:
// exactly one display has the id (compared ignoring ASCII case), it is not
// a virtual display, and no other display shares its GDI source (a clone).
Result<display::DisplayInfo, TargetRefusal> find_physical_target(const std::vector<display::DisplayInfo>& displays,
                                                                 std::string_view target_id);

inline constexpr std::string_view kClonedTargetText = "cloned outputs sharing one GDI display name are not supported";

// find_physical_target with the session's texts; stage "target", no group.
Result<display::DisplayInfo, MappingError> resolve_physical_target(
    const std::vector<display::DisplayInfo>& displays, std::string_view target_id);

// Nothing while the flag is clear; else the cancelled error.
Result<void, MappingError> ensure_not_cancelled(const std::atomic<bool>& cancel);
MappingError cancelled_error();

Result<MappingSession, MappingError> start_mapping_session(config::MappingPlan plan, MappingEventSink sink,
                                                           std::shared_ptr<std::atomic<bool>> cancel,
                                                           SessionEnv env = {});

// The "topology" stage: waits (polling every 100 ms, 15 s at most) until
// every group's virtual monitor is active in the group's mode, applying the
// mode once per group; returns the monitors in plan order.
Result<std::vector<display::DisplayInfo>, MappingError> bring_up_virtual_topology(
    const std::vector<config::MappingGroupRequest>& groups, const MappingEventSink& sink,
    const std::atomic<bool>& cancel, const SessionEnv& env);

// Stops the renderers, restores the windows, removes the device, waits for
// the virtual monitors to go, restores the physical modes, checks every
// moved window once more and closes the gate. Goes on after a failed step;
// every failure is one entry of the stage-"stop" error.
Result<void, MappingError> stop_mapping_session(MappingSession& session);

// The id of the first group's virtual display.
const std::string& first_group_virtual_display_id(const MappingSession& session);

// The environment with its empty members filled in: from the process's
// session environment where one was set, else the build's own.
SessionEnv resolved_env(SessionEnv env);
// Where the process's sessions run by default (the host program sets its
// simulated machine here).
void set_process_session_env(SessionEnv env);

}  // namespace orvo::mapping

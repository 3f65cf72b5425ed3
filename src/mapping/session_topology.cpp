// The "topology" stage: the driver brings up one virtual monitor per gate
// entry; this waits until each is active in its group's mode, applying the
// mode once where the system chose another.
#include <fmt/format.h>

#include <set>

#include "common/text.h"
#include "display/display_modes.h"
#include "mapping/session.h"
#include "mapping/session_internal.h"

namespace orvo::mapping {

namespace {

// Used for message text alone. Deg0 and any value without a case of its own both print as 0.
std::uint32_t degrees(config::Rotation r) {
    switch (r) {
        case config::Rotation::Deg90: return 90;
        case config::Rotation::Deg180: return 180;
        case config::Rotation::Deg270: return 270;
        default: return 0;
    }
}

// The requested side of every message. The fixed topology_rotation=0 mirrors matches(), which
// accepts a virtual monitor only at Deg0; the group's own rotation is printed as its orientation
// and never compared in this stage.
std::string mode_text(const config::MappingGroupRequest& group) {
    return fmt::format("{}x{}@{}/{} orientation={} topology_rotation=0", group.mode.width, group.mode.height,
                       group.mode.refresh_numerator, group.mode.refresh_denominator, degrees(group.rotation));
}

// The sizes are differences of edges, so a monitor left of the origin works too: left -1920 and
// right 0 give 1920.
std::int32_t rect_width(const display::DisplayInfo& d) { return d.rect.right - d.rect.left; }
std::int32_t rect_height(const display::DisplayInfo& d) { return d.rect.bottom - d.rect.top; }

std::string actual_text(const display::DisplayInfo& d) {
    return fmt::format("{}x{}@{}/{} rotation={}", rect_width(d), rect_height(d), d.refresh_numerator,
                       d.refresh_denominator, degrees(d.rotation));
}

// Sizes are widened to 64 bits so that signed rectangle sizes compare by value with the mode's
// fields. Refresh rates are compared by cross-multiplying, which needs no rounding: 60000/1000
// equals 60/1 because 60000 * 1 == 1000 * 60, while 60000/1001 does not, since 60000 differs from
// 60060.
bool matches(const display::DisplayInfo& d, const config::VirtualMode& mode) {
    return static_cast<std::int64_t>(rect_width(d)) == static_cast<std::int64_t>(mode.width) &&
           static_cast<std::int64_t>(rect_height(d)) == static_cast<std::int64_t>(mode.height) &&
           d.rotation == config::Rotation::Deg0 &&
           std::uint64_t{d.refresh_numerator} * mode.refresh_denominator ==
               std::uint64_t{d.refresh_denominator} * mode.refresh_numerator;
}

// The pointer leads into `virtuals`, so it must not outlive that vector. If a connector occurs
// twice, the first entry is returned.
const display::DisplayInfo* monitor_of(const std::vector<display::DisplayInfo>& virtuals, std::uint32_t id) {
    for (const auto& d : virtuals)
        if (d.connector == id) return &d;
    return nullptr;
}

// A null monitor means that the group's connector is not among the active virtual displays. The
// text is also what the poll loop compares to detect a change, so anything added here that varies
// between polls would be reported each time.
std::string group_observation(const config::MappingGroupRequest& group, const display::DisplayInfo* monitor) {
    if (!monitor) return fmt::format("group {} absent requested={}", group.id, mode_text(group));
    return fmt::format("group {} {} device={} actual={} requested={}", group.id,
                       matches(*monitor, group.mode) ? "ready" : "observed", monitor->device,
                       actual_text(*monitor), mode_text(group));
}

// Copies the entries in their order, so the result does not depend on the list it was taken from.
std::vector<display::DisplayInfo> virtual_only(const std::vector<display::DisplayInfo>& displays) {
    std::vector<display::DisplayInfo> out;
    for (const auto& d : displays)
        if (d.is_virtual) out.push_back(d);
    return out;
}

}  // namespace

// Each pass checks for cancellation, reads the displays, reports changes, rejects impossible
// layouts, applies outstanding modes and, once all groups match, confirms with a second read. On
// success the monitors come back in the order of `groups`. env.clock and env.displays must be set,
// as both are dereferenced unchecked.
Result<std::vector<display::DisplayInfo>, MappingError> bring_up_virtual_topology(
    const std::vector<config::MappingGroupRequest>& groups, const MappingEventSink& sink,
    const std::atomic<bool>& cancel, const SessionEnv& env) {
    platform::Clock& clock = *env.clock;
    std::set<std::uint32_t> expected;
    for (const auto& g : groups) expected.insert(g.id);
    // Outlives the single pass, so a group that still does not match after its mode was accepted
    // is just waited for and not set again at every poll.
    std::set<std::uint32_t> applied;
    // Starts unset so that the first observation is always sent.
    std::optional<std::string> last_reported;
    // The timeout texts at the end spell out 15 seconds, so they have to change together with this
    // limit.
    const auto deadline = clock.now() + kTopologyLimit;

    for (;;) {
        if (cancel.load()) return fail(cancelled_error());
        auto displays = display::read_displays(*env.displays, false);
        if (!displays) return fail(with_stage(stage::topology, displays.error().message()));
        const auto virtuals = virtual_only(*displays);

        std::string observation;
        for (const auto& g : groups) {
            if (!observation.empty()) observation += "; ";
            observation += group_observation(g, monitor_of(virtuals, g.id));
        }
        // Sends only what differs from the last report, which keeps an unchanged wait from filling
        // the sink with one message per poll.
        if (!last_reported || *last_reported != observation) {
            send_progress(sink, observation);
            last_reported = observation;
        }

        // The layout checks come before any mode is applied, so a layout with a stray or doubled
        // connector ends the stage without this pass touching a display.
        for (const auto& d : virtuals) {
            if (!expected.count(d.connector))
                return fail(with_stage(stage::topology,
                                              fmt::format("unexpected ORVO virtual connector {} is active", d.connector)));
        }
        {
            std::set<std::uint32_t> seen;
            for (const auto& d : virtuals) {
                if (!seen.insert(d.connector).second)
                    return fail(with_group_stage(d.connector, stage::topology,
                                                         "more than one virtual source reported the same connector"));
            }
        }
        // Device names are compared once there are as many virtual displays as groups; with fewer,
        // the loop goes on waiting. Lowercasing makes names that differ only in case count as the
        // same source.
        if (virtuals.size() == groups.size()) {
            std::set<std::string> names;
            for (const auto& d : virtuals) {
                if (!names.insert(to_ascii_lower(d.device)).second)
                    return fail(with_group_stage(d.connector, stage::topology,
                                                         "virtual connectors were cloned onto one GDI source"));
            }
        }

        std::size_t ready = 0;
        for (const auto& g : groups) {
            const auto* monitor = monitor_of(virtuals, g.id);
            // A monitor that has not appeared yet is no error; a later pass looks again until the
            // deadline.
            if (!monitor) continue;
            if (matches(*monitor, g.mode)) {
                ++ready;
                continue;
            }
            if (applied.count(g.id)) continue;
            applied.insert(g.id);
            send_progress(sink, fmt::format("group {} applying mode on device={} requested={}", g.id,
                                            monitor->device, mode_text(g)));
            // An accepted apply does not count as ready here. The group becomes ready only when a
            // later read shows the mode in force.
            auto result = display::apply_display_mode(*env.displays, *monitor, g.mode);
            if (!result) {
                const std::string text = result.error().message();
                send_progress(sink, fmt::format("group {} mode apply rejected on device={}: {}", g.id,
                                                monitor->device, text));
                // A rejection ends the stage at once and is filed under the mode stage, not
                // topology, with the group's id.
                return fail(with_group_stage(g.id, stage::mode, text));
            }
            send_progress(sink, fmt::format("group {} mode apply accepted on device={}; waiting for topology",
                                            g.id, monitor->device));
        }

        // The layout may have moved since the first read, so everything is checked again on the
        // fresh list, and the returned entries come from it. A mismatch here is not an error:
        // control falls through to the deadline and another poll.
        if (ready == groups.size()) {
            auto detailed = display::read_displays(*env.displays, true);
            if (!detailed) return fail(with_stage(stage::topology, detailed.error().message()));
            const auto final_virtuals = virtual_only(*detailed);
            bool passes = final_virtuals.size() == groups.size();
            std::set<std::uint32_t> connectors;
            std::set<std::string> names;
            for (const auto& d : final_virtuals) {
                passes = passes && connectors.insert(d.connector).second && names.insert(to_ascii_lower(d.device)).second;
            }
            std::vector<display::DisplayInfo> result;
            for (const auto& g : groups) {
                const auto* m = monitor_of(final_virtuals, g.id);
                if (!m || !matches(*m, g.mode)) {
                    passes = false;
                    break;
                }
                // Entries are added in group order, so result[i] belongs to groups[i].
                result.push_back(*m);
            }
            if (passes) return result;
        }

        // Tested after a full look, so displays that become ready by the last poll still succeed.
        // The summary names only groups that were absent or mismatched in this pass.
        if (clock.now() >= deadline) {
            std::string summary;
            for (const auto& g : groups) {
                const auto* m = monitor_of(virtuals, g.id);
                if (m && matches(*m, g.mode)) continue;
                if (!summary.empty()) summary += "; ";
                summary += group_observation(g, m);
            }
            send_progress(sink, fmt::format("timeout after 15 seconds; {}", summary));
            return fail(with_stage(stage::topology,
                                          fmt::format("virtual displays were not ready after 15 seconds; {}", summary)));
        }
        clock.sleep_for(kTopologyPoll);
    }
}

}  // namespace orvo::mapping

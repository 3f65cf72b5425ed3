// The staged start of a mapping session and its rollback.
#include <fmt/format.h>

#include "common/text.h"
#include "display/display_modes.h"
#include "mapping/session.h"
#include "mapping/session_internal.h"

namespace orvo::mapping {

namespace {

// The note is appended to the message the error already carries, so the original cause reads first
// and the cleanup trouble follows it. The flag lets callers tell the case apart without parsing
// text.
void note_incomplete_rollback(MappingError& error, std::string_view what) {
    error.message += fmt::format("; rollback was incomplete: {}", what);
    error.rollback_incomplete = true;
}

// resolve_physical_target knows nothing of groups, so its errors get the id of the group being
// started here, before they leave start_mapping_session.
MappingError with_group(MappingError error, std::uint32_t group_id) {
    error.group_id = group_id;
    return error;
}

// From here on the partly built session owns everything: a failure runs
// the stop on it and notes an incomplete rollback in the message.
MappingError rollback_partial_session(MappingSession& session, MappingError error) {
    // A failed stop never replaces the error that caused the rollback; it is flattened to text and
    // added to it. After the stop the session holds nothing, so the later destruction of the
    // session finds no work left.
    auto stopped = stop_mapping_session(session);
    if (!stopped) note_incomplete_rollback(error, display_mapping_error(stopped.error()));
    return error;
}

}  // namespace

MappingError cancelled_error() { return with_stage(stage::cancelled, "mapping startup was cancelled"); }

Result<void, MappingError> ensure_not_cancelled(const std::atomic<bool>& cancel) {
    if (cancel.load()) return fail(cancelled_error());
    return {};
}

// Refusals are tested in a fixed order: no match, several matches, virtual, then cloned. Ids
// compare without ASCII case, so entries "a" and "A" both match a target "a" and give ambiguous
// rather than the first one. The result is a copy, independent of the vector searched.
Result<display::DisplayInfo, TargetRefusal> find_physical_target(const std::vector<display::DisplayInfo>& displays,
                                                                 std::string_view target_id) {
    const display::DisplayInfo* found = nullptr;
    std::size_t matches = 0;
    for (const auto& d : displays) {
        if (equals_ignore_ascii_case(d.id, target_id)) {
            if (!found) found = &d;
            ++matches;
        }
    }
    if (matches == 0) return fail(TargetRefusal::not_found);
    if (matches > 1) return fail(TargetRefusal::ambiguous);
    if (found->is_virtual) return fail(TargetRefusal::virtual_display);
    std::size_t sharing = 0;
    // The count includes the found display itself, so 1 means that no other entry uses its device.
    // Two entries on the same device give 2, and the target is refused as cloned.
    for (const auto& d : displays)
        if (equals_ignore_ascii_case(d.device, found->device)) ++sharing;
    if (sharing != 1) return fail(TargetRefusal::cloned);
    return *found;
}

// Turns each refusal of find_physical_target into an error of the target stage with readable text.
// The cloned case leaves the switch and uses the final return, which also gives every path through
// the function a result.
Result<display::DisplayInfo, MappingError> resolve_physical_target(
    const std::vector<display::DisplayInfo>& displays, std::string_view target_id) {
    auto found = find_physical_target(displays, target_id);
    if (found) return std::move(*found);
    switch (found.error()) {
        case TargetRefusal::not_found:
            return fail(with_stage(stage::target, fmt::format("active display id not found: {}", target_id)));
        case TargetRefusal::ambiguous:
            return fail(with_stage(stage::target, fmt::format("display id is ambiguous: {}", target_id)));
        case TargetRefusal::virtual_display:
            return fail(with_stage(stage::target, "the physical output cannot be the ORVO virtual display"));
        case TargetRefusal::cloned:
            break;
    }
    return fail(with_stage(stage::target, std::string(kClonedTargetText)));
}

// Runs the stages in order: validation, target, session gate, device, topology, windows, first
// frame. Until the session object is filled, a failure simply returns and the locals clean up;
// after that every failure goes through rollback_partial_session. Cancellation is polled between
// stages and around the slower per-group steps, so a request takes effect at the next check.
Result<MappingSession, MappingError> start_mapping_session(config::MappingPlan plan, MappingEventSink sink,
                                                           std::shared_ptr<std::atomic<bool>> cancel_flag,
                                                           SessionEnv env_in) {
    const SessionEnv env = resolved_env(std::move(env_in));
    // A missing flag is replaced by a private one that stays false, so the checks below need no
    // null test. The local shared pointer keeps the flag alive for the reference taken next.
    if (!cancel_flag) cancel_flag = std::make_shared<std::atomic<bool>>(false);
    const std::atomic<bool>& cancel = *cancel_flag;

    if (auto valid = config::validate_mapping_plan(plan); !valid) return fail(std::move(valid).error());
    if (auto c = ensure_not_cancelled(cancel); !c) return fail(c.error());

    // "target"
    auto snapshot = display::read_displays(*env.displays, true);
    if (!snapshot) return fail(with_stage(stage::target, snapshot.error().message()));
    if (auto c = ensure_not_cancelled(cancel); !c) return fail(c.error());
    // This pass only proves that each mirror target can be resolved, while there is still nothing
    // to undo. The displays it finds are dropped, because their rectangles are looked up again
    // once the virtual displays are up.
    for (const auto& group : plan.groups) {
        const auto target = mirror_target(group.route);
        if (!target) continue;
        auto resolved = resolve_physical_target(*snapshot, *target);
        if (!resolved) return fail(with_group(std::move(resolved).error(), group.id));
    }
    // Taken before the virtual device is created, this list is the layout that
    // stop_mapping_session later hands to restore_physical_topology.
    std::vector<display::DisplayInfo> physical;
    for (const auto& d : *snapshot)
        if (!d.is_virtual) physical.push_back(d);
    std::vector<std::uint32_t> group_ids;
    std::vector<GateEntry> entries;
    for (const auto& group : plan.groups) {
        group_ids.push_back(group.id);
        entries.push_back(GateEntry{group.id, group.mode});
    }
    if (auto c = ensure_not_cancelled(cancel); !c) return fail(c.error());

    // "session-gate"
    auto gate = open_session_gate(entries);
    if (!gate) return fail(with_stage(stage::session_gate, gate.error()));
    if (auto c = ensure_not_cancelled(cancel); !c) return fail(c.error());  // the gate closes with it

    // "device"
    auto device = virtual_display::create_virtual_display_device(*env.devices, cancel);
    if (!device) {
        // Both conditions must hold. If the flag is set but creation failed with another code,
        // that device error is reported instead of being hidden behind a cancellation.
        if (cancel.load() && device.error().hresult == virtual_display::kHresultCancelled)
            return fail(cancelled_error());
        return fail(from_windows_error(device.error()));
    }

    MappingSession session;
    auto& state = SessionAccess::state(session);
    // The environment has to be in place before any rollback can run: the stop takes its clock and
    // display access from it, and release() skips the stop while the clock is unset.
    state.env = env;
    state.device.emplace(std::move(*device));
    state.gate.emplace(std::move(*gate));
    state.groups.reserve(plan.groups.size());
    // The stop compares these ids with the connectors of virtual displays to learn when they are
    // gone, so they are stored before the topology stage can fail.
    state.group_ids = group_ids;
    state.physical_displays = physical;

    if (auto c = ensure_not_cancelled(cancel); !c) return fail(rollback_partial_session(session, c.error()));

    // "topology"
    auto monitors = bring_up_virtual_topology(plan.groups, sink, cancel, env);
    // No group is recorded yet at this point, but the device and the gate are already held, which
    // is enough for the stop to do its full work.
    if (!monitors) return fail(rollback_partial_session(session, std::move(monitors).error()));
    // Monitors pair with plan groups by index. This bound keeps plan.groups[i], (*monitors)[i] and
    // state.groups[i] valid and on the same group in all the loops below.
    const std::size_t count = std::min(plan.groups.size(), monitors->size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& group = plan.groups[i];
        const auto& monitor = (*monitors)[i];
        GroupSession g;
        g.group_id = group.id;
        g.route = group.route;
        // A route without a mirror target leaves target_id empty. Such a group is still recorded,
        // but the windows and first-frame loops skip it, so it gets neither a migration nor a
        // renderer.
        if (const auto target = mirror_target(group.route)) g.target_id = std::string(*target);
        g.mode = group.mode;
        g.rotation = group.rotation;
        g.virtual_display_id = monitor.id;
        g.virtual_device = monitor.device;
        g.stream_host_id = monitor.stream_host_id;
        state.groups.push_back(std::move(g));
    }
    // Read again because bringing up the virtual displays may have moved the physical ones. Both
    // loops below take their target rectangles from this one snapshot, so migration and rendering
    // agree on them.
    auto topology = display::read_displays(*env.displays, true);
    if (!topology)
        return fail(rollback_partial_session(
            session, with_stage(stage::topology, topology.error().message())));

    // "windows"
    for (std::size_t i = 0; i < count; ++i) {
        if (auto c = ensure_not_cancelled(cancel); !c) return fail(rollback_partial_session(session, c.error()));
        const auto& group = plan.groups[i];
        const auto target_id = mirror_target(group.route);
        if (!target_id) continue;
        auto target = resolve_physical_target(*topology, *target_id);
        if (!target) return fail(rollback_partial_session(session, with_group(std::move(target).error(), group.id)));
        auto migration = window_migration::start_window_migration(env.windows, (target->rect),
                                                                  ((*monitors)[i].rect));
        if (!migration) {
            // Once cancellation is requested, a migration failure is reported as the cancellation
            // and its own text is dropped.
            MappingError error = cancel.load()
                                     ? cancelled_error()
                                     : with_group_stage(group.id, stage::windows, migration.error());
            return fail(rollback_partial_session(session, std::move(error)));
        }
        // The migration is stored before the next cancel check, so a rollback started by that
        // check also restores this group's windows.
        state.groups[i].window_migration.emplace(std::move(*migration));
        if (auto c = ensure_not_cancelled(cancel); !c) return fail(rollback_partial_session(session, c.error()));
    }

    // "first-frame"
    for (std::size_t i = 0; i < count; ++i) {
        if (auto c = ensure_not_cancelled(cancel); !c) return fail(rollback_partial_session(session, c.error()));
        const auto& group = plan.groups[i];
        const auto target_id = mirror_target(group.route);
        if (!target_id) continue;
        auto target = resolve_physical_target(*topology, *target_id);
        if (!target) return fail(rollback_partial_session(session, with_group(std::move(target).error(), group.id)));
        auto callback = renderer_callback_for(sink, group.id);
        auto handle = renderer::start_renderer((target->rect), ((*monitors)[i].rect),
                                               std::move(callback), cancel, env.renderer);
        if (!handle) {
            const std::string& text = handle.error();
            MappingError error;
            // During a cancel, any renderer text other than the plain cancelled one means its
            // cleanup went wrong. That text is kept as an incomplete rollback note on the
            // cancelled error.
            if (cancel.load()) {
                error = cancelled_error();
                if (text != renderer::text::kCancelled)
                    note_incomplete_rollback(error, fmt::format("renderer startup cleanup: {}", text));
            } else {
                error = with_group_stage(group.id, stage::first_frame, text);
            }
            return fail(rollback_partial_session(session, std::move(error)));
        }
        state.groups[i].renderer.emplace(std::move(*handle));
        if (auto c = ensure_not_cancelled(cancel); !c) return fail(rollback_partial_session(session, c.error()));
    }

    // Ready events wait until every group has passed all stages, so a start that fails for the
    // last group has not announced the earlier ones.
    for (const auto& g : state.groups) send_group_ready(sink, g);
    return session;
}

}  // namespace orvo::mapping

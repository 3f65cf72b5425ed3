// The stop of a mapping session: every step runs (at most once) whatever
// failed before it, and every failure becomes one entry of the stop error.
#include <fmt/format.h>

#include <cstdlib>
#include <cstdio>

#include "display/display_modes.h"
#include "mapping/session.h"
#include "mapping/session_internal.h"
#include "platform/os_error.h"

namespace orvo::mapping {

namespace wm = window_migration;

namespace {

// The separator goes in only once there is output, so "a" and "b" give "a; b" and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// The caller must have checked that the group has a migration, since it is dereferenced untested.
// At most one entry is added per group, and a failure here does not keep the other groups from
// being reconciled.
void reconcile_group(GroupSession& group, const std::optional<std::vector<display::DisplayInfo>>& final_displays,
                     std::vector<std::string>& entries) {
    wm::WindowMigration& migration = *group.window_migration;
    const std::string resolve_failed = "restored target display could not be resolved by stable ID";
    if (!group.target_id || !final_displays) {
        entries.push_back(fmt::format("group {} windows-reconcile: {}", group.group_id, resolve_failed));
        return;
    }
    auto target = resolve_physical_target(*final_displays, *group.target_id);
    if (!target) {
        entries.push_back(fmt::format("group {} windows-reconcile: {}", group.group_id, resolve_failed));
        return;
    }
    if (auto reconciled = wm::reconcile_window_placements(migration, target->rect); !reconciled)
        entries.push_back(fmt::format("group {} windows-reconcile: {}", group.group_id, reconciled.error()));
}

// Recorded groups alone do not count; only a renderer, migration, device or gate does. A completed
// stop has emptied all of these, so a second call returns success at once.
bool holds_anything(const MappingSession::State& s) {
    for (const auto& g : s.groups)
        if (g.renderer || g.window_migration) return true;
    return s.device.has_value() || s.gate.has_value();
}

}  // namespace

// Undoes the start in this order: renderers, windows, device, topology, a second pass over the
// windows, gate. Each step sets its flag before working, so a step that failed or threw is not
// tried again by a later call. Failures collect in entries and do not end the sequence.
Result<void, MappingError> stop_mapping_session(MappingSession& stopping) {
    auto& session = SessionAccess::state(stopping);
    if (!holds_anything(session)) return {};
    auto& done = session.stopped;
    const SessionEnv& env = session.env;
    platform::Clock& clock = *env.clock;
    std::vector<std::string> entries;

    if (!done.renderers) {
        done.renderers = true;
        // All renderers are signalled before the first one is stopped, so none has to wait for its
        // turn in the next loop to hear of the stop.
        for (auto it = session.groups.rbegin(); it != session.groups.rend(); ++it)
            if (it->renderer) it->renderer->signal_stop();
        for (auto it = session.groups.rbegin(); it != session.groups.rend(); ++it) {
            if (!it->renderer) continue;
            std::optional<renderer::RendererHandle> handle = std::move(it->renderer);
            // Moving out of an optional leaves it engaged, so without this reset holds_anything
            // would still see a renderer.
            it->renderer.reset();
            auto stopped = renderer::stop_renderer(*handle);
            if (!stopped) entries.push_back(fmt::format("group {} renderer-stop: {}", it->group_id, stopped.error()));
        }
    }

    if (!done.windows_restored) {
        done.windows_restored = true;
        // Scanners of all groups are stopped before any placement is restored, so no group's
        // scanner is left running while windows are put back. The migrations themselves are kept
        // for the reconcile step.
        for (auto it = session.groups.rbegin(); it != session.groups.rend(); ++it)
            if (it->window_migration) wm::stop_window_scanner(*it->window_migration);
        for (auto it = session.groups.rbegin(); it != session.groups.rend(); ++it) {
            if (!it->window_migration) continue;
            auto restored = wm::restore_window_placements(*it->window_migration);
            if (!restored)
                entries.push_back(fmt::format("group {} windows-restore: {}", it->group_id, restored.error()));
        }
    }

    if (!done.device_removed) {
        done.device_removed = true;
        if (session.device) {
            session.device->close();
            session.device.reset();
        }
        // The limit counts from after the device is closed. Presence is tested before the
        // deadline, so at least one read takes place and displays found gone on a late poll still
        // count as success.
        const auto deadline = clock.now() + kRemovalLimit;
        for (;;) {
            auto displays = display::read_displays(*env.displays, false);
            if (!displays) {
                entries.push_back(fmt::format("remove: {}", displays.error().message()));
                break;
            }
            bool present = false;
            for (const auto& d : *displays)
                for (const auto id : session.group_ids) present = present || (d.is_virtual && d.connector == id);
            if (!present) break;
            if (clock.now() >= deadline) {
                entries.push_back("remove: virtual sources stayed active after the device handle closed");
                break;
            }
            clock.sleep_for(kRemovalPoll);
        }
    }

    if (!done.topology_restored) {
        done.topology_restored = true;
        clock.sleep_for(kRestorePause);
        auto restored = display::restore_physical_topology(*env.displays, session.physical_displays);
        if (!restored) {
            entries.push_back(fmt::format("topology-restore: {}", restored.error().message()));
        } else {
            clock.sleep_for(kRestorePause);
        }
    }

    if (!done.windows_reconciled) {
        done.windows_reconciled = true;
        // Stays empty when the read fails. Each group with a migration then adds its own entry
        // too, so two such groups and a failed read give three entries.
        std::optional<std::vector<display::DisplayInfo>> final_displays;
        auto read = display::read_displays(*env.displays, true);
        if (read) {
            final_displays = std::move(*read);
        } else {
            entries.push_back(fmt::format("windows-reconcile topology read: {}", read.error().message()));
        }
        for (auto it = session.groups.rbegin(); it != session.groups.rend(); ++it)
            if (it->window_migration) reconcile_group(*it, final_displays, entries);
    }
    // The reconcile step still needs the migrations, so they are dropped only now.
    for (auto& g : session.groups) g.window_migration.reset();

    // The gate is held until the displays and windows have been dealt with, and is released even
    // if those steps failed.
    if (!done.gate_closed) {
        done.gate_closed = true;
        session.gate.reset();
    }

    if (entries.empty()) return {};
    return fail(with_stage(stage::stop, join(entries, "; ")));
}

// The reference points into the session and is valid only while its groups are unchanged. A
// session without groups aborts the process, so callers must pass a started one.
const std::string& first_group_virtual_display_id(const MappingSession& session) {
    if (session.groups().empty()) {
        std::fputs("a running mapping session has at least one group\n", stderr);
        std::abort();
    }
    return session.groups().front().virtual_display_id;
}

MappingSession& MappingSession::operator=(MappingSession&& other) noexcept {
    if (this != &other) {
        // The session held so far is stopped before its state is overwritten. The source is then
        // emptied by hand, because moved-from optionals stay engaged and its destructor would
        // otherwise run a stop of its own.
        release();
        state_ = std::move(other.state_);
        other.state_.device.reset();
        other.state_.gate.reset();
        other.state_.groups.clear();
    }
    return *this;
}

MappingSession::~MappingSession() { release(); }

// Stop errors are discarded here, so a caller who wants them must call stop_mapping_session first.
// Exceptions are caught because one leaving a noexcept function would end the process. The resets
// after the try block run even if the stop threw midway.
void MappingSession::release() noexcept {
    try {
        // Without a clock the state was never filled by a start, and the stop would dereference a
        // null pointer.
        if (state_.env.clock) (void)stop_mapping_session(*this);
    } catch (...) {
        std::fputs("warning: mapping session stop failed while it was released\n", stderr);
    }
    state_.groups.clear();
    state_.device.reset();
    state_.gate.reset();
}

}  // namespace orvo::mapping

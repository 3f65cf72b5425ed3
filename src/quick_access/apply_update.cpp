#include "quick_access/apply_update.h"

#include <algorithm>

#include <fmt/format.h>

#include "quick_access/geometry_editors.h"
#include "quick_access/notices.h"
#include "quick_access/page_model.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access {
namespace {

using Drafts = std::vector<GroupDraft>;

void publish(QuickAccessWindow& window, const UiState& state, const Drafts& drafts) {
    publish_active_group_runtime(window, drafts, read_active(state));
}

// A notice's end says what the groups need then, not what they needed
// when it was shown.
IdleStatusWriter idle_status_of(const UiState& state) {
    return [state](QuickAccessWindow& window) {
        auto metadata = lock_display_metadata(state);
        auto drafts = lock_group_drafts(state);
        write_status_line(window, *metadata, *drafts, read_active(state));
    };
}

GroupDraft* draft_with_id(Drafts& drafts, std::uint32_t id) {
    const auto found = std::find_if(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == id; });
    return found == drafts.end() ? nullptr : &*found;
}

void apply(QuickAccessWindow& window, TrayMenu*, const UiState& state, UiTimers&, UiUpdate::DisplayList update) {
    DisplayChoices& list = update.choices;
    apply_display_overrides(list, *lock_display_overrides(state));
    // While the overrides file cannot be read, any display's size may be
    // overridden there: unknown, not the EDID's, so nothing is sized or
    // refreshed from it.
    if (window.session().overrides.unusable) {
        for (auto& c : list) {
            c.physical_width_mm.reset();
            c.physical_height_mm.reset();
        }
    }
    const auto shown_target = target_choice_id(window, window.target_choice_index());
    const auto shown_reference = chosen_reference_source(window);
    ChoiceRows rows = choice_rows(list);
    const auto& ids = rows.ids;
    const auto found = shown_target ? std::find(ids.begin(), ids.end(), *shown_target) : ids.end();
    const std::int32_t index = found != ids.end() ? static_cast<std::int32_t>(found - ids.begin()) : list.empty() ? -1 : 0;
    window.set_target_choice_details(std::move(rows.details));
    window.set_target_choice_labels(std::move(rows.labels));
    window.set_target_choice_ids(std::move(rows.ids));
    window.set_target_choice_index(index);
    rebuild_reference_choices(window, list, shown_reference);
    refresh_reference_state(window, list);
    // Only the start's notice about an unusable file and a refused start's
    // (which ends once its cause is mended), while still the text shown,
    // outlive a display list; every other is cleared.
    const SessionState& session = window.session();
    const std::uint64_t writes = session.notice_writes;
    if ((session.load_notice == 0 || writes != session.load_notice) &&
        (session.plan_notice == 0 || writes != session.plan_notice))
        write_notice(window, "");
    // In the order every user takes them: the metadata, then the drafts.
    auto metadata = lock_display_metadata(state);
    auto drafts = lock_group_drafts(state);
    const std::size_t active = read_active(state);
    // A display list changes no draft: what a sizing can run on now
    // follows from the list wherever it is shown or started.
    for (auto& d : *drafts) d.diagonal_label = group_diagonal_label(d, list);
    TypedSubPage typed(window);
    rebuild_group_page(window, list, *drafts, active);
    if (window.session().page == OpenPage::target_screen) fill_target_screen_page(window, list);
    typed.restore_and_preview(list);
    // A target page whose display went goes back; the line says what the
    // group needs now.
    // Back on the main page, the group the file selected meanwhile is shown.
    if (close_sub_page_without_subject(window, list, *drafts, false))
        show_selection_behind_page(window, list, *drafts, state);
    write_status_line(window, list, *drafts, read_active(state));
    *metadata = std::move(list);
}

void apply(QuickAccessWindow& window, TrayMenu*, const UiState& state, UiTimers&, UiUpdate::GroupReady update) {
    auto drafts = lock_group_drafts(state);
    if (GroupDraft* d = draft_with_id(*drafts, update.event.group_id)) {
        d->output_ready = true;
        d->stream_host_id = update.event.stream_host_id;
        d->stream_host_state = d->stream_host_id && is_braced_guid(*d->stream_host_id) ? StreamHostState::waiting
                                                                                         : StreamHostState::failed;
    }
    publish(window, state, *drafts);
}

void apply(QuickAccessWindow& window, TrayMenu*, const UiState& state, UiTimers&, UiUpdate::GroupFps update) {
    auto drafts = lock_group_drafts(state);
    if (GroupDraft* d = draft_with_id(*drafts, update.group_id)) d->fps = std::min<std::uint32_t>(update.fps, 999);
    publish(window, state, *drafts);
}

void apply(QuickAccessWindow& window, TrayMenu*, const UiState& state, UiTimers& timers,
           UiUpdate::StreamHostStatus update) {
    {
        auto drafts = lock_group_drafts(state);
        const auto found = std::find_if(drafts->begin(), drafts->end(), [&](const auto& d) {
            return d.id == update.group_id && d.stream_host_id == update.stream_host_id;
        });
        if (found != drafts->end()) {
            found->stream_host_port = update.port.value_or(update.requested_port);
            found->has_error = update.error.has_value();
            found->stream_host_state = update.error ? StreamHostState::failed : StreamHostState::ready;
        }
        publish(window, state, *drafts);
    }
    if (update.error) {
        const std::string text = fmt::format("Output {} Sunshine: {}", update.group_id + 1ull, *update.error);
        show_notice(window, state.notice_generation, timers, text);
        write_last_error(window, text);
    }
}

void apply(QuickAccessWindow& window, TrayMenu* tray, const UiState& state, UiTimers& timers,
           UiUpdate::Status update) {
    const std::uint64_t shown = state.notice_generation->fetch_add(1) + 1;
    if (tray) tray->set_tray_status_text(update.title);
    window.session().run_title = update.title;
    window.session().run_detail = update.detail;
    set_mapping_state(window, update.active, update.busy);
    // A stop with nothing to report leaves the line to what the groups need
    // now; a failure's notice keeps its own detail while it stands.
    if (update.notice.empty()) {
        write_notice(window, "");
    } else {
        show_notice_detail(window, update.notice, update.detail);
    }
    if (!update.active && !update.busy) {
        auto drafts = lock_group_drafts(state);
        for (auto& d : *drafts) d.clear_runtime();
        // The page must not keep showing a stopped stream host's endpoint.
        publish(window, state, *drafts);
    }
    idle_status_of(state)(window);
    auto drafts = lock_group_drafts(state);
    if (!update.notice.empty()) {
        for (auto& d : *drafts) d.has_error = true;
        write_last_error(window, update.notice);
        window.set_active_group_error(true);
        window.set_active_group_fps_known(false);
        start_notice_expiry(window, state.notice_generation, timers, shown, idle_status_of(state));
        return;
    }
    if (!update.active) {
        for (auto& d : *drafts) d.has_error = false;
    }
    publish(window, state, *drafts);
}

void apply(QuickAccessWindow& window, TrayMenu* tray, const UiState& state, UiTimers& timers,
           UiUpdate::DiscoveryFailed update) {
    if (!window.session().mapping_active && !window.session().mapping_busy) {
        // A failed read says nothing about the displays: the ones known
        // stay (none before a first success, so a saved stream-only group
        // can still start). Nothing is committed: a failed read is no edit.
        {
            auto metadata = lock_display_metadata(state);
            auto drafts = lock_group_drafts(state);
            const std::size_t active = read_active(state);
            TypedSubPage typed(window);
            rebuild_group_page(window, *metadata, *drafts, active);
            if (window.session().page == OpenPage::target_screen) fill_target_screen_page(window, *metadata);
            typed.restore_and_preview(*metadata);
        }
        apply(window, tray, state, timers,
              UiUpdate::Status{std::string(status_text::kStopped), std::string(status_text::kDiscoveryFailed),
                                               std::move(update.error), false, false});
        return;
    }
    const std::uint64_t shown = state.notice_generation->fetch_add(1) + 1;
    write_notice(window, update.error);
    write_last_error(window, update.error);
    start_notice_expiry(window, state.notice_generation, timers, shown, idle_status_of(state));
}

}  // namespace

bool is_braced_guid(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const char c = text[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

void apply_ui_update(QuickAccessWindow& window, TrayMenu* tray, const UiState& state, UiTimers& timers,
                     UiUpdate update) {
    std::visit([&](auto&& variant) { apply(window, tray, state, timers, std::move(variant)); },
               std::move(update.value));
}

}  // namespace orvo::quick_access

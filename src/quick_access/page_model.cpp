#include "quick_access/page_model.h"

#include "common/text.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "config/sizing.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/mapping_plan.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access {
namespace {

// std::round takes halves away from zero, while the format alone would take an exact half to the
// even number: 24.5 gives 25″ here and would give 24″ without it.
std::string whole_inches_label(double inches) { return fmt::format("{:.0f}″", std::round(inches)); }

// Width and height in millimetres go through the hypotenuse first: 597 × 336 mm has a diagonal of
// about 685 mm, which is about 26.97 inches. Whatever is not a DimensionsMm is read as a
// DiagonalMm, and std::get throws if it is neither, so a new kind of measurement needs its own
// branch here.
double diagonal_inches_of(const config::PhysicalMeasurement& physical) {
    if (const auto* d = std::get_if<config::DimensionsMm>(&physical)) return std::hypot(d->width, d->height) / 25.4;
    return std::get<config::DiagonalMm>(physical).diagonal / 25.4;
}

}  // namespace

// The fallback when a group has no usable sizing. It leaves the reference error alone, so
// publish_sizing_texts can set the reason for a failed calculation next to these texts.
void publish_default_virtual_texts(QuickAccessWindow& window) {
    window.set_planned_geometry_ready(false);
    window.set_has_saved_geometry(false);
    window.set_virtual_resolution_text("3840 × 2160");
    window.set_virtual_refresh_text("Driver · 240 Hz");
    window.set_reference_status_title("Enter display measurements");
    window.set_reference_status_detail("Enter pixels, diagonal inches, and aspect ratio");
}

// The three lists are parallel: the same index means the same display in each. Callers append
// their own rows at the end, which leaves the indexes of the displays as they are.
ChoiceRows choice_rows(const DisplayChoices& choices) {
    ChoiceRows rows;
    for (const auto& c : choices) {
        rows.details.push_back(controls_as_spaces(c.name));
        rows.labels.push_back(choice_label(c));
        rows.ids.push_back(c.id);
    }
    return rows;
}

namespace {

// The sizing strategy goes back to its first entry along with the measurements.
// publish_manual_inputs therefore sets the draft's strategy after this call; the other way round
// the draft's strategy would be lost.
void clear_manual_reference_inputs(QuickAccessWindow& window) {
    window.set_reference_width_text("");
    window.set_reference_height_text("");
    window.set_reference_diagonal_text("");
    window.set_reference_ratio_index(0);
    window.set_reference_orientation_index(0);
    window.set_sizing_strategy_index(0);
    window.set_reference_width_suggestion("");
    window.set_reference_width_suggestion_tail("");
    window.set_reference_height_suggestion("");
    window.set_reference_height_suggestion_tail("");
}

// A negative index, or one at or past the end, gives no value instead of an out-of-range read. The
// result is a copy, so it stays valid when the window's rows are replaced.
template <class T>
std::optional<T> row(const std::vector<T>& rows, std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return std::nullopt;
    return rows[static_cast<std::size_t>(index)];
}

}  // namespace

// The last target row carries kStreamOnlyChoiceId, so the result is not always the id of a
// display. mark_page_baseline compares it with that constant for a stream-only group.
std::optional<std::string> target_choice_id(const QuickAccessWindow& window, std::int64_t index) {
    return row(window.target_choice_ids(), index);
}

// The Manual row has a label but no id, so it is known by its position. With two displays there
// are two ids and three labels: rows 0 and 1 are displays and row 2 is Manual. The label count is
// checked too because index 0 on lists not yet filled also equals the id count, and that must give
// no source.
std::optional<config::ReferenceSource> chosen_reference_source(const QuickAccessWindow& window) {
    const std::int64_t i = window.reference_choice_index();
    const std::size_t n = window.reference_choice_ids().size();
    if (i >= 0 && static_cast<std::size_t>(i) == n && window.reference_choice_labels().size() == n + 1)
        return config::ReferenceSource::manual();
    if (auto id = row(window.reference_choice_ids(), i)) return config::ReferenceSource::display(std::move(*id));
    return std::nullopt;
}

// Collects the displays that a group at this index may not be offered. The group's own target is
// left out so that it stays selectable, and a stream-only group takes up no display even if its
// draft still has a target id.
std::vector<std::string> other_group_targets(const std::vector<GroupDraft>& drafts, std::size_t index) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        if (i != index && !drafts[i].stream_only && drafts[i].target_id) ids.push_back(*drafts[i].target_id);
    }
    return ids;
}

// A stream-only group is labelled from its typed diagonal, with "--" while that text does not
// parse. Another group takes the size its display reports, with "—" when it has no target, the
// target is not listed, or no physical size is known.
std::string group_diagonal_label(const GroupDraft& draft, const DisplayChoices& choices) {
    if (draft.stream_only) {
        auto inches = parse_diagonal_inches(draft.stream_diagonal_text);
        return inches ? whole_inches_label(*inches) : "--";
    }
    if (draft.target_id) {
        const DisplayChoice* c = find_choice(choices, *draft.target_id);
        // This check comes before the widths and heights are dereferenced below, since both are
        // optional.
        if (c && c->has_physical_size())
            return whole_inches_label(std::hypot(*c->physical_width_mm, *c->physical_height_mm) / 25.4);
    }
    return "—";
}

void rebuild_reference_choices(QuickAccessWindow& window, const DisplayChoices& choices,
                               const std::optional<config::ReferenceSource>& keep) {
    const auto target = target_choice_id(window, window.target_choice_index());
    const DisplayChoices candidates = reference_candidates(choices, target);
    std::int32_t selected = 0;
    bool stand_in = false;
    if (keep && keep->is_manual()) {
        // One past the last display is where the Manual row lands when it is appended below: with
        // three candidates it is row 3.
        selected = static_cast<std::int32_t>(candidates.size());
    } else if (keep) {
        const auto& id = keep->as_display()->display_id;
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const auto& c) { return equals_ignore_ascii_case(c.id, id); });
        if (found != candidates.end()) {
            selected = static_cast<std::int32_t>(found - candidates.begin());
        } else {
            stand_in = true;
        }
    }
    ChoiceRows rows = choice_rows(candidates);
    // Manual gets a detail and a label but no id. chosen_reference_source recognises it by exactly
    // that difference, so adding an id here would turn it into a display.
    rows.details.push_back("Manual");
    rows.labels.push_back("Manual · Enter display geometry");
    window.set_reference_choice_details(std::move(rows.details));
    window.set_reference_choice_labels(std::move(rows.labels));
    window.set_reference_choice_ids(std::move(rows.ids));
    window.set_reference_choice_index(selected);
    window.page_marks().reference_stand_in = stand_in;
}

// Shows at most three neighbouring groups, with the active one in the middle where possible. With
// five groups, active 2 starts at 1 and shows 1, 2, 3; active 4 would start at 3 but is held to 2,
// so that the strip stays full; active 0 starts at 0.
void rebuild_group_strip(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts, std::size_t active) {
    const std::size_t n = drafts.size();
    const std::size_t first = n <= 3 ? 0 : std::min(n - 3, active == 0 ? 0 : active - 1);
    prop::StringList titles, details;
    prop::IntList values, ids;
    for (std::size_t i = first; i < n && i < first + 3; ++i) {
        // The title is the group's id plus one, not its position, so it stays the same when an
        // earlier group is removed. The 1ull widens the sum, so the largest 32-bit id gives
        // 4294967296 and does not wrap to 0.
        titles.push_back(decimal_text(drafts[i].id + 1ull));
        details.push_back(drafts[i].diagonal_label);
        values.push_back(static_cast<std::int32_t>(i));
        ids.push_back(static_cast<std::int32_t>(drafts[i].id));
    }
    window.set_group_strip_titles(std::move(titles));
    window.set_group_strip_details(std::move(details));
    window.set_group_strip_values(std::move(values));
    window.set_group_strip_ids(std::move(ids));
    // The marks take the ids of the whole list of drafts, not just the three groups on the strip.
    window.page_marks().strip_ids.clear();
    for (const auto& d : drafts) window.page_marks().strip_ids.push_back(d.id);
    window.set_active_group_index(static_cast<std::int32_t>(active));
    window.set_group_count(static_cast<std::int32_t>(n));
}

// An index past the end leaves the window as it was. The stream-only flag is read from the window,
// so rebuild_group_page sets that flag before it calls this.
void publish_active_group_runtime(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts,
                                  std::size_t active) {
    if (active >= drafts.size()) return;
    const GroupDraft& d = drafts[active];
    window.set_active_group_fps(static_cast<std::int32_t>(d.fps.value_or(0)));
    // An unknown frame rate is written as 0, so this flag is what tells it from a measured 0.
    window.set_active_group_fps_known(d.fps.has_value());
    window.set_active_group_error(d.has_error);
    window.set_frame_rate_not_applicable(!d.has_error && window.active_group_stream_only());
    window.set_stream_host_state(static_cast<std::int32_t>(d.stream_host_state));
    if (d.stream_host_port) {
        window.set_lan_endpoint_port(*d.stream_host_port);
        // Three things must hold together besides a known port: the host reports ready, the output
        // is ready, and the draft is stream-only. Without a port the host counts as not ready
        // whatever its state says.
        window.set_stream_host_ready(d.stream_host_state == StreamHostState::ready && d.output_ready &&
                                     d.stream_only);
    } else {
        window.set_lan_endpoint_port(0);
        window.set_stream_host_ready(false);
    }
}

void mark_reference_baseline(QuickAccessWindow& window, const GroupDraft& draft) {
    PageMarks& marks = window.page_marks();
    PageBaseline& b = marks.baseline;
    b.reference = chosen_reference_source(window);
    b.reference_held = !marks.reference_stand_in && b.reference && same_reference(b.reference, draft.reference_source);
}

// Copies the inputs as the window has them now, so it has to follow the setters. The geometry says
// what those inputs stand for. An empty one means they stand for nothing, and refresh_group_card
// then allows a new sizing's reference to fill them.
void mark_manual_inputs(QuickAccessWindow& window, std::optional<config::DisplayGeometry> geometry) {
    PageBaseline& b = window.page_marks().baseline;
    b.reference_width_text = window.reference_width_text();
    b.reference_height_text = window.reference_height_text();
    b.reference_diagonal_text = window.reference_diagonal_text();
    b.reference_ratio_index = window.reference_ratio_index();
    b.reference_orientation_index = window.reference_orientation_index();
    b.manual_geometry = std::move(geometry);
    window.page_marks().reference_ratio_picked = false;
}

// Records what the page showed when it was filled, next to the draft it was filled from. Call it
// once the rows and inputs are in the window; taken earlier, it would hold the previous values.
void mark_page_baseline(QuickAccessWindow& window, const GroupDraft& draft) {
    PageMarks& marks = window.page_marks();
    PageBaseline& b = marks.baseline;
    b.target_id = target_choice_id(window, window.target_choice_index());
    // Held means that the row shown is the draft's own choice. A group without a target that is
    // merely offered the first display gets a target id here but is not held.
    b.target_held = !marks.target_stand_in && b.target_id &&
                    (draft.stream_only ? *b.target_id == kStreamOnlyChoiceId : same_display_id(draft.target_id, b.target_id));
    mark_reference_baseline(window, draft);
    b.stream_width_text = window.stream_width_text();
    b.stream_height_text = window.stream_height_text();
    b.stream_diagonal_text = window.stream_diagonal_text();
    b.stream_refresh_text = window.stream_refresh_text();
    b.stream_ratio_index = window.stream_ratio_index();
    b.stream_orientation_index = window.stream_orientation_index();
    b.sizing_strategy_index = window.sizing_strategy_index();
    b.sizing = draft.sizing;
    b.stream_aspect_ratio = draft.stream_aspect_ratio;
    b.stream_only = draft.stream_only;
    b.mirror_refresh_millihz = draft.mirror_refresh_millihz;
    // A copy of its own, so changes made to the drafts afterwards do not reach what the page was
    // filled from.
    marks.filled_draft = std::make_shared<const GroupDraft>(draft);
    marks.stream_ratio_picked = false;
}

void refresh_group_card(QuickAccessWindow& window, const DisplayChoices& choices, const GroupDraft& draft) {
    // Manual inputs that stand for no geometry show a new sizing's
    // reference, as after a restart: a later pick of Manual starts from it.
    if (!window.page_marks().baseline.manual_geometry) publish_manual_inputs(window, draft, false);
    publish_sizing_texts(window, choices, draft);
    // Both must agree: the draft says what the group is, the window what the page currently shows.
    // The stream screen is not evaluated while they differ.
    if (draft.stream_only && window.active_group_stream_only())
        evaluate_stream_screen(window, choices, CommitMode::keep_saved_choices);
}

// Clearing goes back to the configuration's own problem text, not to a blank, so a problem there
// is not hidden when a passing reference error goes away.
void clear_reference_error(QuickAccessWindow& window) {
    window.set_reference_error(window.session().config.problem);
}

// Works from the draft and not from the inputs on the page. There are three ways out: no sizing to
// plan gives the default texts, a successful calculation gives its result, and a failed one gives
// the default texts with its error message.
void publish_sizing_texts(QuickAccessWindow& window, const DisplayChoices& choices, const GroupDraft& draft) {
    const auto planned = planned_sizing(draft, choices, !window.session().overrides.unusable);
    if (!planned) return publish_default_virtual_texts(window);
    auto result = config::calculate_virtual_mode(*planned);
    if (result) return apply_sizing_result(window, *result, true);
    publish_default_virtual_texts(window);
    window.set_reference_error(result.error().message());
}

// Without a geometry and without reset, the measurements and their baseline stay untouched, so
// what the user typed survives. With reset they are emptied and marked as standing for no
// geometry, as needed when the page changes to another group.
void publish_manual_inputs(QuickAccessWindow& window, const GroupDraft& d, bool reset) {
    // The user's measurements; a group that never held Manual starts from
    // its sizing's reference, as after a restart.
    const config::DisplayGeometry* manual = d.manual_reference           ? &*d.manual_reference
                                            : !d.manual_held && d.sizing ? &d.sizing->reference
                                                                         : nullptr;
    if (manual) {
        const config::DisplayGeometry& r = *manual;
        window.set_reference_width_text(decimal_text(r.native_pixels.width));
        window.set_reference_height_text(decimal_text(r.native_pixels.height));
        window.set_reference_diagonal_text(fmt::format("{:.1f}", diagonal_inches_of(r.physical)));
        // The stated aspect ratio wins over the one from the pixels, and a zero height in either
        // is passed over to avoid dividing by it. The casts keep the fraction: 2560 × 1440 gives
        // about 1.78, where whole-number division would give 1.
        const double quotient =
            r.aspect_ratio && r.aspect_ratio->height != 0
                ? static_cast<double>(r.aspect_ratio->width) / r.aspect_ratio->height
            : r.native_pixels.height != 0
                ? static_cast<double>(r.native_pixels.width) / r.native_pixels.height
                : 0.0;
        window.set_reference_ratio_index(nearest_ratio_index(quotient));
        window.set_reference_orientation_index(orientation_index_of(r.rotation));
    } else if (reset) {
        clear_manual_reference_inputs(window);
    }
    // The draft's own strategy goes before that of its sizing. With neither, the index stays as it
    // is, which is the first entry if the inputs were just cleared.
    if (const auto strategy = d.strategy ? d.strategy
                              : d.sizing ? std::optional(d.sizing->strategy)
                                         : std::nullopt)
        window.set_sizing_strategy_index(strategy_index_of(*strategy));
    // Runs after the setters because it reads the texts back from the window. The geometry is
    // stored unrounded beside them: a diagonal of 26.97 inches is shown as 27.0, and the baseline
    // keeps both.
    if (manual)
        mark_manual_inputs(window, *manual);
    else if (reset)
        mark_manual_inputs(window, std::nullopt);
}

// Fills the inputs but records a baseline for the manual ones at most. Both callers follow it with
// mark_page_baseline, without which the stream inputs would be compared with the previous page's.
void publish_draft_inputs(QuickAccessWindow& window, const DisplayChoices& choices, const GroupDraft& d,
                          bool reset_manual_inputs) {
    window.set_stream_width_text(d.stream_width_text);
    window.set_stream_height_text(d.stream_height_text);
    window.set_stream_diagonal_text(d.stream_diagonal_text);
    window.set_stream_refresh_text(d.stream_refresh_text);
    window.set_stream_ratio_index(static_cast<std::int32_t>(d.stream_ratio_index));
    window.set_stream_orientation_index(static_cast<std::int32_t>(d.stream_orientation_index));
    publish_manual_inputs(window, d, reset_manual_inputs);
    publish_sizing_texts(window, choices, d);
}

// The steps build on each other: target rows, then the inputs, then the reference rows that depend
// on the target, then the baseline of the finished page, and the status line once the rest is in
// place. An index past the end changes nothing.
void rebuild_group_page(QuickAccessWindow& window, const DisplayChoices& choices,
                        const std::vector<GroupDraft>& drafts, std::size_t index) {
    if (index >= drafts.size()) return;
    const GroupDraft& d = drafts[index];
    const DisplayChoices free = free_target_displays(choices, other_group_targets(drafts, index));
    ChoiceRows rows = choice_rows(free);
    rows.details.push_back("Stream only");
    rows.labels.push_back("Stream only · Create a virtual display");
    rows.ids.push_back(std::string(kStreamOnlyChoiceId));
    // Refers to the list inside rows, which is moved into the window further down. It must not be
    // read after that move, so the selected id is examined before it.
    const prop::StringList& ids = rows.ids;
    const std::string wanted = d.stream_only ? std::string(kStreamOnlyChoiceId) : d.target_id.value_or("");
    const auto found = std::find_if(ids.begin(), ids.end(),
                                    [&](const std::string& id) { return equals_ignore_ascii_case(id, wanted); });
    // Row 0 exists even with no display free, because the stream-only row was appended above. With
    // two free displays the stream-only row is index 2.
    std::int32_t selected = found == ids.end() ? 0 : static_cast<std::int32_t>(found - ids.begin());
    // A group without a target is offered the first display that is not
    // its own reference: a group is never its own reference.
    const auto* reference = d.reference_source ? d.reference_source->as_display() : nullptr;
    if (wanted.empty() && reference) {
        const auto other = std::find_if(ids.begin(), ids.end(), [&](const std::string& id) {
            return !equals_ignore_ascii_case(id, reference->display_id);
        });
        if (other != ids.end() && *other != kStreamOnlyChoiceId) selected = static_cast<std::int32_t>(other - ids.begin());
    }
    const bool stream_only_shown = ids[static_cast<std::size_t>(selected)] == kStreamOnlyChoiceId;
    // A saved target that is not offered is stood in for, not replaced.
    const bool stand_in = found == ids.end() && !wanted.empty();
    window.set_target_choice_details(std::move(rows.details));
    window.set_target_choice_labels(std::move(rows.labels));
    window.set_target_choice_ids(std::move(rows.ids));
    window.set_target_choice_index(selected);
    // A row that stands in for the group's display opens no page and
    // changes nothing the card shows.
    window.set_active_group_stream_only(stream_only_shown && !stand_in);
    window.page_marks().target_stand_in = stand_in;

    // Another group's measurements must not become this group's sizing.
    publish_draft_inputs(window, choices, d, window.page_marks().filled_draft_id != d.id);
    // Comes after the target index is set, since the candidates are worked out against the target
    // now selected in the window.
    rebuild_reference_choices(window, choices, d.reference_source);
    refresh_stream_suggestions(window);
    rebuild_group_strip(window, drafts, index);
    publish_active_group_runtime(window, drafts, index);
    // Updated only after the inputs are published, because the comparison there needs the id of
    // the group shown before. It must be in place before the status line, since start_refusal
    // applies the page's inputs only to the group with this id.
    window.page_marks().filled_draft_id = d.id;
    mark_page_baseline(window, d);
    refresh_reference_state(window, choices);
    // The card shows the draft's own sizing, not one made from stand-ins.
    if (d.stream_only) evaluate_stream_screen(window, choices, CommitMode::keep_saved_choices);
    // A page shown anew has no preview of its own yet.
    window.session().planned_preview.clear();
    write_status_line(window, choices, drafts, index);
}

// Tries a start without performing it and returns the first reason against it, or nothing if it
// would go ahead. The page's inputs are applied to a copy of the drafts, which is then planned,
// checked group by group, and built into a mapping plan as a whole.
std::optional<GroupRefusal> start_refusal(const QuickAccessWindow& window, const DisplayChoices& choices,
                                          const std::vector<GroupDraft>& drafts, std::size_t active) {
    const bool sizes_known = !window.session().overrides.unusable;
    std::vector<GroupDraft> shown = drafts;
    // The shown group as a start commits it: a first row shown taken where
    // it holds no choice, a row that stands in for its display refused.
    if (active < shown.size() && window.page_marks().filled_draft_id == shown[active].id) {
        EditOutcome out =
            apply_user_edit(shown[active], read_user_edit(window, PageEdit::none, CommitMode::as_shown), choices,
                            sizes_known);
        if (out.refusal) {
            // The kind is found by comparing the wording, so the refusal for a missing target must
            // match target_not_connected_text letter for letter. If one text changes alone, the
            // case silently turns into not_plannable.
            const bool gone = *out.refusal == target_not_connected_text(shown[active].id);
            return GroupRefusal{active, gone ? GroupRefusal::Kind::target_gone : GroupRefusal::Kind::not_plannable,
                                *out.refusal, shown[active].stream_only};
        }
        shown[active] = std::move(out.draft);
    }
    const auto planned = planned_drafts(shown, choices, sizes_known);
    auto refused = refused_groups(shown, planned, choices);
    if (!refused.empty()) {
        // The shown group's own refusal first, as the line says it.
        auto first = std::find_if(refused.begin(), refused.end(), [&](const auto& r) { return r.index == active; });
        if (first == refused.end()) first = refused.begin();
        // Taken from the copy, because the edit applied above may have switched the group to or
        // from stream-only.
        first->stream_only = shown[first->index].stream_only;
        return std::move(*first);
    }
    auto built = build_mapping_plan(planned);
    // The plan as a whole failed and no single group is to blame. An index equal to the number of
    // groups says so: with three groups it is 3, and groups_need tests for it before using the
    // index.
    if (!built) return GroupRefusal{shown.size(), GroupRefusal::Kind::not_plannable, std::move(built).error()};
    return std::nullopt;
}

namespace {

// What the groups need before a start, in the order the line says it: the
// shown group's own need, then another group that a start refuses. Decided
// by the start's own check, so that the line never says less than it.
std::optional<std::string> groups_need(const QuickAccessWindow& window, const DisplayChoices& choices,
                                       const std::vector<GroupDraft>& drafts, std::size_t active) {
    if (active < drafts.size()) {
        const GroupDraft& d = drafts[active];
        // Nothing starts on a row that stands in for the group's display.
        if (window.page_marks().target_stand_in && !d.stream_only && d.target_id)
            return std::string(status_text::kTargetGone);
        if (!window.active_group_stream_only()) {
            // A display whose reported size the sizing refuses cannot be
            // sized until the user gives its size on the target page.
            const DisplayChoice* target = shown_target_display(window, choices);
            if (target && target->has_physical_size() && !config::physical_size_mm(choice_geometry(*target)))
                return std::string(status_text::kTargetSizeUnusable);
        } else if (d.stream_only && stream_screen_waits_for_reference(window, choices)) {
            return std::string(status_text::kReferenceSizeNeeded);
        }
    }
    if (drafts.empty()) return std::nullopt;
    const auto refusal = start_refusal(window, choices, drafts, active);
    if (!refusal) return std::nullopt;
    // Must come before the index is used on drafts below, as a refusal of the whole plan has an
    // index past the end.
    if (refusal->index >= drafts.size()) return std::string(status_text::kPlanNeedsAttention);
    if (refusal->index != active) return other_group_need(*refusal, drafts[refusal->index].id);
    switch (refusal->kind) {
        case GroupRefusal::Kind::target_gone: return std::string(status_text::kTargetGone);
        case GroupRefusal::Kind::target_needed: return std::string(status_text::kChooseTarget);
        case GroupRefusal::Kind::reference_size_needed: return std::string(status_text::kReferenceSizeNeeded);
        case GroupRefusal::Kind::not_plannable: break;
    }
    // Under a refused start's notice its own words; idle, what the screen needs.
    const bool plan_notice = window.session().plan_notice != 0;
    return std::string(refusal->stream_only && !plan_notice ? status_text::kConfigureStreamOnly
                                                            : status_text::kPlanNeedsAttention);
}

}  // namespace

// The case not_plannable leaves the switch for the general text. A new kind without a case would
// end up there too.
std::string other_group_need(const GroupRefusal& refusal, std::uint32_t group_id) {
    switch (refusal.kind) {
        case GroupRefusal::Kind::target_gone: return status_text::other_target_gone(group_id);
        case GroupRefusal::Kind::target_needed: return status_text::other_target_needed(group_id);
        case GroupRefusal::Kind::reference_size_needed: return status_text::other_reference_size_needed(group_id);
        case GroupRefusal::Kind::not_plannable: break;
    }
    return status_text::other_needs_attention(group_id);
}

// A group that has no target yet is not gone; only a chosen display missing from the list counts.
bool mirror_target_gone(const GroupDraft& draft, const DisplayChoices& choices) {
    return !draft.stream_only && draft.target_id && !find_choice(choices, *draft.target_id);
}

// Takes a copy of what the sub-page is about, which close_sub_page_without_subject later compares
// with the current drafts. The session's page must already be the one opened, since it decides
// whether the reference belongs to the subject. A stream-only group stores no target, and none is
// compared for it.
void bind_sub_page(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts, std::size_t active,
                   std::optional<std::string> display_id) {
    SessionState& session = window.session();
    if (active >= drafts.size()) {
        session.sub_page.reset();
        return;
    }
    const GroupDraft& d = drafts[active];
    session.sub_page = SubPageSubject{d.id,
                                      d.stream_only,
                                      d.stream_only ? std::nullopt : d.target_id,
                                      std::move(display_id),
                                      session.page == OpenPage::manual_reference,
                                      d.reference_source};
}

bool sub_page_open(const QuickAccessWindow& window) { return window.session().page != OpenPage::main; }

namespace {

}  // namespace

// Sessions and marks remember groups by id because positions shift when a group is removed; this
// turns an id back into a position.
std::optional<std::size_t> index_of_id(const std::vector<GroupDraft>& drafts, std::uint32_t id) {
    const auto found = std::find_if(drafts.begin(), drafts.end(), [&](const GroupDraft& d) { return d.id == id; });
    if (found == drafts.end()) return std::nullopt;
    return static_cast<std::size_t>(found - drafts.begin());
}

// Keeps the open page on its group when the file selects another one. If the page belongs to the
// group at index 2 and the file selects index 0, the result is 2 and the id of the group at 0 is
// remembered for when the page closes.
std::size_t keep_sub_page_group(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts,
                                std::size_t file_active) {
    SessionState& session = window.session();
    if (!sub_page_open(window) || !session.sub_page) return file_active;
    const auto own = index_of_id(drafts, session.sub_page->group_id);
    // Gone: the page goes back, onto the file's selection.
    if (!own) return file_active;
    if (file_active < drafts.size() && *own != file_active) {
        session.selected_behind_page = drafts[file_active].id;
    } else {
        session.selected_behind_page.reset();
    }
    return *own;
}

// The counterpart of keep_sub_page_group: while a selection waits behind the page, that one is the
// file's and not the active group. If the remembered group no longer exists, the active index is
// used.
std::size_t selected_in_file(const QuickAccessWindow& window, const std::vector<GroupDraft>& drafts,
                             std::size_t active) {
    const auto& behind = window.session().selected_behind_page;
    if (!behind) return active;
    return index_of_id(drafts, *behind).value_or(active);
}

// Moves to the remembered selection once no sub-page is open, and returns true only if the page
// was rebuilt for another group.
bool show_selection_behind_page(QuickAccessWindow& window, const DisplayChoices& choices,
                                const std::vector<GroupDraft>& drafts, const UiState& state) {
    SessionState& session = window.session();
    if (sub_page_open(window) || !session.selected_behind_page) return false;
    const auto at = index_of_id(drafts, *session.selected_behind_page);
    // Dropped before the checks below, so a selection is tried once even if its group is gone or
    // already active. The position had to be looked up first, as this discards the id.
    session.selected_behind_page.reset();
    if (!at || *at == read_active(state)) return false;
    write_active(state, *at);
    rebuild_group_page(window, choices, drafts, *at);
    return true;
}

// Returns true if it closed the page. The page stays while its group still exists with the same
// kind and target, on the manual page the same reference, and while the display it is about, if
// there is one, is still listed.
bool close_sub_page_without_subject(QuickAccessWindow& window, const DisplayChoices& choices,
                                    const std::vector<GroupDraft>& drafts, bool by_another_program) {
    const PageMarks& marks = window.page_marks();
    SessionState& session = window.session();
    // With the main page open, a leftover subject is stale and must not cause a close.
    if (!sub_page_open(window)) session.sub_page.reset();
    if (!session.sub_page) return false;
    const SubPageSubject& s = *session.sub_page;
    const auto found =
        std::find_if(drafts.begin(), drafts.end(), [&](const GroupDraft& d) { return d.id == s.group_id; });
    std::string why;
    if (found == drafts.end()) {
        why = status_text::removed_by_another_program(s.group_id);
    } else if (found->stream_only != s.stream_only ||
               (!s.stream_only && !same_display_id(found->target_id, s.target_id)) ||
               (s.manual && !same_reference(found->reference_source, s.reference))) {
        why = status_text::changed_by_another_program(s.group_id);
    } else if (session.page == OpenPage::streaming_screen && !window.active_group_stream_only()) {
        // Opened on the "Stream only" row a group without a target showed:
        // a display listed since is shown instead.
    } else if (!s.display_id || find_choice(choices, *s.display_id)) {
        return false;
    }
    // What was typed there was for that subject: it goes with the page.
    show_page(window, OpenPage::main);
    session.sub_page.reset();
    const auto shown = std::find_if(drafts.begin(), drafts.end(),
                                    [&](const GroupDraft& d) { return d.id == marks.filled_draft_id; });
    if (shown != drafts.end()) {
        // Reset is on, so manual measurements typed on the closed page are replaced or emptied
        // even though the group is the same. The baseline follows at once to match the restored
        // inputs.
        publish_draft_inputs(window, choices, *shown, true);
        mark_page_baseline(window, *shown);
    }
    // The reason is empty when a display disappeared or the stream-only row gave way to a display.
    // Assigning it even then removes an older word that no longer fits.
    if (by_another_program) session.newest_word = std::move(why);
    return true;
}

// The count is copied after the notice is written, which ties the detail to that notice.
// write_status_line shows the detail only while the two counts are equal, so it drops out once the
// count moves on.
void show_notice_detail(QuickAccessWindow& window, std::string text, std::string detail) {
    write_notice(window, std::move(text));
    window.session().notice_detail = std::move(detail);
    window.session().notice_detail_write = window.session().notice_writes;
}

// While a mapping runs or is busy, its own texts take the line. Otherwise the detail is the first
// available of these: the newest word, the detail of a current notice, a need, the planned
// preview, the idle text. The notice states are settled first because the later choices depend on
// them.
void write_status_line(QuickAccessWindow& window, const DisplayChoices& choices,
                       const std::vector<GroupDraft>& drafts, std::size_t active) {
    SessionState& session = window.session();
    if (session.mapping_active || session.mapping_busy) {
        window.set_status_title(session.run_title);
        window.set_status_detail(session.run_detail);
        return;
    }
    const bool notice_shown = !session.notice_text.empty();
    // A refused start's notice stands while the start would still be refused.
    if (session.plan_notice != 0) {
        // plan_notice holds the write count of the refusal's notice. A different count means
        // another notice has taken its place, so the mark is dropped without touching the text now
        // shown.
        if (!notice_shown || session.notice_writes != session.plan_notice) {
            session.plan_notice = 0;
        } else if (!start_refusal(window, choices, drafts, active)) {
            session.plan_notice = 0;
            write_notice(window, "");
        }
    }
    // Reads the notice text again and does not reuse notice_shown, because the step above may just
    // have blanked it.
    const bool own_detail = !session.notice_text.empty() && session.plan_notice == 0 &&
                            session.notice_writes == session.notice_detail_write && !session.notice_detail.empty();
    std::string detail;
    // Asked after plan_notice is settled, since groups_need picks its wording for a stream-only
    // group by whether such a notice stands.
    std::optional<std::string> need = groups_need(window, choices, drafts, active);
    // With no display listed a stream-only screen is all there is to set
    // up: the idle line's own words, not a need that arose.
    const bool idle_words = need && choices.empty() && *need == status_text::kConfigureStreamOnly;
    // The need at the time a word is first said is kept for comparison. If nothing was needed then
    // and the target goes missing by a later call, the needs differ and the word gives way. If the
    // need is unchanged, or has gone away, the word stays.
    if (!session.newest_word.empty()) {
        if (session.newest_word_said != session.newest_word) {
            session.newest_word_said = session.newest_word;
            session.need_when_said = need;
        } else if (need && !idle_words && need != session.need_when_said && !own_detail) {
            // A need newer than the reason: the reason has had its turn.
            // Not while a failure's own line would stand over that need: the
            // user would learn neither, so the reason stays until the need
            // can be said.
            session.newest_word.clear();
        }
    }
    // Forgetting the said word lets the same reason count as new when it comes up again, with the
    // need of that moment.
    if (session.newest_word.empty()) session.newest_word_said.clear();
    // With no target row selected, a newest word still goes first, but needs, notice details and
    // the preview are passed over in favour of the request to connect a display.
    if (window.target_choice_index() < 0) {
        window.set_status_title(std::string(status_text::kNoDisplays));
        detail = session.newest_word.empty() ? std::string(status_text::kConnectDisplay) : session.newest_word;
    } else {
        window.set_status_title(std::string(status_text::kStopped));
        // Why a sub-page just went back is the newest word, said once.
        if (!session.newest_word.empty()) {
            detail = session.newest_word;
        } else if (own_detail) {
            detail = session.notice_detail;
        } else if (need) {
            detail = std::move(*need);
        } else if (!session.planned_preview.empty()) {
            detail = session.planned_preview;
        } else {
            detail = choices.empty() ? status_text::kConfigureStreamOnly : status_text::kChooseTarget;
        }
    }
    window.set_status_detail(std::move(detail));
}

}  // namespace orvo::quick_access

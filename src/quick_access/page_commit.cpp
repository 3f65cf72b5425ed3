// The edit of a group draft: read once from the page where a callback
// comes in, applied by one pure rule, with one table of what of the stored
// sizing each edit rebuilds.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "config/sizing.h"
#include "config/white_space.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/group_drafts.h"
#include "quick_access/mapping_plan.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {

using config::DisplayGeometry;

bool same_display_id(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return equals_ignore_ascii_case(*a, *b);
}

bool same_reference(const std::optional<config::ReferenceSource>& a,
                    const std::optional<config::ReferenceSource>& b) {
    if (!a || !b) return !a && !b;
    if (a->is_manual() || b->is_manual()) return a->is_manual() && b->is_manual();
    return equals_ignore_ascii_case(a->as_display()->display_id, b->as_display()->display_id);
}

namespace {

inline constexpr std::uint32_t kMirrorRefreshMillihz = 240000;

enum class Route : std::uint8_t { mirror, stream_only, any };
// Where a part of a new sizing comes from.
enum class From : std::uint8_t { stored, edit };
// A new sizing's refresh: the stored sizing's, the streaming screen's as
// typed, or a mirror group's (its kept mirror refresh, else 240 Hz).
enum class RefreshFrom : std::uint8_t { stored, mirror, typed };

// What an edit changed that a sizing is made from; a route pick may move
// the reference too. The manual reference page's save takes its inputs and
// the strategy it shows.
enum class SizingEdit : std::uint8_t { route, reference, strategy, manual_inputs, stream_screen };

struct Survival {
    SizingEdit edit;
    Route from, to;
    From target, reference, strategy;
    RefreshFrom refresh;
};

// What of the stored sizing each edit rebuilds; everything else survives
// exactly as stored. Without a stored sizing all of it is made anew, with
// the refresh of the route's kind. The stored sizing keeps more than the
// page can show, and so more than a sizing made anew:
// - the manual geometry the manual inputs stand for (they show the
//   diagonal to one decimal, the ratio as the nearest listed one): each
//   input that still shows it keeps its exact value;
// - a streaming screen's ratio that the list has no row for, until a ratio
//   is picked, and its diagonal to full precision;
// - a mirror group's refresh, which the page does not show: it survives a
//   route from a display to a display only. From "Stream only" to a display
//   the group takes its kept mirror refresh (from before a detour through
//   "Stream only") or 240 Hz, never the stream's;
// - the streaming screen: only while the group stays stream only (a
//   mirror group's sizing has no screen: the texts wait in the draft).
constexpr std::array kSurvival = {
    // edit                     from                to                  target       reference     strategy      refresh
    Survival{SizingEdit::route, Route::mirror, Route::mirror, From::edit, From::stored, From::stored, RefreshFrom::stored},
    Survival{SizingEdit::route, Route::mirror, Route::stream_only, From::edit, From::stored, From::stored, RefreshFrom::typed},
    Survival{SizingEdit::route, Route::stream_only, Route::mirror, From::edit, From::stored, From::stored, RefreshFrom::mirror},
    Survival{SizingEdit::reference, Route::any, Route::any, From::stored, From::edit, From::stored, RefreshFrom::stored},
    Survival{SizingEdit::strategy, Route::any, Route::any, From::stored, From::stored, From::edit, RefreshFrom::stored},
    Survival{SizingEdit::manual_inputs, Route::any, Route::any, From::stored, From::edit, From::edit, RefreshFrom::stored},
    Survival{SizingEdit::stream_screen, Route::any, Route::stream_only, From::edit, From::stored, From::stored, RefreshFrom::typed},
};

class SizingEdits {
public:
    void add(SizingEdit e) { bits_ |= 1u << static_cast<unsigned>(e); }
    bool has(SizingEdit e) const { return (bits_ >> static_cast<unsigned>(e)) & 1u; }
    bool empty() const { return bits_ == 0; }

private:
    unsigned bits_ = 0;
};

struct Rebuild {
    bool target = false, reference = false, strategy = false;
    RefreshFrom refresh = RefreshFrom::stored;
};

Rebuild rebuild_for(const SizingEdits& edits, bool from_stream_only, bool to_stream_only) {
    const Route from = from_stream_only ? Route::stream_only : Route::mirror;
    const Route to = to_stream_only ? Route::stream_only : Route::mirror;
    Rebuild r;
    for (const Survival& row : kSurvival) {
        if (!edits.has(row.edit) || (row.from != Route::any && row.from != from) ||
            (row.to != Route::any && row.to != to))
            continue;
        r.target |= row.target == From::edit;
        r.reference |= row.reference == From::edit;
        r.strategy |= row.strategy == From::edit;
        r.refresh = std::max(r.refresh, row.refresh);
    }
    return r;
}

std::string unavailable(std::string_view word) {
    return fmt::format("{} display physical size is unavailable; choose Manual or reconnect it directly", word);
}

// The manual inputs as a geometry; an input that still shows what it was
// filled with keeps the exact value it stands for.
PageGeometry manual_geometry(const ManualInputs& m) {
    if (config::is_blank(m.width) || config::is_blank(m.height) || config::is_blank(m.diagonal))
        return IncompleteRequest{};
    const DisplayGeometry* saved = m.filled ? &*m.filled : nullptr;
    DisplayGeometry g;
    if (saved) g = *saved;
    if (!saved || m.width_typed) {
        auto width = parse_whole_number(m.width, "Reference width");
        if (!width) return std::move(width).error();
        g.native_pixels.width = *width;
    }
    if (!saved || m.height_typed) {
        auto height = parse_whole_number(m.height, "Reference height");
        if (!height) return std::move(height).error();
        g.native_pixels.height = *height;
    }
    if (!saved || m.diagonal_typed) {
        auto inches = parse_reference_diagonal(m.diagonal);
        if (!inches) return std::move(inches).error();
        g.physical = config::DiagonalMm{*inches * 25.4};
    }
    if (!saved || m.ratio_picked) {
        auto ratio = reference_ratio_from_index(m.ratio_index);
        if (!ratio) return std::move(ratio).error();
        g.aspect_ratio = *ratio;
    }
    if (!saved || m.orientation_picked) {
        auto rotation = rotation_from_orientation_index(m.orientation_index);
        if (!rotation) return std::move(rotation).error();
        g.rotation = *rotation;
    }
    return g;
}

// The streaming screen a stream-only draft holds, as a sizing's target.
TextResult<DisplayGeometry> draft_screen_geometry(const GroupDraft& d) {
    auto ratio = d.stream_aspect_ratio ? TextResult<config::AspectRatio>(*d.stream_aspect_ratio)
                                       : reference_ratio_from_index(d.stream_ratio_index);
    if (!ratio) return fail(std::move(ratio).error());
    auto rotation = rotation_from_orientation_index(d.stream_orientation_index);
    if (!rotation) return fail(std::move(rotation).error());
    return stream_screen_geometry(d.stream_width_text, d.stream_height_text, d.stream_diagonal_text, *ratio,
                                  *rotation);
}

TextResult<DisplayGeometry> draft_target_geometry(const GroupDraft& d, const DisplayChoices& displays) {
    if (d.stream_only) return draft_screen_geometry(d);
    if (!d.target_id) return fail(std::string("Target display is not selected"));
    return display_geometry_of(d.target_id, displays, "Target");
}

PageGeometry draft_reference_geometry(const GroupDraft& d, const UserEdit& e,
                                      const DisplayChoices& displays) {
    if (!d.reference_source) return std::string("Reference display is not selected");
    if (d.reference_source->is_manual()) {
        // Only the manual page's save takes what it shows; every other edit
        // takes the measurements the user chose, blank while there are none.
        if (e.kind == PageEdit::manual_inputs || !(d.manual_reference || d.manual_held))
            return manual_geometry(e.manual);
        if (d.manual_reference) return *d.manual_reference;
        return IncompleteRequest{};
    }
    auto g = display_geometry_of(d.reference_source->as_display()->display_id, displays, "Reference");
    if (!g) return std::move(g).error();
    return *g;
}

// The sizing request that `rebuild` makes of the draft's choices and the
// stored sizing; all of it without one.
PageRequest build_request(const GroupDraft& d, const std::optional<config::SizingRequest>& stored,
                          const Rebuild& rebuild, const UserEdit& e, const DisplayChoices& displays) {
    const bool whole = !stored;
    config::SizingRequest request;
    if (stored) request = *stored;
    if (whole) request.alignment = 2;
    // Target errors first: a blank manual field hides every later error.
    if (whole || rebuild.target) {
        auto target = draft_target_geometry(d, displays);
        if (!target) return std::move(target).error();
        request.target = *target;
    }
    if (whole || rebuild.reference) {
        PageGeometry reference = draft_reference_geometry(d, e, displays);
        if (auto* text = std::get_if<std::string>(&reference)) return std::move(*text);
        if (std::holds_alternative<IncompleteRequest>(reference)) return IncompleteRequest{};
        request.reference = std::get<DisplayGeometry>(std::move(reference));
    }
    if (whole && !rebuild.strategy && d.strategy) {
        // The strategy the user chose, not the row a page happens to show.
        request.strategy = *d.strategy;
    } else if (whole || rebuild.strategy) {
        auto strategy = strategy_from_index(e.strategy_index);
        if (!strategy) return std::move(strategy).error();
        request.strategy = *strategy;
    }
    RefreshFrom refresh = rebuild.refresh;
    if (whole) refresh = d.stream_only ? RefreshFrom::typed : RefreshFrom::mirror;
    if (refresh == RefreshFrom::typed) {
        auto typed = parse_refresh_millihz(d.stream_refresh_text);
        if (!typed) return std::move(typed).error();
        request.preferred_refresh_millihz = *typed;
    } else if (refresh == RefreshFrom::mirror) {
        request.preferred_refresh_millihz = d.mirror_refresh_millihz.value_or(kMirrorRefreshMillihz);
    }
    return request;
}

// Why a request gives no sizing; empty when it gives one.
std::string request_problem(const PageRequest& request) {
    if (const auto* text = std::get_if<std::string>(&request)) return *text;
    if (std::holds_alternative<IncompleteRequest>(request)) return "Enter the reference display measurements";
    auto result = config::calculate_virtual_mode(std::get<config::SizingRequest>(request));
    return result ? std::string() : result.error().message();
}

// Whether two geometries describe the same display: pixels, rotation and
// the physical size they give, however each writes it (a diagonal with a
// ratio, or width and height).
bool same_display_size(const DisplayGeometry& a, const DisplayGeometry& b) {
    if (a.native_pixels != b.native_pixels || a.rotation != b.rotation) return false;
    const auto x = config::physical_size_mm(a);
    const auto y = config::physical_size_mm(b);
    if (!x || !y) return false;
    const auto close = [](double p, double q) { return std::abs(p - q) <= 1e-9 * std::max(p, q); };
    return close(x->width_mm, y->width_mm) && close(x->height_mm, y->height_mm);
}

enum class SizeNow : std::uint8_t { same, changed, lost, unknown };

// How a display that a sizing was made from stands now; `now` takes its
// listed geometry when changed.
SizeNow size_now(const std::string& id, const DisplayGeometry& made_from, const DisplayChoices& displays,
                 bool sizes_known, DisplayGeometry* now = nullptr) {
    const DisplayChoice* choice = find_choice(displays, id);
    if (!choice || !sizes_known) return SizeNow::unknown;
    if (!choice->has_physical_size()) return SizeNow::lost;
    DisplayGeometry listed = choice_geometry(*choice);
    if (same_display_size(made_from, listed)) return SizeNow::same;
    if (now) *now = std::move(listed);
    return SizeNow::changed;
}

// Whether a sizing was made for the streaming screen a draft holds, at the
// refresh it holds, however the entries spell it.
bool made_for_screen(const config::SizingRequest& sizing, const GroupDraft& d) {
    auto screen = draft_screen_geometry(d);
    if (!screen || *screen != sizing.target) return false;
    auto refresh = parse_refresh_millihz(d.stream_refresh_text);
    return refresh && sizing.preferred_refresh_millihz == *refresh;
}

bool same_choice(const GroupDraft::HeldSizing& h, const GroupDraft& d) {
    return h.stream_only == d.stream_only && (d.stream_only || same_display_id(h.target_id, d.target_id)) &&
           same_reference(h.reference_source, d.reference_source);
}

// A held sizing still stands while no size it was made from is reported
// otherwise now, and a streaming screen is the one it was made for. A size
// not reported (a display unplugged, asleep, or its EDID read failing) is
// no other size: the sizing comes back and, like a stored one, is planned
// only once that size is reported again.
bool held_still_stands(const GroupDraft::HeldSizing& h, const GroupDraft& d, const DisplayChoices& displays,
                       bool sizes_known) {
    if (d.stream_only) {
        if (!made_for_screen(h.sizing, d)) return false;
    } else if (d.target_id && size_now(*d.target_id, h.sizing.target, displays, sizes_known) == SizeNow::changed) {
        return false;
    }
    const auto* display = d.reference_source ? d.reference_source->as_display() : nullptr;
    return !display || size_now(display->display_id, h.sizing.reference, displays, sizes_known) != SizeNow::changed;
}

// Back on choices a sizing was held for, the group finds it again, with
// the strategy the user chose since (its refresh and measurements are what
// the page cannot give again); a held sizing whose sizes have changed is
// dropped. One of other manual measurements than the user's now is no
// undo, but is kept: those measurements may come back.
bool restore_held(GroupDraft& d, const DisplayChoices& displays, bool sizes_known) {
    auto& held = d.held_sizings;
    const auto found = std::find_if(held.begin(), held.end(), [&](const auto& h) { return same_choice(h, d); });
    if (found == held.end()) return false;
    if (!held_still_stands(*found, d, displays, sizes_known)) {
        held.erase(found);
        return false;
    }
    if (d.reference_source && d.reference_source->is_manual() && d.manual_reference &&
        found->sizing.reference != *d.manual_reference)
        return false;
    config::SizingRequest sizing = found->sizing;
    if (d.strategy && sizing.strategy != *d.strategy) {
        sizing.strategy = *d.strategy;
        if (!config::calculate_virtual_mode(sizing)) return false;
    }
    d.sizing = std::move(sizing);
    return true;
}

}  // namespace

void hold_sizing(GroupDraft& d) {
    if (!d.sizing) return;
    d.strategy = d.sizing->strategy;
    if (d.reference_source && d.reference_source->is_manual())
        d.manual_reference = d.sizing->reference;
    auto& held = d.held_sizings;
    std::erase_if(held, [&](const auto& h) { return same_choice(h, d); });
    held.push_back(GroupDraft::HeldSizing{d.stream_only, d.stream_only ? std::nullopt : d.target_id,
                                          d.reference_source, *d.sizing});
    // A few choices back is all an undo needs.
    constexpr std::size_t kHeld = 8;
    if (held.size() > kHeld) held.erase(held.begin());
}

bool restore_held_sizing(GroupDraft& d, const DisplayChoices& displays, bool sizes_known) {
    return restore_held(d, displays, sizes_known);
}

RouteReference reference_after_route_pick(const GroupDraft& d, const std::optional<std::string>& target,
                                          const DisplayChoices& displays) {
    const bool onto_display = target && *target != kStreamOnlyChoiceId;
    const auto* before = d.displaced_reference ? d.displaced_reference->as_display() : nullptr;
    // The displaced display picked as the target again stays displaced.
    const bool picked_again = before && onto_display && equals_ignore_ascii_case(before->display_id, *target);
    RouteReference out;
    out.reference = d.displaced_reference && !picked_again ? d.displaced_reference : d.reference_source;
    const auto* kept = out.reference ? out.reference->as_display() : nullptr;
    if (!kept || !onto_display || !equals_ignore_ascii_case(kept->display_id, *target)) {
        if (picked_again) out.displaced = d.displaced_reference;
        return out;
    }
    // The group's reference cannot be its target.
    out.displaced = out.reference;
    const DisplayChoices candidates = reference_candidates(displays, target);
    std::optional<config::ReferenceSource> next;
    for (auto h = d.held_sizings.rbegin(); h != d.held_sizings.rend() && !next; ++h) {
        const auto* was = h->reference_source ? h->reference_source->as_display() : nullptr;
        if (h->stream_only || !same_display_id(h->target_id, target) || !was) continue;
        if (find_choice(candidates, was->display_id)) next = h->reference_source;
    }
    if (!next && !candidates.empty()) next = config::ReferenceSource::display(candidates.front().id);
    out.reference = next ? next : std::optional(config::ReferenceSource::manual());
    return out;
}

namespace {

EditOutcome apply_once(const GroupDraft& stored, const UserEdit& e, const DisplayChoices& displays,
                       bool sizes_known, bool take_first_reference) {
    EditOutcome out;
    out.draft = stored;
    GroupDraft& d = out.draft;
    const bool holds_route = stored.stream_only || stored.target_id.has_value();
    // Where the group holds no choice, an explicit action (and a strategy
    // pick, which needs a sizing) takes the first row shown. A row that
    // stands in for a display the group holds is page state only.
    // A mirror group without a target runs no sizing: one another program
    // left on it is sized again on the row taken.
    const bool runs_no_sizing = !stored.sizing || (!stored.stream_only && !stored.target_id);
    const bool takes_first = e.explicit_action || (e.kind == PageEdit::strategy && runs_no_sizing);
    // A first row taken is never the group's own reference display.
    const auto* held_reference = stored.reference_source ? stored.reference_source->as_display() : nullptr;
    const bool row_is_reference = e.kind != PageEdit::route && held_reference && e.target_row &&
                                  equals_ignore_ascii_case(*e.target_row, held_reference->display_id);
    if (e.kind == PageEdit::route || (takes_first && !holds_route && !row_is_reference)) {
        if (e.target_row && *e.target_row == kStreamOnlyChoiceId) {
            d.stream_only = true;
            d.target_id.reset();
        } else if (e.target_row) {
            d.stream_only = false;
            // The same display spelt in another case is the one stored.
            if (!same_display_id(stored.target_id, e.target_row)) d.target_id = e.target_row;
        }
    }
    bool first_reference = false;
    if (e.kind == PageEdit::reference) {
        // A reference is never the group's own target.
        const auto* row = e.reference_row ? e.reference_row->as_display() : nullptr;
        const bool own_target = row && !d.stream_only && same_display_id(d.target_id, row->display_id);
        if (!own_target && !same_reference(stored.reference_source, e.reference_row)) {
            d.reference_source = e.reference_row;
            d.displaced_reference.reset();
        }
    } else if (e.kind == PageEdit::route) {
        // The reference drop-down never offers the target: a route pick that
        // displaces the group's reference, or gives it back, changes it too,
        // by the draft's choices, never by the rows a page showed.
        const RouteReference r = reference_after_route_pick(stored, e.target_row, displays);
        if (!same_reference(stored.reference_source, r.reference)) d.reference_source = r.reference;
        d.displaced_reference = r.displaced;
    } else if (takes_first && take_first_reference && !stored.reference_source && e.reference_row) {
        d.reference_source = e.reference_row;
        first_reference = true;
    }
    if (e.kind == PageEdit::stream_screen) {
        const StreamInputs& s = e.stream;
        d.stream_width_text = s.width;
        d.stream_height_text = s.height;
        d.stream_diagonal_text = s.diagonal;
        d.stream_refresh_text = s.refresh;
        // A drop-down without a current row (-1) is no choice: keep the draft's.
        if (s.ratio_index >= 0 && (s.ratio_picked || !d.stream_aspect_ratio)) {
            d.stream_ratio_index = static_cast<std::uint32_t>(s.ratio_index);
            if (s.ratio_picked) d.stream_aspect_ratio.reset();
        }
        if (s.orientation_index >= 0) d.stream_orientation_index = static_cast<std::uint32_t>(s.orientation_index);
    }

    const bool route_changed =
        d.stream_only != stored.stream_only || (!d.stream_only && !same_display_id(d.target_id, stored.target_id));
    const bool reference_changed = !same_reference(d.reference_source, stored.reference_source);
    const bool manual = d.reference_source && d.reference_source->is_manual();
    // An edit builds on the sizing as it runs now: the stored one on the
    // sizes the displays report. One made on a size a display no longer
    // reports is kept but not built on: the edit makes its sizing anew.
    const std::optional<config::SizingRequest> planned = planned_sizing(stored, displays, sizes_known);
    const std::optional<config::SizingRequest>& base = planned;
    SizingEdits edits;
    if (route_changed) edits.add(SizingEdit::route);
    if (reference_changed) edits.add(SizingEdit::reference);
    const auto shown_strategy = strategy_from_index(e.strategy_index);
    const bool strategy_differs = !base || !shown_strategy || *shown_strategy != base->strategy;
    if (e.kind == PageEdit::strategy && strategy_differs) edits.add(SizingEdit::strategy);
    if (e.kind == PageEdit::manual_inputs && manual && (e.manual.typed() || strategy_differs))
        edits.add(SizingEdit::manual_inputs);
    if (e.kind == PageEdit::stream_screen && d.stream_only &&
        (e.stream.screen_typed || e.stream.refresh_typed || e.stream.ratio_picked))
        edits.add(SizingEdit::stream_screen);

    // Without a stored sizing, an edit that is no explicit action makes one
    // only from a route and a reference that the group holds.
    const bool holds_both = (d.stream_only || d.target_id) && d.reference_source;
    const bool whole = !base;
    const bool wants = !edits.empty() || (whole && e.explicit_action);
    const bool may_size = !whole || takes_first || holds_both;
    const Rebuild rebuild = rebuild_for(edits, stored.stream_only, d.stream_only);
    // Back on choices whose held sizing still stands, the group takes it
    // before anything is rebuilt from the page.
    const bool held_taken = (e.kind == PageEdit::route || e.kind == PageEdit::reference) &&
                            (route_changed || reference_changed) &&
                            restore_held(d, displays, sizes_known);
    if (held_taken) {
        if (auto now = planned_sizing(d, displays, sizes_known))
            out.request = *now;
        else
            out.request = build_request(d, std::nullopt, rebuild, e, displays);
        if (!d.stream_only) d.mirror_refresh_millihz = d.sizing->preferred_refresh_millihz;
        hold_sizing(d);
    } else if (wants && may_size) {
        out.request = build_request(d, base, rebuild, e, displays);
        auto* sizing = std::get_if<config::SizingRequest>(&out.request);
        if (sizing && config::calculate_virtual_mode(*sizing)) {
            d.sizing = *sizing;
            out.made = true;
            out.manual_taken = manual && (whole || rebuild.reference);
        } else if (route_changed || reference_changed) {
            // A sizing made for the old target or reference must not run on
            // the new one: the page and Start then say what is missing.
            d.sizing.reset();
            restore_held(d, displays, sizes_known);
        } else if (edits.has(SizingEdit::stream_screen) && !(stored.sizing && made_for_screen(*stored.sizing, d))) {
            // A new screen saved while it waits for its reference stores no
            // sizing: the one made for the old screen must not run on it.
            // The screen the group has keeps its sizing, which runs again
            // once the reference reports its size: a save that changes
            // nothing stores nothing new.
            d.sizing.reset();
        }
    } else if (planned) {
        // Without an edit the group runs its sizing as the displays allow it now.
        out.request = *planned;
    }
    if (first_reference && !out.made) {
        // A first row is taken only with a sizing made from it; the reason
        // stays the one that row gave.
        EditOutcome again = apply_once(stored, e, displays, sizes_known, false);
        again.request = std::move(out.request);
        return again;
    }
    if (d.sizing && out.made) {
        if (!d.stream_only) d.mirror_refresh_millihz = d.sizing->preferred_refresh_millihz;
        hold_sizing(d);
    }
    if (e.kind == PageEdit::strategy) {
        // A strategy lives only in a sizing: a pick that gives none is refused.
        auto picked = strategy_from_index(e.strategy_index);
        if (!picked) {
            out.refusal = std::move(picked).error();
        } else if (!d.sizing || d.sizing->strategy != *picked) {
            const std::string problem = request_problem(out.request);
            out.refusal = problem.empty() ? std::string("Enter the reference display measurements") : problem;
        }
    }
    if (d.reference_source && d.reference_source->is_manual()) d.manual_held = true;
    // An edit never stores a sizing on a mirror group without a target.
    if (!d.stream_only && !d.target_id) d.sizing.reset();
    d.diagonal_label = group_diagonal_label(d, displays);
    return out;
}

}  // namespace

EditOutcome apply_user_edit(const GroupDraft& stored, const UserEdit& e, const DisplayChoices& displays,
                            bool sizes_known) {
    // A mirror group whose own display is not offered cannot be sized or
    // started on whatever row stands in for it.
    if (e.explicit_action && e.kind != PageEdit::stream_screen && e.target_stands_in && !stored.stream_only &&
        stored.target_id) {
        EditOutcome out;
        out.draft = stored;
        out.refusal = target_not_connected_text(stored.id);
        out.request = *out.refusal;
        return out;
    }
    // A strategy pick sizes the group's own target and reference: without
    // a stored sizing, one that is not offered is said as unavailable.
    if (e.kind == PageEdit::strategy && !stored.sizing) {
        std::optional<std::string> missing;
        if (e.target_stands_in && !stored.stream_only && stored.target_id) missing = unavailable("Target");
        else if (e.reference_stands_in && stored.reference_source) missing = unavailable("Reference");
        if (missing) {
            EditOutcome out;
            out.draft = stored;
            out.refusal = *missing;
            out.request = *missing;
            return out;
        }
    }
    return apply_once(stored, e, displays, sizes_known, true);
}

std::optional<config::SizingRequest> planned_sizing(const GroupDraft& d, const DisplayChoices& displays,
                                                    bool sizes_known) {
    // A mirror group without a target runs on nothing (another program may
    // have cleared the target and left the sizing).
    if (!d.sizing || (!d.stream_only && !d.target_id)) return std::nullopt;
    config::SizingRequest planned = *d.sizing;
    bool changed = false;
    if (!d.stream_only && d.target_id) {
        const SizeNow t = size_now(*d.target_id, d.sizing->target, displays, sizes_known, &planned.target);
        if (t == SizeNow::lost) return std::nullopt;
        changed |= t == SizeNow::changed;
    }
    if (const auto* display = d.reference_source ? d.reference_source->as_display() : nullptr) {
        const SizeNow r = size_now(display->display_id, d.sizing->reference, displays, sizes_known, &planned.reference);
        if (r == SizeNow::lost) return std::nullopt;
        changed |= r == SizeNow::changed;
    }
    if (changed && !config::calculate_virtual_mode(planned)) return std::nullopt;
    return planned;
}

std::vector<GroupDraft> planned_drafts(const std::vector<GroupDraft>& drafts, const DisplayChoices& displays,
                                       bool sizes_known) {
    std::vector<GroupDraft> planned = drafts;
    for (auto& d : planned) d.sizing = planned_sizing(d, displays, sizes_known);
    return planned;
}

HeldEdit held_edit_of(const UserEdit& e, const GroupDraft* before) {
    HeldEdit h;
    h.kind = e.kind;
    switch (e.kind) {
        case PageEdit::route:
            h.target = e.target_row;
            if (before && before->displaced_reference && !before->stream_only) {
                h.displaced = before->displaced_reference;
                h.displaced_on = before->target_id;
            }
            break;
        case PageEdit::reference:
            h.reference = e.reference_row;
            h.manual = e.manual;
            break;
        case PageEdit::strategy: h.strategy_index = e.strategy_index; break;
        case PageEdit::manual_inputs:
            h.manual = e.manual;
            h.strategy_index = e.strategy_index;
            break;
        case PageEdit::stream_screen: h.stream = e.stream; break;
        case PageEdit::none: break;
    }
    return h;
}

UserEdit read_user_edit(const QuickAccessWindow& page, PageEdit kind, CommitMode mode) {
    const PageMarks& marks = page.page_marks();
    const PageBaseline& b = marks.baseline;
    UserEdit e;
    e.kind = kind;
    e.explicit_action = mode == CommitMode::as_shown;
    e.target_row = target_choice_id(page, page.target_choice_index());
    e.target_stands_in = marks.target_stand_in;
    e.reference_row = chosen_reference_source(page);
    e.reference_stands_in = marks.reference_stand_in;
    e.strategy_index = page.sizing_strategy_index();
    ManualInputs& m = e.manual;
    m.width = page.reference_width_text();
    m.height = page.reference_height_text();
    m.diagonal = page.reference_diagonal_text();
    m.ratio_index = page.reference_ratio_index();
    m.orientation_index = page.reference_orientation_index();
    m.width_typed = m.width != b.reference_width_text;
    m.height_typed = m.height != b.reference_height_text;
    m.diagonal_typed = m.diagonal != b.reference_diagonal_text;
    m.ratio_picked = marks.reference_ratio_picked || m.ratio_index != b.reference_ratio_index;
    m.orientation_picked = m.orientation_index != b.reference_orientation_index;
    m.filled = b.manual_geometry;
    StreamInputs& s = e.stream;
    s.width = page.stream_width_text();
    s.height = page.stream_height_text();
    s.diagonal = page.stream_diagonal_text();
    s.refresh = page.stream_refresh_text();
    s.ratio_index = page.stream_ratio_index();
    s.orientation_index = page.stream_orientation_index();
    s.ratio_picked = marks.stream_ratio_picked || s.ratio_index != b.stream_ratio_index;
    s.screen_typed = s.width != b.stream_width_text || s.height != b.stream_height_text ||
                     s.diagonal != b.stream_diagonal_text || s.ratio_picked ||
                     s.orientation_index != b.stream_orientation_index;
    s.refresh_typed = s.refresh != b.stream_refresh_text;
    return e;
}

std::optional<std::string> commit_page_to_draft(QuickAccessWindow& window, const DisplayChoices& choices,
                                                std::vector<GroupDraft>& drafts, std::size_t active,
                                                CommitMode mode, PageEdit edit, UserEdit* applied,
                                                const UserEdit* given) {
    if (active >= drafts.size()) return std::nullopt;
    if (mode == CommitMode::keep_saved_choices && edit == PageEdit::none) return std::nullopt;
    GroupDraft& d = drafts[active];
    PageMarks& marks = window.page_marks();
    // Until the page shows this draft it holds nothing of it.
    if (marks.filled_draft_id != d.id) return std::nullopt;
    const UserEdit e = given ? *given : read_user_edit(window, edit, mode);
    EditOutcome out = apply_user_edit(d, e, choices, !window.session().overrides.unusable);
    if (out.refusal) return out.refusal;
    if (applied) *applied = e;
    // A row the group now holds stands in for nothing.
    if (edit == PageEdit::route || !same_display_id(out.draft.target_id, d.target_id) ||
        out.draft.stream_only != d.stream_only)
        marks.target_stand_in = false;
    if (edit == PageEdit::reference || !same_reference(out.draft.reference_source, d.reference_source))
        marks.reference_stand_in = false;
    d = std::move(out.draft);
    if (out.manual_taken) mark_manual_inputs(window, d.sizing->reference);
    mark_page_baseline(window, d);
    return std::nullopt;
}

PageRequest sizing_request_from_page(const QuickAccessWindow& window, const DisplayChoices& choices, PageEdit edit,
                                     CommitMode mode) {
    const auto& stored = window.page_marks().filled_draft;
    if (!stored) return std::string("Target display is not selected");
    const bool sizes_known = !window.session().overrides.unusable;
    if (mode == CommitMode::keep_saved_choices && edit == PageEdit::none) {
        // What the group holds, as it can run now.
        if (auto planned = planned_sizing(*stored, choices, sizes_known)) return *planned;
        UserEdit e = read_user_edit(window, PageEdit::none, CommitMode::as_shown);
        e.target_stands_in = e.reference_stands_in = true;  // no row but the group's own
        GroupDraft bare = *stored;
        bare.sizing.reset();
        return apply_once(bare, e, choices, sizes_known, false).request;
    }
    return apply_user_edit(*stored, read_user_edit(window, edit, mode), choices, sizes_known).request;
}

}  // namespace orvo::quick_access

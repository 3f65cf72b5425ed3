// The commit of the page into a group draft: one rule for every edit, and
// one table of what of the stored sizing survives each edit.
#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "config/sizing.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/group_drafts.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace {

using config::DisplayGeometry;

inline constexpr std::uint32_t kMirrorRefreshMillihz = 240000;

enum class Route : std::uint8_t { mirror, stream_only, any };
// Where a part of a new sizing comes from.
enum class From : std::uint8_t { stored, page };
// A new sizing's refresh: the stored sizing's, the streaming screen's as
// typed, or a mirror group's (its kept mirror refresh, else 240 Hz).
enum class RefreshFrom : std::uint8_t { stored, mirror, typed };

// What a commit changed that a sizing is made from; a passive commit may
// carry several at once.
enum class SizingEdit : std::uint8_t { route, reference, strategy, manual_inputs, stream_screen };

struct Survival {
    SizingEdit edit;
    Route from, to;
    From target, reference, strategy;
    RefreshFrom refresh;
};

// What of the stored sizing each edit rebuilds from the page; everything
// else survives exactly as stored. Without a stored sizing the page gives
// all of it, with the refresh of the route's kind. The stored sizing keeps
// more than the page can show, and so more than a sizing made anew:
// - the manual geometry the manual inputs stand for (they show the
//   diagonal to one decimal, the ratio as the nearest listed one): each
//   input that still shows it keeps its exact value;
// - a streaming screen's ratio that the list has no row for, until a ratio
//   is picked, and its diagonal to full precision;
// - a mirror group's refresh, which the page does not show: it survives a
//   route from a display to a display only. From "Stream only" to a display
//   the group takes its kept mirror refresh (from before a detour through
//   "Stream only") or 240 Hz, never the stream's;
// - the streaming screen: only while the group stays stream only.
constexpr std::array kSurvival = {
    // edit                     from                to                  target       reference     strategy      refresh
    Survival{SizingEdit::route, Route::mirror, Route::mirror, From::page, From::stored, From::stored, RefreshFrom::stored},
    Survival{SizingEdit::route, Route::mirror, Route::stream_only, From::page, From::stored, From::stored, RefreshFrom::typed},
    Survival{SizingEdit::route, Route::stream_only, Route::mirror, From::page, From::stored, From::stored, RefreshFrom::mirror},
    Survival{SizingEdit::reference, Route::any, Route::any, From::stored, From::page, From::stored, RefreshFrom::stored},
    Survival{SizingEdit::strategy, Route::any, Route::any, From::stored, From::stored, From::page, RefreshFrom::stored},
    Survival{SizingEdit::manual_inputs, Route::any, Route::any, From::stored, From::page, From::stored, RefreshFrom::stored},
    Survival{SizingEdit::stream_screen, Route::any, Route::stream_only, From::page, From::stored, From::stored, RefreshFrom::typed},
    // A mirror group's sizing has no screen: the texts wait in the draft.
    Survival{SizingEdit::stream_screen, Route::any, Route::mirror, From::stored, From::stored, From::stored, RefreshFrom::stored},
};

// The sizing edits of one commit, as a set.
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
        r.target |= row.target == From::page;
        r.reference |= row.reference == From::page;
        r.strategy |= row.strategy == From::page;
        r.refresh = std::max(r.refresh, row.refresh);
    }
    return r;
}

// The sizing request made by `rebuild` from the stored sizing and the page.
PageRequest request_from_page(const QuickAccessWindow& page, const DisplayChoices& choices,
                              const std::optional<config::SizingRequest>& stored, const Rebuild& rebuild,
                              bool stream_only, std::optional<std::uint32_t> mirror_refresh) {
    const auto& manual = page.page_marks().baseline.manual_geometry;
    const bool whole = !stored;
    config::SizingRequest request;
    if (stored) request = *stored;
    if (whole) request.alignment = 2;
    // Target errors first: a blank manual field hides every later error.
    if (whole || rebuild.target) {
        auto target = page_target_geometry(page, choices);
        if (!target) return std::move(target).error();
        request.target = *target;
    }
    if (whole || rebuild.reference) {
        PageGeometry reference = page_reference_geometry(page, choices, manual ? &*manual : nullptr);
        if (auto* text = std::get_if<std::string>(&reference)) return std::move(*text);
        if (std::holds_alternative<IncompleteRequest>(reference)) return IncompleteRequest{};
        request.reference = std::get<DisplayGeometry>(std::move(reference));
    }
    if (whole || rebuild.strategy) {
        auto strategy = strategy_from_index(page.sizing_strategy_index());
        if (!strategy) return std::move(strategy).error();
        request.strategy = *strategy;
    }
    RefreshFrom refresh = rebuild.refresh;
    if (whole) refresh = stream_only ? RefreshFrom::typed : RefreshFrom::mirror;
    if (refresh == RefreshFrom::typed) {
        auto typed = parse_refresh_millihz(page.stream_refresh_text());
        if (!typed) return std::move(typed).error();
        request.preferred_refresh_millihz = *typed;
    } else if (refresh == RefreshFrom::mirror) {
        request.preferred_refresh_millihz = mirror_refresh.value_or(kMirrorRefreshMillihz);
    }
    return request;
}

// Why a request gives no sizing.
std::string request_problem(const PageRequest& request) {
    if (const auto* text = std::get_if<std::string>(&request)) return *text;
    if (std::holds_alternative<IncompleteRequest>(request)) return "Enter the reference display measurements";
    auto result = config::calculate_virtual_mode(std::get<config::SizingRequest>(request));
    return result ? std::string() : result.error().message();
}

std::string unavailable(std::string_view word) {
    return fmt::format("{} display physical size is unavailable; choose Manual or reconnect it directly", word);
}

// Whether the strategy drop-down shows one that differs from the sizing's.
bool strategy_differs(const QuickAccessWindow& page, const std::optional<config::SizingRequest>& sizing) {
    const auto shown = strategy_from_index(page.sizing_strategy_index());
    return !sizing || !shown || *shown != sizing->strategy;
}

struct Attempt {
    GroupDraft draft;
    bool route_taken = false, reference_taken = false, manual_taken = false;
    bool took_unheld = false;  // a row the draft did not hold
    bool made = false;         // a new sizing was made
    std::string problem;       // why none was, when one was wanted
};

// One try of the rule; `take_unheld`: an explicit action's, which takes a
// row the draft does not hold (a stand-in, a first row shown for no
// choice) when a sizing is made from it.
Attempt attempt(const GroupDraft& stored, PageEdit edit, CommitMode mode, const QuickAccessWindow& page,
                const DisplayChoices& choices, bool take_unheld) {
    const PageMarks& marks = page.page_marks();
    const PageBaseline& base = marks.baseline;
    const PageEdits typed = page_edits(page, mode);
    const bool pick_strategy = edit == PageEdit::strategy;
    // A strategy pick sizes the group's own target and reference: it never
    // takes a stand-in for a display the group holds.
    const bool own_target_stood_in = marks.target_stand_in && stored.target_id && !stored.stream_only;
    const bool own_reference_stood_in = marks.reference_stand_in && stored.reference_source;
    const bool unheld_route = take_unheld && !base.target_held && !(pick_strategy && own_target_stood_in);
    const bool unheld_reference = take_unheld && !base.reference_held && !(pick_strategy && own_reference_stood_in);

    Attempt a;
    a.draft = stored;
    GroupDraft& d = a.draft;
    a.route_taken = edit == PageEdit::route || typed.route || unheld_route;
    if (a.route_taken) {
        const auto id = target_choice_id(page, page.target_choice_index());
        d.stream_only = id == kStreamOnlyChoiceId;
        d.target_id = d.stream_only ? std::nullopt : id;
    }
    const auto shown_reference = chosen_reference_source(page);
    // The reference drop-down never offers the target: a route pick that
    // displaced the group's reference, or gave it back, changes it too.
    const bool moved_by_route = edit == PageEdit::route && stored.reference_source && !marks.reference_stand_in &&
                                shown_reference != stored.reference_source;
    a.reference_taken = edit == PageEdit::reference || moved_by_route ||
                        (typed.reference && edit != PageEdit::route) || unheld_reference;
    if (a.reference_taken) d.reference_source = shown_reference;
    // The route shown is what a start runs, sized or not; a reference is
    // used only by a sizing.
    a.took_unheld = unheld_reference && !(edit == PageEdit::reference || moved_by_route || typed.reference);

    const bool route_changed =
        d.stream_only != stored.stream_only || (!d.stream_only && d.target_id != stored.target_id);
    const bool reference_changed = d.reference_source != stored.reference_source;
    const bool manual_changed = page.reference_is_manual() && typed.manual_reference;
    SizingEdits edits;
    if (route_changed) edits.add(SizingEdit::route);
    if (reference_changed) edits.add(SizingEdit::reference);
    if ((pick_strategy || typed.strategy) && strategy_differs(page, stored.sizing)) edits.add(SizingEdit::strategy);
    if (manual_changed) edits.add(SizingEdit::manual_inputs);
    if (d.stream_only && typed.stream_texts && (typed.stream_screen || typed.stream_refresh))
        edits.add(SizingEdit::stream_screen);

    const bool shown = mode == CommitMode::as_shown;
    // Without a stored sizing a passive commit makes one only from a target
    // and a reference that the draft holds, never from a first row shown
    // for no choice.
    const bool holds_route = (a.route_taken || base.target_held) && (d.stream_only || d.target_id);
    const bool holds_reference = (a.reference_taken || base.reference_held) && d.reference_source;
    const bool may_size = stored.sizing || shown || pick_strategy || (holds_route && holds_reference);
    if ((!edits.empty() || (shown && !stored.sizing)) && may_size) {
        PageRequest request;
        if (pick_strategy && !stored.sizing && !a.route_taken && own_target_stood_in) {
            request = unavailable("Target");
        } else if (pick_strategy && !stored.sizing && !a.reference_taken && own_reference_stood_in) {
            request = unavailable("Reference");
        } else {
            request = request_from_page(page, choices, stored.sizing,
                                        rebuild_for(edits, stored.stream_only, d.stream_only), d.stream_only,
                                        d.mirror_refresh_millihz);
        }
        auto* sizing = std::get_if<config::SizingRequest>(&request);
        if (sizing && config::calculate_virtual_mode(*sizing)) {
            d.sizing = *sizing;
            a.made = true;
            a.manual_taken = manual_changed;
        } else {
            a.problem = request_problem(request);
            if (route_changed || reference_changed) {
                // A sizing made for the old target or reference must not run
                // on the new one: the page and Start then say what is missing.
                d.sizing.reset();
                // Back on the choices it was held for, the group finds it again.
                const auto& held = d.held_sizing;
                if (held && held->stream_only == d.stream_only && held->target_id == d.target_id &&
                    held->reference_source == d.reference_source) {
                    const auto screen = d.stream_only ? page_target_geometry(page, choices)
                                                      : TextResult<DisplayGeometry>(held->sizing.target);
                    if (screen && *screen == held->sizing.target) d.sizing = held->sizing;
                }
            }
        }
    }
    if (d.sizing) {
        if (!d.stream_only) d.mirror_refresh_millihz = d.sizing->preferred_refresh_millihz;
        d.held_sizing = GroupDraft::HeldSizing{d.stream_only, d.target_id, d.reference_source, *d.sizing};
    }

    if (typed.stream_texts) {
        d.stream_width_text = page.stream_width_text();
        d.stream_height_text = page.stream_height_text();
        d.stream_diagonal_text = page.stream_diagonal_text();
        d.stream_refresh_text = page.stream_refresh_text();
        // A drop-down without a current row (-1) is no choice: keep the draft's.
        if (page.stream_ratio_index() >= 0 && page.stream_ratio_index() != base.stream_ratio_index) {
            d.stream_ratio_index = static_cast<std::uint32_t>(page.stream_ratio_index());
            d.stream_aspect_ratio.reset();
        }
        if (page.stream_orientation_index() >= 0)
            d.stream_orientation_index = static_cast<std::uint32_t>(page.stream_orientation_index());
    }
    d.diagonal_label = group_diagonal_label(d, choices);
    return a;
}

Attempt edit_draft(const GroupDraft& stored, PageEdit edit, CommitMode mode, const QuickAccessWindow& page,
                   const DisplayChoices& choices) {
    const bool take_unheld = mode == CommitMode::as_shown || (edit == PageEdit::strategy && !stored.sizing);
    Attempt a = attempt(stored, edit, mode, page, choices, take_unheld);
    if (a.took_unheld && !a.made) {
        // A row the group does not hold is taken only with a sizing made
        // from it; the reason stays the one that row gave.
        std::string problem = std::move(a.problem);
        a = attempt(stored, edit, mode, page, choices, false);
        if (!problem.empty()) a.problem = std::move(problem);
    }
    return a;
}

// A strategy lives only in a sizing: a pick that gives none is refused.
std::optional<std::string> refusal_of(Attempt& a, PageEdit edit, const QuickAccessWindow& page) {
    if (edit != PageEdit::strategy) return std::nullopt;
    auto picked = strategy_from_index(page.sizing_strategy_index());
    if (!picked) return std::move(picked).error();
    if (a.draft.sizing && a.draft.sizing->strategy == *picked) return std::nullopt;
    return a.problem.empty() ? std::string("Enter the reference display measurements") : std::move(a.problem);
}

}  // namespace

TextResult<GroupDraft> edited_draft(const GroupDraft& stored, PageEdit edit, CommitMode mode,
                                    const QuickAccessWindow& page, const DisplayChoices& choices) {
    Attempt a = edit_draft(stored, edit, mode, page, choices);
    if (auto refused = refusal_of(a, edit, page)) return fail(std::move(*refused));
    return std::move(a.draft);
}

std::optional<std::string> commit_page_to_draft(QuickAccessWindow& window, const DisplayChoices& choices,
                                                std::vector<GroupDraft>& drafts, std::size_t active,
                                                CommitMode mode, PageEdit edit) {
    if (active >= drafts.size()) return std::nullopt;
    GroupDraft& d = drafts[active];
    PageMarks& marks = window.page_marks();
    // Until the page shows this draft it holds nothing of it.
    if (marks.filled_draft_id != d.id) return std::nullopt;
    Attempt a = edit_draft(d, edit, mode, window, choices);
    if (auto refused = refusal_of(a, edit, window)) return refused;
    if (a.route_taken) marks.target_stand_in = false;
    if (a.reference_taken) marks.reference_stand_in = false;
    d = std::move(a.draft);
    if (a.manual_taken) mark_manual_inputs(window, d.sizing->reference);
    mark_page_baseline(window, d);
    return std::nullopt;
}

PageRequest sizing_request_from_page(const QuickAccessWindow& window, const DisplayChoices& choices,
                                     CommitMode mode) {
    // The baseline holds the draft's sizing, route and mirror refresh.
    const PageBaseline& b = window.page_marks().baseline;
    const PageEdits typed = page_edits(window, mode);
    const bool shown = mode == CommitMode::as_shown;
    const bool stream_only = window.active_group_stream_only();
    SizingEdits edits;
    if (typed.route || (shown && !b.target_held) || stream_only != b.stream_only) edits.add(SizingEdit::route);
    if (typed.reference || (shown && !b.reference_held)) edits.add(SizingEdit::reference);
    if (typed.strategy && strategy_differs(window, b.sizing)) edits.add(SizingEdit::strategy);
    if (window.reference_is_manual() && typed.manual_reference) edits.add(SizingEdit::manual_inputs);
    if (stream_only && typed.stream_texts && (typed.stream_screen || typed.stream_refresh))
        edits.add(SizingEdit::stream_screen);
    return request_from_page(window, choices, b.sizing, rebuild_for(edits, b.stream_only, stream_only), stream_only,
                             b.mirror_refresh_millihz);
}

}  // namespace orvo::quick_access

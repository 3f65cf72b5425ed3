// The group page: the root window's properties filled from the active draft
// and the display choices, the group strip, the active group's run-time
// state, and the readers that turn drop-down rows back into choices.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quick_access/display_choices.h"
#include "quick_access/group_drafts.h"
#include "quick_access/mapping_plan.h"
#include "quick_access/shared_state.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

// Publishes the whole page for the draft at `index` (nothing when out of
// range). A draft other than the one the page showed gets empty manual
// reference inputs when it has no sizing of its own.
void rebuild_group_page(QuickAccessWindow& window, const DisplayChoices& choices,
                        const std::vector<GroupDraft>& drafts, std::size_t index);
void rebuild_group_strip(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts, std::size_t active);
void publish_active_group_runtime(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts,
                                  std::size_t active);
void rebuild_reference_choices(QuickAccessWindow& window, const DisplayChoices& choices,
                               const std::optional<config::ReferenceSource>& keep);

// The draft's screen texts, manual reference inputs and virtual-mode texts,
// as the page shows them for it (the drop-downs are left alone). Without a
// sizing the manual inputs are emptied when asked, else left as typed.
void publish_draft_inputs(QuickAccessWindow& window, const DisplayChoices& choices, const GroupDraft& draft,
                          bool reset_manual_inputs);
// The manual reference inputs and the strategy as the draft's choices (the
// manual inputs of a group that never held Manual start from its sizing's
// reference), taken as the inputs' baseline; without measurements the
// inputs are emptied when `reset`, else left as typed.
void publish_manual_inputs(QuickAccessWindow& window, const GroupDraft& draft, bool reset);
// The virtual display card and reference result texts of the sizing a
// draft can run now (the driver default without one).
void publish_sizing_texts(QuickAccessWindow& window, const DisplayChoices& choices, const GroupDraft& draft);

// Takes the page's inputs and the draft's values as the baseline of the
// next commit (PageBaseline), when the page was just filled for the draft
// or after a commit into it. The reference drop-down alone after its rows
// were rebuilt; the manual inputs with the geometry they show.
void mark_page_baseline(QuickAccessWindow& window, const GroupDraft& draft);
void mark_reference_baseline(QuickAccessWindow& window, const GroupDraft& draft);
void mark_manual_inputs(QuickAccessWindow& window, std::optional<config::DisplayGeometry> geometry);

// A mirror group whose target is not among the displays listed now.
bool mirror_target_gone(const GroupDraft& draft, const DisplayChoices& choices);
// The idle line's words for a group other than the one shown that a start
// refuses.
std::string other_group_need(const GroupRefusal& refusal, std::uint32_t group_id);

// What a start refuses now, by its own check: the shown group committed as
// a start commits it, then every group it would send. None: it starts.
std::optional<GroupRefusal> start_refusal(const QuickAccessWindow& window, const DisplayChoices& choices,
                                          const std::vector<GroupDraft>& drafts, std::size_t active);

// The status line's one writer, run after every action and update: a
// running mapping's line; else why a sub-page went back (said once); else a
// failure notice's own detail while it is shown; else what the shown group needs,
// then another group that a start refuses; else the planned preview; else
// the usual line. A refused start's notice ends here once the start's
// check passes.
void write_status_line(QuickAccessWindow& window, const DisplayChoices& choices,
                       const std::vector<GroupDraft>& drafts, std::size_t active);
// What an open sub-page is for: the active group, its route and, for the
// target page, the display it was opened for.
void bind_sub_page(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts, std::size_t active,
                   std::optional<std::string> display_id = std::nullopt);
bool sub_page_open(const QuickAccessWindow& window);
// Where the group of that id stands in the drafts, if they hold it.
std::optional<std::size_t> index_of_id(const std::vector<GroupDraft>& drafts, std::uint32_t id);
// The group shown while `file_active` is the one the files select: an
// open sub-page's own, while it has one (the file's selection is kept
// behind the page); otherwise the file's.
std::size_t keep_sub_page_group(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts,
                                std::size_t file_active);
// The group the file selects, for a save or a merge: the one kept behind an
// open sub-page, else the one shown.
std::size_t selected_in_file(const QuickAccessWindow& window, const std::vector<GroupDraft>& drafts,
                             std::size_t active);
// The selection kept behind a sub-page that has closed: shown now. True
// when it changed the group shown.
bool show_selection_behind_page(QuickAccessWindow& window, const DisplayChoices& choices,
                                const std::vector<GroupDraft>& drafts, const UiState& state);
// Back to the main page when what the open sub-page is for changed or went:
// its group removed or given another route, or its display gone. True when
// it closed; `by_another_program` has the line say why.
bool close_sub_page_without_subject(QuickAccessWindow& window, const DisplayChoices& choices,
                                    const std::vector<GroupDraft>& drafts, bool by_another_program);
// A failure notice with the status detail it shows while it stands.
void show_notice_detail(QuickAccessWindow& window, std::string text, std::string detail);

// The virtual display card of a draft after its sizing changed: the sizing
// texts, and the streaming screen's for a stream-only group.
void refresh_group_card(QuickAccessWindow& window, const DisplayChoices& choices, const GroupDraft& draft);

// The reference error text when there is nothing else to show: empty, or
// why the saved configuration cannot be used.
void clear_reference_error(QuickAccessWindow& window);

// The three parallel rows of display drop-down entries.
struct ChoiceRows {
    prop::StringList details;  // friendly names
    prop::StringList labels;   // choice_label
    prop::StringList ids;
};
ChoiceRows choice_rows(const DisplayChoices& choices);

// The virtual display card and reference result of the driver's default mode.
void publish_default_virtual_texts(QuickAccessWindow& window);

// The id of a target row; none for a negative index or a missing row.
std::optional<std::string> target_choice_id(const QuickAccessWindow& window, std::int64_t index);
std::optional<config::ReferenceSource> chosen_reference_source(const QuickAccessWindow& window);

// The card detail: 27″ from a stream diagonal or a target's effective
// size, "--" for a stream diagonal that does not parse, else "—".
std::string group_diagonal_label(const GroupDraft& draft, const DisplayChoices& choices);
// The targets of every mirror draft but the one at `index`.
std::vector<std::string> other_group_targets(const std::vector<GroupDraft>& drafts, std::size_t index);

}  // namespace orvo::quick_access

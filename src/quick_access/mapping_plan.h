// The mapping plan of a start from the Quick Access window: one request per
// group draft, validated like a plan file.
#pragma once

#include <vector>

#include "config/plan.h"
#include "quick_access/group_drafts.h"

namespace orvo::quick_access {

// The virtual mode of a stream-only draft: its sizing at its typed refresh.
TextResult<config::VirtualMode> stream_only_virtual_mode(const GroupDraft& draft);
TextResult<config::MappingGroupRequest> group_plan_request(const GroupDraft& draft);
// The first failing draft's text, or the plan validator's.
TextResult<std::vector<config::MappingGroupRequest>> build_mapping_plan(const std::vector<GroupDraft>& drafts);
// Why a mirror group whose saved target display is not listed cannot start.
std::string target_not_connected_text(std::uint32_t group_id);

// A group a start refuses before anything is sent, and why.
struct GroupRefusal {
    enum class Kind { target_gone, target_needed, reference_size_needed, not_plannable };
    std::size_t index = 0;
    Kind kind = Kind::not_plannable;
    std::string text;  // the start's own words
    bool stream_only = false;  // the group as the start would send it
};
// The groups a start refuses, in the order it says them: a mirror group
// whose display is not listed first, then one whose request cannot be built
// from its planned draft (`planned`, from `drafts`). The start and the idle
// status line both decide by it, so that the line never says less.
std::vector<GroupRefusal> refused_groups(const std::vector<GroupDraft>& drafts,
                                         const std::vector<GroupDraft>& planned, const DisplayChoices& displays);

}  // namespace orvo::quick_access

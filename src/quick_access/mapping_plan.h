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

}  // namespace orvo::quick_access

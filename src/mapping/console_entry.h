// The console's way into mapping: the virtual mode for `orvo map`'s
// target, and the two starts of `orvo map` and `orvo plan run`. Both starts
// use a cancel flag that is never set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/result.h"
#include "config/plan.h"
#include "mapping/session.h"

namespace orvo::mapping {

// The target id with the mode of the first saved mirror group for it that
// has a sizing request, else the default virtual mode.
Result<std::pair<std::string, config::VirtualMode>, MappingError> resolve_saved_target_mode(std::string target_id);

// The target display's current refresh rate in millihertz.
Result<std::uint32_t, MappingError> resolve_target_refresh(std::string_view target_id);
Result<std::uint32_t, MappingError> resolve_target_refresh(const std::vector<display::DisplayInfo>& displays,
                                                           std::string_view target_id);

// Called from renderer threads with group 0's frame rates and errors.
using ConsoleRendererCallback = std::shared_ptr<const std::function<void(const RendererEvent&)>>;

// Passes group 0's FrameRate and RendererError events on to the callback
// and drops every other event.
MappingEventSink renderer_event_adapter(ConsoleRendererCallback callback);

Result<MappingSession, MappingError> start_target_mapping(std::string target_id, config::VirtualMode mode,
                                                          ConsoleRendererCallback callback);
Result<MappingSession, MappingError> start_plan_mapping(config::MappingPlan plan, MappingEventSink sink);

}  // namespace orvo::mapping

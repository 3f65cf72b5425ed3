// The console's side of the UI's shutdown event `Local\ORVOShutdown-v1`.
#pragma once

#include <string>

#include "common/result.h"

namespace orvo::app {

inline constexpr const char* kShutdownEventName = "Local\\ORVOShutdown-v1";

// Sets the running UI's shutdown event: true when one was signalled, false
// when none runs (the event does not exist), or the failure text.
Result<bool, std::string> signal_shutdown();

}  // namespace orvo::app

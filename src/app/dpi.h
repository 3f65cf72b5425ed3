// Per-monitor DPI awareness at start-up, through a seam so that both ways
// the system refuses the call can be tested.
#pragma once

#include <cstdint>

#include "common/result.h"

namespace orvo::app {

// The DPI_AWARENESS_CONTEXT handle values.
enum class DpiContext : std::intptr_t { per_monitor_aware = -3, per_monitor_aware_v2 = -4 };

class DpiCalls {
public:
    virtual ~DpiCalls() = default;
    // SetProcessDpiAwarenessContext; false with last_error() set on failure.
    virtual bool set_process_dpi_awareness_context(DpiContext context) = 0;
    virtual std::uint32_t last_error() = 0;
    // The process is per-monitor aware (v1 or v2) right now.
    virtual bool is_per_monitor_aware() = 0;
};

DpiCalls& default_dpi_calls();

// Makes the process per-monitor aware: version 2 when the system has it.
// A refusal because the awareness is already set (access denied) or
// because version 2 is unknown (invalid parameter, Windows 10 before 1703
// and Wine) is fine as long as the process ends up per-monitor aware, if
// need be after asking for version 1. Otherwise fails with the Win32 code
// of the version-2 call.
Result<void, std::uint32_t> set_per_monitor_dpi_awareness(DpiCalls& calls);

}  // namespace orvo::app

// Names the calling thread for debuggers and crash reports.
#pragma once

namespace orvo::platform {

// Best effort: a failure leaves the thread unnamed.
void set_current_thread_name(const char* name) noexcept;

}  // namespace orvo::platform

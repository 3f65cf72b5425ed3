// The simulated machine's processes are per-monitor aware from the start,
// as a process with a manifest would be.
#include "app/dpi.h"

namespace orvo::app {
namespace {
class HostDpiCalls final : public DpiCalls {
public:
    bool set_process_dpi_awareness_context(DpiContext) override { return true; }
    std::uint32_t last_error() override { return 0; }
    bool is_per_monitor_aware() override { return true; }
};
}  // namespace

DpiCalls& default_dpi_calls() {
    static HostDpiCalls calls;
    return calls;
}

}  // namespace orvo::app

#include "quick_access/status_texts.h"

#include <fmt/format.h>

namespace orvo::quick_access::status_text {

std::string other_target_gone(std::uint32_t group_id) {
    return fmt::format("Output {} target not connected", group_id + 1ull);
}

std::string group_stopped(std::uint32_t group_id) {
    return fmt::format("Output {} stopped unexpectedly", group_id + 1ull);
}

std::string planned_preview(std::string_view size) { return fmt::format("Planned {} · Preview only", size); }

std::vector<std::string> all_titles() {
    std::vector<std::string> out;
    for (std::string_view t : {kStopped, kStarting, kRunning, kStopping, kNoDisplays, kActionFailed})
        out.emplace_back(t);
    return out;
}

std::vector<std::string> all_details() {
    std::vector<std::string> out;
    for (std::string_view t :
         {kChooseTarget, kConfigureStreamOnly, kChooseDisplay, kConnectDisplay, kTargetGone, kReferenceSizeNeeded,
          kTargetSizeUnusable, kPlanNeedsAttention, kGeometryNeedsAttention, kChangesNotSaved, kDiscoveryFailed,
          kPortsNotReserved, kCreatingDisplay, kMappingActive, kStartFailed, kRestoring, kCleanupErrors})
        out.emplace_back(t);
    out.push_back(other_target_gone(7));
    out.push_back(group_stopped(7));
    out.push_back(planned_preview("88888 × 88888"));
    return out;
}

}  // namespace orvo::quick_access::status_text

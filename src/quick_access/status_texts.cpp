/*
 * Turns zero-based group ids into sentences that name an output by its one-based number, and
 * gathers titles and details into two lists of owned strings. The details list calls the same
 * builders with sample arguments, so a check of its entries sees the wording that the page gets.
 * Nothing here keeps state, so the calls can come in any order.
 */
#include "quick_access/status_texts.h"

#include <fmt/format.h>

namespace orvo::quick_access::status_text {

// The ull widens the sum to 64 bits: id 0 reads "Output 1", and id 4294967295 reads 4294967296
// where a 32-bit sum would wrap to 0.
std::string other_target_gone(std::uint32_t group_id) {
    return fmt::format("Output {} target not connected", group_id + 1ull);
}

std::string other_target_needed(std::uint32_t group_id) {
    return fmt::format("Output {} target screen needed", group_id + 1ull);
}

std::string other_reference_size_needed(std::uint32_t group_id) {
    return fmt::format("Output {} reference size needed", group_id + 1ull);
}

std::string other_needs_attention(std::uint32_t group_id) {
    return fmt::format("Output {} needs attention", group_id + 1ull);
}

std::string group_stopped(std::uint32_t group_id) {
    return fmt::format("Output {} stopped unexpectedly", group_id + 1ull);
}

std::string changed_by_another_program(std::uint32_t group_id) {
    return fmt::format("Output {} was changed by another program", group_id + 1ull);
}

std::string removed_by_another_program(std::uint32_t group_id) {
    return fmt::format("Output {} was removed by another program", group_id + 1ull);
}

std::string not_added_file_full(std::uint32_t group_id) {
    return fmt::format("Output {} was not added: the file holds 8 groups", group_id + 1ull);
}

std::string selected_by_another_program(std::uint32_t group_id) {
    return fmt::format("Output {} was selected by another program", group_id + 1ull);
}

// `what` goes in unchanged: id 1 with "target" gives "Output 2’s target pick was dropped".
std::string held_pick_dropped(std::uint32_t group_id, std::string_view what) {
    return fmt::format("Output {}’s {} pick was dropped", group_id + 1ull, what);
}

std::string planned_preview(std::string_view size) { return fmt::format("Planned {} · Preview only", size); }

std::vector<std::string> all_titles() {
    std::vector<std::string> out;
    // The constants are views, and a string is built from a view only explicitly: emplace_back
    // does that, push_back would not compile.
    for (std::string_view t : {kStopped, kStarting, kRunning, kStopping, kNoDisplays, kActionFailed})
        out.emplace_back(t);
    return out;
}

std::vector<std::string> all_details() {
    std::vector<std::string> out;
    for (std::string_view t :
         {kChooseTarget, kConfigureStreamOnly, kConnectDisplay, kTargetGone, kReferenceSizeNeeded,
          kTargetSizeUnusable, kPlanNeedsAttention, kGeometryNeedsAttention, kChangesNotSaved, kDiscoveryFailed,
          kPortsNotReserved, kCreatingDisplay, kMappingActive, kStartFailed, kRestoring, kCleanupErrors})
        out.emplace_back(t);
    // Id 7 prints as 8, the number of the last group in a file of 8.
    out.push_back(other_target_gone(7));
    out.push_back(other_target_needed(7));
    out.push_back(other_reference_size_needed(7));
    out.push_back(other_needs_attention(7));
    out.push_back(group_stopped(7));
    out.push_back(changed_by_another_program(7));
    out.push_back(removed_by_another_program(7));
    out.push_back(not_added_file_full(7));
    out.push_back(selected_by_another_program(7));
    // The longest of the words that `what` can be.
    out.push_back(held_pick_dropped(7, "measurements"));
    out.push_back(planned_preview("88888 × 88888"));
    return out;
}

}  // namespace orvo::quick_access::status_text

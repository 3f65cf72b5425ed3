// The texts of the main page's status line: its titles and its details,
// in one place so that the window can be checked to show every one whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::quick_access::status_text {

inline constexpr std::string_view kStopped = "Stopped";
inline constexpr std::string_view kStarting = "Starting";
inline constexpr std::string_view kRunning = "Running";
inline constexpr std::string_view kStopping = "Stopping";
inline constexpr std::string_view kNoDisplays = "No displays";
inline constexpr std::string_view kActionFailed = "Action failed";

inline constexpr std::string_view kChooseTarget = "Choose a target screen to start";
inline constexpr std::string_view kConfigureStreamOnly = "Configure a stream-only screen to start";
inline constexpr std::string_view kConnectDisplay = "Connect or enable a physical display";
inline constexpr std::string_view kTargetGone = "Target display not connected";
inline constexpr std::string_view kReferenceSizeNeeded = "Reference display size needed";
inline constexpr std::string_view kTargetSizeUnusable = "Target screen size not usable";
inline constexpr std::string_view kPlanNeedsAttention = "Mapping plan needs attention";
inline constexpr std::string_view kGeometryNeedsAttention = "Geometry calculation needs attention";
inline constexpr std::string_view kChangesNotSaved = "Mapping group changes were not saved";
// Said once the changes a save could not write before are written.
inline constexpr std::string_view kHeldChangesSaved = "Mapping group changes were saved";
inline constexpr std::string_view kDiscoveryFailed = "Display discovery failed";
inline constexpr std::string_view kPortsNotReserved = "Couldn’t reserve streaming ports";
inline constexpr std::string_view kCreatingDisplay = "Creating virtual display…";
inline constexpr std::string_view kMappingActive = "Mapping is active";
inline constexpr std::string_view kStartFailed = "Couldn’t start mapping";
inline constexpr std::string_view kRestoring = "Restoring windows and display topology…";
inline constexpr std::string_view kCleanupErrors = "Cleanup completed with errors";

// Another group's target, named by its output number (id + 1).
std::string other_target_gone(std::uint32_t group_id);
// Another group that a start refuses: a mirror group without a target, a
// stream-only screen waiting for its reference's size, or settings its plan
// cannot be built from.
std::string other_target_needed(std::uint32_t group_id);
std::string other_reference_size_needed(std::uint32_t group_id);
std::string other_needs_attention(std::uint32_t group_id);
// A group that stopped while it ran.
std::string group_stopped(std::uint32_t group_id);
// An open sub-page went back to the main page: what it was for changed
// in, or went from, the file another program saved.
std::string changed_by_another_program(std::uint32_t group_id);
std::string removed_by_another_program(std::uint32_t group_id);
// A group the session added, not yet saved, found no free id in the file.
std::string not_added_file_full(std::uint32_t group_id);
// A pick not made because another program selected another group, not
// yet noticed: the page showed a group the file no longer selects.
std::string selected_by_another_program(std::uint32_t group_id);
// A pick held back (not saved yet) that another program's change of its
// group made impossible: dropped, and said so. `what`: "target",
// "reference", "strategy", "measurements" or "screen".
std::string held_pick_dropped(std::uint32_t group_id, std::string_view what);
// A calculated size shown before it is saved ("2560 × 1440").
std::string planned_preview(std::string_view size);

// Every title and every detail the status line can show, the ones with a
// number filled with the widest it can hold.
std::vector<std::string> all_titles();
std::vector<std::string> all_details();

}  // namespace orvo::quick_access::status_text

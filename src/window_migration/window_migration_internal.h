// The steps of window migration, exposed for its own tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "window_migration/window_migration.h"

namespace orvo::window_migration {

// The steps of a migration (and its tests) reach its parts through this.
struct MigrationAccess {
    static WindowMigrationParts& parts(WindowMigration& migration) { return migration; }
};

// What EnumWindows hands to collect_candidate_window.
struct EnumerationContext {
    std::vector<WindowPlacementRecord> candidates;
    std::optional<std::string> error;
    MonitorHandle target_monitor = 0;
    std::uint32_t own_process_id = 0;
};

// The EnumWindows callback: false stops the enumeration.
bool collect_candidate_window(WindowSystem& windows, WindowHandle window, EnumerationContext& context);
Result<std::vector<WindowPlacementRecord>, std::string> enumerate_candidate_windows(
    WindowSystem& windows, MonitorHandle target_monitor);

bool claim_window(std::uint64_t migration_id, const WindowPlacementRecord& key);
void release_window_claim(std::uint64_t migration_id, const WindowPlacementRecord& key);
void release_all_window_claims(std::uint64_t migration_id);
std::size_t window_claim_count(std::uint64_t migration_id);

void push_distinct_error(std::vector<std::string>& list, const std::string& text);

Result<Point, std::string> destination_position(const WindowPlacementRecord& record, std::int32_t window_left,
                                                std::int32_t window_top, std::int32_t width,
                                                std::int32_t height, std::int32_t source_left,
                                                std::int32_t source_top, const Rect& destination);
// The size a window gets on the destination: no larger than it, at least 1.
std::int32_t destination_extent(std::int32_t destination_extent, std::int32_t window_extent);

Result<void, std::string> move_window_to_virtual_display(const WindowMigrationEnv& env,
                                                         WindowPlacementRecord& record,
                                                         MonitorHandle target_monitor,
                                                         MonitorHandle virtual_monitor,
                                                         std::int32_t source_left, std::int32_t source_top,
                                                         const Rect& destination);

// The offset of workspace coordinates from screen coordinates for a window
// on `monitor` (none for a tool window, whose placement is in screen
// coordinates).
Point workspace_offset(WindowSystem& windows, WindowHandle window, MonitorHandle monitor);

}  // namespace orvo::window_migration

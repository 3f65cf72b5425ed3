// The diagnostics page's texts, and opening the log folder and a stream
// host's web panel with explorer.exe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "diagnostics/diagnostics.h"
#include "quick_access/shell.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

inline constexpr std::size_t kRecentActivityLimit = 40;

// "[age] LEVEL · module/stage · session\nmessage", the age counted back
// from `reference` (milliseconds since the Unix epoch).
std::string format_recent_activity_line(const diagnostics::DiagnosticRecord& record,
                                        std::uint64_t reference);

// Fills `diagnostics_records_text`, `diagnostics_log_path` and clears
// `diagnostics_action_error`: the records of the session of the newest
// error (or of all sessions), at most 40, oldest first.
void build_diagnostics_texts(QuickAccessWindow& window,
                             const std::vector<diagnostics::DiagnosticRecord>& snapshot,
                             const Result<std::string, diagnostics::LogError>& log_path);

// Opens the log file's folder; the error is the text to show.
Result<void, std::string> reveal_log_folder(ShellLauncher& launcher,
                                            const Result<std::string, diagnostics::LogError>& log_path);
// Opens https://localhost:<base port + 1>/.
Result<void, std::string> launch_web_panel(ShellLauncher& launcher, std::uint16_t base_port);

}  // namespace orvo::quick_access

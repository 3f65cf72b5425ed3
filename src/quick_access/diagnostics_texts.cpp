/*
 * Turns a snapshot of diagnostic records into the text of the diagnostics page, and opens the log
 * folder or the web panel through explorer. The page text is built in two passes: one finds the
 * session of the newest error, the other collects matching records, which the line formatter then
 * renders. Records are expected oldest first, since both passes walk the snapshot from its end.
 */
#include "quick_access/diagnostics_texts.h"

#include <algorithm>

#include <fmt/format.h>

namespace orvo::quick_access {

using diagnostics::DiagnosticRecord;

std::string format_recent_activity_line(const DiagnosticRecord& record, std::uint64_t reference) {
    // The times are unsigned, so a record later than the reference would wrap to a huge age; it
    // counts as 0 and reads "now".
    const std::uint64_t age = reference > record.time ? reference - record.time : 0;
    std::string age_text;
    if (age < 1000) {
        age_text = "now";
    } else if (age < 60000) {
        // Tenths of a second, rounded half up in whole numbers: no locale,
        // no binary fractions.
        const std::uint64_t tenths = (age + 50) / 100;
        // An age of 1250 gives 13 tenths and "-1.3s"; 59950 rounds up to "-60.0s" and still stays
        // in seconds.
        age_text = fmt::format("-{}.{}s", tenths / 10, tenths % 10);
    } else {
        age_text = fmt::format("-{}m", age / 60000);
    }
    std::string message = record.message;
    // A record takes exactly two lines, so the blank line between records stays unambiguous. A CR
    // LF pair becomes two spaces.
    std::replace(message.begin(), message.end(), '\r', ' ');
    std::replace(message.begin(), message.end(), '\n', ' ');
    const std::string session =
        record.mapping_session_id == "-" ? std::string() : " · " + record.mapping_session_id;
    return fmt::format("[{}] {} · {}/{}{}\n{}", age_text, diagnostics::level_name(record.level),
                       record.module, record.stage, session, message);
}

void build_diagnostics_texts(QuickAccessWindow& window, const std::vector<DiagnosticRecord>& snapshot,
                             const Result<std::string, diagnostics::LogError>& log_path) {
    std::optional<std::string> session;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (it->level == diagnostics::LogLevel::error) {
            // The search ends at the newest error even if it has no session; an older error's
            // session is not used, and records of all sessions are shown.
            if (it->mapping_session_id != "-") session = it->mapping_session_id;
            break;
        }
    }
    // Pointers into the snapshot, gathered newest first so that the limit drops the oldest
    // matches.
    std::vector<const DiagnosticRecord*> selected;
    for (auto it = snapshot.rbegin(); it != snapshot.rend() && selected.size() < kRecentActivityLimit; ++it) {
        if (!session || it->mapping_session_id == *session) selected.push_back(&*it);
    }
    if (selected.empty()) {
        window.set_diagnostics_records_text("No diagnostic records are available.");
    } else {
        // Ages count back from the newest selected record, not from the clock, so the last entry
        // reads "now".
        const std::uint64_t reference = selected.front()->time;
        std::string text;
        for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
            if (!text.empty()) text += "\n\n";
            text += format_recent_activity_line(**it, reference);
        }
        window.set_diagnostics_records_text(std::move(text));
    }
    window.set_diagnostics_log_path(log_path ? *log_path
                                             : fmt::format("Log path unavailable: {}", log_path.error().text));
    window.set_diagnostics_action_error("");
}

Result<void, std::string> reveal_log_folder(ShellLauncher& launcher,
                                            const Result<std::string, diagnostics::LogError>& log_path) {
    if (!log_path) return fail(fmt::format("Couldn’t locate the log folder: {}", log_path.error().text));
    const std::string folder = platform::parent_of(*log_path);
    if (folder.empty()) return fail(std::string("The diagnostic log path has no parent folder"));
    auto started = open_in_explorer(launcher, folder);
    if (!started) return fail(fmt::format("Couldn’t open the log folder: {}", started.error().text));
    return {};
}

Result<void, std::string> launch_web_panel(ShellLauncher& launcher, std::uint16_t base_port) {
    // The panel is one port above the base: 65534 gives 65535, while 65535 would give 65536, which
    // is no port.
    if (base_port == 65535) return fail(std::string("The Sunshine Web port is outside the valid range"));
    const std::string address = fmt::format("https://localhost:{}/", base_port + 1);
    auto started = open_in_explorer(launcher, address);
    if (!started) return fail(fmt::format("Couldn’t open the Sunshine Web panel: {}", started.error().text));
    return {};
}

}  // namespace orvo::quick_access

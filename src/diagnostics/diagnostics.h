// The diagnostics log: structured records as JSON lines in a size-limited,
// rotated orvo.log, the last 200 kept in memory for the UI, and a
// standard-error fallback for ERROR records before the log is opened.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format_text.h"
#include "common/result.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace orvo::diagnostics {

enum class LogLevel : std::uint8_t { debug = 0, info = 1, warn = 2, error = 3 };

// "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(LogLevel level);

struct MappingSessionId {
    std::uint32_t process_id = 0;
    std::uint64_t sequence = 0;
    friend bool operator==(const MappingSessionId&, const MappingSessionId&) = default;
};

struct DiagnosticRecord {
    std::uint64_t time = 0;
    LogLevel level = LogLevel::info;
    std::string module;
    std::string stage;
    std::string mapping_session_id;
    std::string message;
};

enum class LogErrorKind { not_found, invalid_input, io };

struct LogError {
    LogErrorKind kind = LogErrorKind::io;
    std::string text;
};

inline constexpr std::uint64_t kLogSizeLimit = 1'572'864;  // 1.5 MiB
inline constexpr std::size_t kRecentCapacity = 200;
inline constexpr std::size_t kWriteBufferSize = 8192;
// log_event keeps this many characters of a message: enough for any of the
// system's own texts with the paths and quotes in them, while an outside
// string that slipped into one still makes a small record.
inline constexpr std::size_t kMessageLimit = 2000;

// What the log needs of the platform; tests give fakes.
struct LogDependencies {
    platform::FileSystem* files = &platform::default_file_system();
    platform::Environment* environment = &platform::default_environment();
    platform::Clock* clock = &platform::default_clock();
};

// One open log. The process-wide one is made by init_diagnostics; tests make
// their own with other dependencies and limits.
class DiagnosticsLog {
public:
    static Result<std::unique_ptr<DiagnosticsLog>, LogError> open(
        const LogDependencies& deps, std::string path, std::uint64_t size_limit = kLogSizeLimit);

    Result<void, LogError> write_record(DiagnosticRecord record);
    std::vector<DiagnosticRecord> recent_records() const;
    const std::string& path() const { return path_; }
    std::uint64_t current_size() const;

    // Only for tests of the size boundaries.
    void set_current_size_for_test(std::uint64_t size);

private:
    DiagnosticsLog() = default;
    Result<void, LogError> rotate_locked();
    Result<void, LogError> reopen_locked();
    Result<void, LogError> write_out_locked();

    LogDependencies deps_;
    std::string path_;
    std::uint64_t size_limit_ = kLogSizeLimit;

    mutable std::mutex mutex_;
    std::unique_ptr<platform::File> file_;
    std::string buffer_;  // capacity kWriteBufferSize
    std::deque<DiagnosticRecord> recent_;
    std::uint64_t current_size_ = 0;
    // After a rotation whose reopen failed the old file is already renamed;
    // only the reopen is retried, so no rotated copy is lost.
    bool reopen_pending_ = false;
};

// Opens the process-wide log once; later calls return the same state.
Result<DiagnosticsLog*, LogError> init_diagnostics();
// Same, with other dependencies (first caller wins).
Result<DiagnosticsLog*, LogError> init_diagnostics(const LogDependencies& deps);

// Never throws; a record that cannot be written is reported on standard
// error and otherwise lost. Invalid UTF-8 is written with U+FFFD, and a
// message longer than kMessageLimit characters is cut there, with "…".
void log_event(LogLevel level, std::string_view module, std::string_view stage,
               const std::optional<MappingSessionId>& session, std::string_view message) noexcept;

Result<std::string, LogError> serialize_record(const DiagnosticRecord& record);
// The compact JSON string form, escaped as the log writes it (shared with
// the configuration writer).
void append_json_string(std::string& out, std::string_view text);

Result<std::string, LogError> log_file_path();
Result<std::string, LogError> log_file_path(platform::Environment& environment);
std::string rotated_log_path(std::string_view log_path, int copy);
std::uint64_t unix_time_millis();
MappingSessionId new_mapping_session_id();
std::string format_mapping_session_id(const MappingSessionId& id);
std::string format_session(const std::optional<MappingSessionId>& id);
std::vector<DiagnosticRecord> recent_records();

// Where the standard-error fallback and the writer's own failures go
// (standard error unless a test redirects it).
void set_stderr_sink_for_test(void (*sink)(std::string_view line));
// Prints "warning: {}" plus a line feed to standard error; never throws.
void print_warning(std::string_view text) noexcept;

// Module names.
namespace module {
inline constexpr std::string_view cli = "cli";
inline constexpr std::string_view tray = "tray";
inline constexpr std::string_view ui = "ui";
inline constexpr std::string_view controller = "controller";
inline constexpr std::string_view mapping = "mapping";
inline constexpr std::string_view renderer = "renderer";
inline constexpr std::string_view sunshine = "sunshine";
}  // namespace module

// Fixed texts of the vocabulary.
namespace text {
inline constexpr std::string_view cli_started = "ORVO CLI started";
inline constexpr std::string_view tray_started = "ORVO tray started";
inline constexpr std::string_view starting_mapping = "starting mapping";
inline constexpr FormatText<std::size_t> starting_mapping_plan = "starting mapping plan with {} group(s)";
inline constexpr FormatText<std::string_view> mapping_active_on = "mapping active on {}";
inline constexpr FormatText<std::size_t> mapping_active_with = "mapping active with {} group(s)";
inline constexpr std::string_view mapping_stopped = "mapping stopped";
inline constexpr FormatText<std::string_view, std::string_view> invalid_copy_mode = "invalid {}={}; using full source copy";
inline constexpr std::string_view dirty_copy_enabled = "dirty source copy diagnostics enabled";
inline constexpr FormatText<std::size_t> plan_requested = "mapping plan requested with {} group(s)";
inline constexpr std::string_view mapping_is_active = "mapping is active";
inline constexpr std::string_view completed_during_shutdown =
    "mapping completed during shutdown and was stopped";
inline constexpr std::string_view cancelled_during_shutdown =
    "mapping startup cancelled during shutdown";
inline constexpr FormatText<std::string_view> init_failed_warning = "diagnostics initialization failed: {}";
inline constexpr std::string_view record_too_large =
    "maximum log file size is too small for a diagnostic record";
// Between the two: what else was looked at on host (platform::app_data_fallbacks_tried).
inline constexpr FormatText<std::string_view> localappdata_unavailable =
    "LOCALAPPDATA is unavailable{}; cannot locate the ORVO log directory";
}  // namespace text

}  // namespace orvo::diagnostics

/*
 * Turns log calls into JSON lines in a size-limited file and keeps the newest records in memory.
 * log_event builds a DiagnosticRecord, reads the global log pointer and calls write_record, which
 * serializes before it takes the mutex, then rotates if needed and writes. Until init_diagnostics
 * has published a log through that pointer, errors go to standard error and lower levels are
 * dropped. The methods ending in _locked touch the file, buffer and size counter without locking,
 * so their caller must already hold the mutex.
 */
#include "diagnostics/diagnostics.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "common/text.h"

namespace orvo::diagnostics {
namespace {

// Shared by all threads and never reset, so a sequence number is not repeated within one process.
std::atomic<std::uint64_t> g_session_sequence{1};
// Null until init_diagnostics succeeds. Once set it is neither replaced nor freed, which is why
// readers may keep using a loaded pointer without a lock.
std::atomic<DiagnosticsLog*> g_log{nullptr};
std::atomic<void (*)(std::string_view)> g_stderr_sink{nullptr};

// The sink is called inside a noexcept function, so one that throws ends the process.
void write_stderr(std::string_view line) noexcept {
    if (auto sink = g_stderr_sink.load()) {
        sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The test is made on max - b, which cannot wrap, before anything is added. A wrapped sum would
// look small and make a full file seem to have room.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    return a > max - b ? max : a + b;
}

LogError io_error(const platform::OsError& e) { return LogError{LogErrorKind::io, e.text}; }

}  // namespace

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "DEBUG";
        case LogLevel::info: return "INFO";
        case LogLevel::warn: return "WARN";
        case LogLevel::error: return "ERROR";
    }
    // Reached only by a value cast from outside the four enumerators.
    return "INFO";
}

// Appends to out, quotes included. Bytes from 0x20 up, among them 0x7F and the bytes of multi-byte
// UTF-8, pass through unchanged, so the text must already be valid UTF-8 for the result to be
// valid JSON.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fall into the
        // control-character branch below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

Result<std::string, LogError> serialize_record(const DiagnosticRecord& record) {
    std::string line;
    line.reserve(96 + record.module.size() + record.stage.size() +
                 record.mapping_session_id.size() + record.message.size());
    // The largest 64-bit value has 20 digits, so 24 bytes suffice and the conversion cannot run
    // out of room.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, record.time);
    (void)ec;
    line += "{\"time\":";
    line.append(digits, end);
    line += ",\"level\":\"";
    line += level_name(record.level);
    line += "\",\"module\":";
    append_json_string(line, record.module);
    line += ",\"stage\":";
    append_json_string(line, record.stage);
    line += ",\"mapping_session_id\":";
    append_json_string(line, record.mapping_session_id);
    line += ",\"message\":";
    append_json_string(line, record.message);
    line += '}';
    return line;
}

// Only builds the path and creates nothing; DiagnosticsLog::open makes the folders. Without a root
// folder the error names the other places that were tried.
Result<std::string, LogError> log_file_path(platform::Environment& environment) {
    const std::optional<std::string> root = platform::local_app_data_folder(environment);
    if (!root)
        return fail(LogError{LogErrorKind::not_found,
                             text::localappdata_unavailable(platform::app_data_fallbacks_tried())});
    return platform::join_path(platform::join_path(platform::join_path(*root, "ORVO"), "logs"),
                               "orvo.log");
}

Result<std::string, LogError> log_file_path() { return log_file_path(platform::default_environment()); }

std::string rotated_log_path(std::string_view log_path, int copy) {
    std::string name = platform::file_name_of(log_path);
    const std::string suffix = "." + std::to_string(copy);
    // A path that ends in a separator has no file name, so the default one is put in: "a/" with
    // copy 2 gives "a/orvo.log.2", while "a/orvo.log" just gains ".2".
    if (name.empty()) return platform::join_path(log_path, "orvo.log" + suffix);
    return std::string(log_path) + suffix;
}

std::uint64_t unix_time_millis() {
    return platform::filetime_to_unix_millis(platform::default_clock().system_filetime());
}

MappingSessionId new_mapping_session_id() {
    // fetch_add returns the value before the increment in one atomic step, so threads asking at
    // once get different numbers.
    return MappingSessionId{platform::current_process_id(), g_session_sequence.fetch_add(1)};
}

std::string format_mapping_session_id(const MappingSessionId& id) {
    return fmt::format("{}-{}", id.process_id, id.sequence);
}

std::string format_session(const std::optional<MappingSessionId>& id) {
    return id ? format_mapping_session_id(*id) : std::string("-");
}

// --- DiagnosticsLog ---------------------------------------------------------

Result<std::unique_ptr<DiagnosticsLog>, LogError> DiagnosticsLog::open(const LogDependencies& deps,
                                                                       std::string path,
                                                                       std::uint64_t size_limit) {
    const std::string folder = platform::parent_of(path);
    // A bare file name has no parent, and then there is no folder to create.
    if (!folder.empty()) {
        if (auto made = deps.files->create_directories(folder); !made) return fail(io_error(made.error()));
    }
    auto file = deps.files->open_append(path);
    if (!file) return fail(io_error(file.error()));
    auto size = (*file)->size();
    if (!size) return fail(io_error(size.error()));  // the file closes with its handle

    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<DiagnosticsLog> log(new DiagnosticsLog());
    log->deps_ = deps;
    log->path_ = std::move(path);
    log->size_limit_ = size_limit;
    log->file_ = std::move(*file);
    log->buffer_.reserve(kWriteBufferSize);
    // Bytes left by earlier runs count towards the limit, because the file is opened for
    // appending.
    log->current_size_ = *size;
    return log;
}

std::uint64_t DiagnosticsLog::current_size() const {
    std::lock_guard lock(mutex_);
    return current_size_;
}

void DiagnosticsLog::set_current_size_for_test(std::uint64_t size) {
    std::lock_guard lock(mutex_);
    current_size_ = size;
}

std::vector<DiagnosticRecord> DiagnosticsLog::recent_records() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the caller can walk the list while other threads go on logging.
    return std::vector<DiagnosticRecord>(recent_.begin(), recent_.end());
}

Result<void, LogError> DiagnosticsLog::write_out_locked() {
    if (buffer_.empty()) return {};
    auto written = file_->write_all(buffer_);
    // A failed write-out loses that record rather than writing it again,
    // possibly in part, ahead of later ones.
    buffer_.clear();
    if (!written) return fail(io_error(written.error()));
    return {};
}

// The old handle is replaced only after the new open succeeds. On failure file_ stays usable and
// reopen_pending_ keeps its value, so the next record tries again.
Result<void, LogError> DiagnosticsLog::reopen_locked() {
    auto file = deps_.files->open_append(path_);
    if (!file) return fail(io_error(file.error()));
    file_ = std::move(*file);  // the previous file closes here; its buffer is empty
    current_size_ = 0;
    reopen_pending_ = false;
    return {};
}

// Shifts the copies from the oldest to the newest: .2 is deleted, .1 becomes .2, the log becomes
// .1. In the opposite order each rename would land on a copy that had not moved yet. A failed step
// returns before reopen_pending_ is set, so the next record over the limit starts again from the
// top.
Result<void, LogError> DiagnosticsLog::rotate_locked() {
    // Anything still buffered belongs to the file about to be renamed.
    if (auto out = write_out_locked(); !out) return out;
    const std::string copy1 = rotated_log_path(path_, 1);
    const std::string copy2 = rotated_log_path(path_, 2);
    platform::FileSystem& fs = *deps_.files;
    if (fs.exists(copy2)) {
        if (auto r = fs.remove_file(copy2); !r) return fail(io_error(r.error()));
    }
    if (fs.exists(copy1)) {
        if (auto r = fs.move_replace(copy1, copy2, false); !r) return fail(io_error(r.error()));
    }
    if (fs.exists(path_)) {
        if (auto r = fs.move_replace(path_, copy1, false); !r) return fail(io_error(r.error()));
    }
    // From here on the renames are done: should the reopen fail, only the
    // reopen is tried again, so no rotated copy is deleted twice.
    reopen_pending_ = true;
    return reopen_locked();
}

// The record is taken by value because its message may be emptied here and it is then moved into
// the recent list. Serializing ahead of the lock keeps the time other writers wait short.
Result<void, LogError> DiagnosticsLog::write_record(DiagnosticRecord record) {
    auto serialized = serialize_record(record);
    if (!serialized) return fail(serialized.error());
    std::string line = std::move(*serialized);
    line.push_back('\n');

    if (line.size() > size_limit_) {
        record.message.clear();
        auto shrunk = serialize_record(record);
        if (!shrunk) return fail(shrunk.error());
        // The shrunk line has no line feed yet, so equality is already one byte too many: 122
        // bytes need a limit of at least 123.
        if (shrunk->size() >= size_limit_)
            return fail(LogError{LogErrorKind::invalid_input, std::string(text::record_too_large)});
        line = std::move(*shrunk);
        line.push_back('\n');
    }

    const bool is_error = record.level == LogLevel::error;
    std::lock_guard lock(mutex_);

    // The record is listed before any file work, so one lost to a failed rotation or write still
    // shows in recent_records. A record refused above as too large does not.
    if (recent_.size() >= kRecentCapacity) recent_.pop_front();
    recent_.push_back(std::move(record));

    if (reopen_pending_) {
        // The file in hand was already renamed away; try to get the new one
        // and otherwise go on writing through the one still open.
        (void)reopen_locked();
    } else if (current_size_ != 0 && saturating_add(current_size_, line.size()) > size_limit_) {
        if (auto rotated = rotate_locked(); !rotated) return rotated;
    }

    if (line.size() >= kWriteBufferSize) {
        // A line this long bypasses the buffer, so earlier bytes must go out first to keep the
        // records in order.
        if (auto out = write_out_locked(); !out) return out;
        auto direct = file_->write_all(line);
        if (!direct) return fail(io_error(direct.error()));
        current_size_ = saturating_add(current_size_, line.size());
    } else {
        buffer_.append(line);
        current_size_ = saturating_add(current_size_, line.size());
        // Written out at once, so each record gets a write_all call of its own and none waits in
        // memory for the next one.
        if (auto out = write_out_locked(); !out) return out;
    }
    if (is_error) {
        // Errors alone wait for the disk. The mutex is still held, so other writers wait with
        // them.
        if (auto flushed = file_->flush_to_disk(); !flushed) return fail(io_error(flushed.error()));
    }
    return {};
}

// --- process-wide log ------------------------------------------------------

Result<DiagnosticsLog*, LogError> init_diagnostics(const LogDependencies& deps) {
    // A failed attempt stores nothing, so a later call can try again.
    if (DiagnosticsLog* existing = g_log.load()) return existing;
    auto path = log_file_path(*deps.environment);
    if (!path) return fail(path.error());
    auto opened = DiagnosticsLog::open(deps, std::move(*path));
    if (!opened) return fail(opened.error());
    DiagnosticsLog* fresh = opened->release();
    DiagnosticsLog* expected = nullptr;
    // Several threads may get this far, each with the file open. One exchange succeeds; for the
    // others it puts the winner's pointer into expected.
    if (!g_log.compare_exchange_strong(expected, fresh)) {
        delete fresh;  // another thread won; its state is the one in use
        return expected;
    }
    return fresh;
}

Result<DiagnosticsLog*, LogError> init_diagnostics() { return init_diagnostics(LogDependencies{}); }

void log_event(LogLevel level, std::string_view module, std::string_view stage,
               const std::optional<MappingSessionId>& session, std::string_view message) noexcept {
    try {
        const std::uint64_t time = unix_time_millis();
        std::string session_text = format_session(session);
        // Loaded once, so the null test and the write below use the same pointer.
        DiagnosticsLog* log = g_log.load();
        if (log == nullptr) {
            if (level == LogLevel::error) {
                write_stderr(fmt::format("ORVO error [{}:{} session={}]: {}\n", sanitize_utf8(module),
                                         sanitize_utf8(stage), session_text,
                                         sanitize_utf8(cut_text(message, kMessageLimit))));
            }
            return;
        }
        // The message is cut before it is sanitized, so a huge one costs no more than its kept
        // part.
        DiagnosticRecord record{time,
                                level,
                                sanitize_utf8(module),
                                sanitize_utf8(stage),
                                std::move(session_text),
                                sanitize_utf8(cut_text(message, kMessageLimit))};
        auto written = log->write_record(std::move(record));
        if (!written)
            write_stderr(fmt::format("ORVO diagnostics write failed: {}\n", written.error().text));
    } catch (...) {
        // Out of memory or a formatting fault: the log must never take its
        // caller (a hook, a window procedure, a destructor) down with it.
        write_stderr("ORVO diagnostics write failed: unexpected failure\n");
    }
}

std::vector<DiagnosticRecord> recent_records() {
    DiagnosticsLog* log = g_log.load();
    if (log == nullptr) return {};
    return log->recent_records();
}

void set_stderr_sink_for_test(void (*sink)(std::string_view line)) { g_stderr_sink.store(sink); }

void print_warning(std::string_view text) noexcept {
    try {
        // Built as one string so that the prefix, text and line feed reach the sink in a single
        // call.
        std::string line = "warning: ";
        line += text;
        line += '\n';
        write_stderr(line);
    } catch (...) {
    }
}

}  // namespace orvo::diagnostics

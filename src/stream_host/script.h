// The Sunshine instance-manager script: where it is installed, how it is
// run through powershell.exe, and how its one-line JSON reply is read.
// Every failure is one text for the caller; nothing is logged here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/format_text.h"
#include "common/result.h"
#include "stream_host/process.h"

namespace orvo::stream_host {

inline constexpr std::string_view kScriptFolder = "installer";
inline constexpr std::string_view kScriptFileName = "manage-sunshine-instance.ps1";

// The reply the script prints as the last non-blank line of its output.
struct ScriptResponse {
    bool ok = false;
    std::optional<std::uint16_t> port;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> message;
};

// A started instance as the script reports it.
struct StreamHostInstance {
    std::uint32_t pid = 0;
    std::uint16_t port = 0;
};

namespace text {
inline constexpr std::string_view script_missing =
    "The Sunshine instance manager is missing from this installation";
inline constexpr FormatText<std::string_view> launch_failed = "Couldn’t launch the Sunshine manager: {}";
inline constexpr FormatText<std::string_view> cleanup_launch_failed = "Couldn’t launch Sunshine cleanup: {}";
inline constexpr FormatText<std::string_view, std::string_view> invalid_json = "Sunshine manager returned invalid JSON ({}): {}";
inline constexpr FormatText<std::string_view> no_result_with_error = "Sunshine manager returned no result: {}";
inline constexpr std::string_view no_result = "Sunshine manager returned no result";
inline constexpr std::string_view no_port = "Sunshine manager did not report its deployed port";
inline constexpr std::string_view no_pid = "Sunshine manager did not report its process ID";
inline constexpr FormatText<std::int32_t> exited_with = "Sunshine manager exited with status {}";
inline constexpr FormatText<std::int32_t> cleanup_exited_with = "Sunshine cleanup exited with status {}";
inline constexpr FormatText<std::string_view> invalid_stream_host_id =
    "Sunshine manager was not started: the stream host id {} is not a braced GUID";
}  // namespace text

// powershell.exe by its full path under the system folder, so a copy in
// the executable's folder or the current folder is never the one run.
OsResult<std::string> powershell_path(StreamHostSystem& system);

// "installer\manage-sunshine-instance.ps1" beside the running executable,
// when that names an existing file.
Result<std::string, std::string> locate_stream_host_script(StreamHostSystem& system);
Result<std::string, std::string> locate_stream_host_script();

// powershell.exe with every argument up to and including the script path
// (run with -File, never as a command string), no window; the caller
// appends the action's arguments.
OsResult<ChildCommand> stream_host_script_command(StreamHostSystem& system, const std::string& script_path);
OsResult<ChildCommand> stream_host_script_command(const std::string& script_path);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in hexadecimal digits of either case.
bool is_braced_guid(std::string_view text);

Result<StreamHostInstance, std::string> launch_stream_host(StreamHostSystem& system, bool restart,
                                                           std::uint32_t group_id,
                                                           const std::string& stream_host_id,
                                                           std::uint16_t port);
Result<StreamHostInstance, std::string> launch_stream_host(bool restart, std::uint32_t group_id,
                                                           const std::string& stream_host_id,
                                                           std::uint16_t port);

Result<void, std::string> stop_all_stream_hosts(StreamHostSystem& system);
Result<void, std::string> stop_all_stream_hosts();

// Reads the reply from the captured standard output and standard error.
Result<ScriptResponse, std::string> parse_stream_host_reply(std::string_view output, std::string_view error);

// One line as a ScriptResponse; the error is the JSON reader's text.
Result<ScriptResponse, std::string> parse_script_response(std::string_view line);

}  // namespace orvo::stream_host

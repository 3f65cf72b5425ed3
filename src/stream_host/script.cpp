/*
 * Runs the script beside the executable through powershell.exe and turns its captured output and
 * exit code into an instance or one error text. A launch or a stop locates the script, builds the
 * command, runs the child through the given StreamHostSystem and parses the last non-blank output
 * line. A reply counts as success when it says ok and the exit code is zero; a launch also needs a
 * port and a pid. No state is kept between calls, and the overloads without a system argument
 * forward to the default one.
 */
#include "stream_host/script.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "config/json_strict.h"
#include "platform/fs.h"

namespace orvo::stream_host {
namespace {

// The four white space characters of JSON. A line holding something else, such as a form feed, is
// therefore not blank and goes to the JSON reader.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_json_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string parent_folder(const std::string& path) {
    std::string parent = platform::parent_of(path);
    // "/orvo" and "C:\orvo.exe" still have a folder; a bare name has none.
    if (parent.empty() && !path.empty() && (path.front() == '/' || path.front() == '\\'))
        parent = path.substr(0, 1);
    return parent;
}

// Each value is an argument of its own, and the id is passed on unchecked: launch_stream_host
// tests it with is_braced_guid first.
std::vector<std::string> start_arguments(bool restart, std::uint32_t group_id,
                                         const std::string& stream_host_id, std::uint16_t port) {
    return {"-Action", restart ? "Restart" : "Start", "-GroupId", std::to_string(group_id),
            "-DisplayId", stream_host_id, "-Port", std::to_string(port)};
}

// Runs the script with the action's arguments; the launch error is the
// operating system's text.
Result<std::pair<ScriptResponse, std::int32_t>, std::string> run_script(
    StreamHostSystem& system, const std::string& script, std::vector<std::string> action,
    const FormatText<std::string_view>& launch_error) {
    // A command that cannot be built ends here, before a child is started, with the same kind of
    // text as a child that fails to start.
    auto command = stream_host_script_command(system, script);
    if (!command) return fail(launch_error(command.error().text));
    for (auto& argument : action) command->arguments.push_back(std::move(argument));
    auto output = system.run_child(*command);
    if (!output) return fail(launch_error(output.error().text));
    // An unreadable reply is the error whatever the exit code was; the code is handed on only
    // beside a parsed reply.
    auto reply = parse_stream_host_reply(output->output, output->error);
    if (!reply) return fail(std::move(reply.error()));
    return std::pair{std::move(*reply), output->exit_code};
}

// The key whose second appearance comes first in the object, if any. The
// reply is outside input and can be long: this sorts the members' places
// by key (stable, so equal keys stay in file order) instead of comparing
// every pair.
const std::string* first_repeated_key(const json::Value& root) {
    // A reply in array form has no keys to repeat.
    if (root.kind != json::Value::Kind::object) return nullptr;
    const auto& members = root.members;
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // For the keys a, b, b, a the sorted places are 0, 3, 1, 2. Neighbours with equal keys offer
    // places 3 and 2, and the smaller one names b, whose repetition comes first in the line.
    // Without the stable order a key's first place could be offered as its repetition.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].key < members[b].key; });
    std::size_t first = members.size();
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (members[order[i]].key == members[order[i - 1]].key && order[i] < first) first = order[i];
    }
    // The returned pointer leads into root and is good only while root lives and is unchanged.
    return first == members.size() ? nullptr : &members[first].key;
}

}  // namespace

OsResult<std::string> powershell_path(StreamHostSystem& system) {
    auto folder = system.system_directory();
    if (!folder) return fail(std::move(folder.error()));
    return platform::join_path(
        platform::join_path(platform::join_path(*folder, "WindowsPowerShell"), "v1.0"), "powershell.exe");
}

Result<std::string, std::string> locate_stream_host_script(StreamHostSystem& system) {
    auto executable = system.executable_path();
    // A failure to read the executable's path is not passed on; it ends in the same text as a
    // missing file.
    if (executable) {
        const std::string folder = parent_folder(*executable);
        if (!folder.empty()) {
            std::string candidate =
                platform::join_path(platform::join_path(folder, kScriptFolder), kScriptFileName);
            if (system.is_file(candidate)) return candidate;
        }
    }
    return fail(std::string(text::script_missing));
}

Result<std::string, std::string> locate_stream_host_script() {
    return locate_stream_host_script(default_stream_host_system());
}

OsResult<ChildCommand> stream_host_script_command(StreamHostSystem& system, const std::string& script_path) {
    auto program = powershell_path(system);
    if (!program) return fail(std::move(program.error()));
    ChildCommand command;
    command.program = std::move(*program);
    // PowerShell hands everything after the -File path to the script, so the path must stay last
    // here for run_script to append the action's arguments. With -NonInteractive a prompt becomes
    // an error instead of a wait for input nobody can give.
    command.arguments = {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                         "-File", script_path};
    command.creation_flags = kCreateNoWindow;
    return command;
}

OsResult<ChildCommand> stream_host_script_command(const std::string& script_path) {
    return stream_host_script_command(default_stream_host_system(), script_path);
}

bool is_braced_guid(std::string_view text) {
    static constexpr std::string_view shape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    // The equal length, 38 characters, keeps text[i] in range below and refuses anything added
    // after the closing brace.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        if (shape[i] != 'x') {
            if (c != shape[i]) return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

Result<StreamHostInstance, std::string> launch_stream_host(StreamHostSystem& system, bool restart,
                                                           std::uint32_t group_id,
                                                           const std::string& stream_host_id,
                                                           std::uint16_t port) {
    auto script = locate_stream_host_script(system);
    if (!script) return fail(std::move(script.error()));
    // The id comes from a display's identity and goes on a command line.
    if (!is_braced_guid(stream_host_id))
        return fail(text::invalid_stream_host_id(sanitize_utf8(stream_host_id)));
    auto ran = run_script(system, *script, start_arguments(restart, group_id, stream_host_id, port),
                          text::launch_failed);
    if (!ran) return fail(std::move(ran.error()));
    auto& [reply, exit_code] = *ran;
    if (reply.ok && exit_code == 0) {
        // With both missing, the port is the one reported.
        if (!reply.port) return fail(std::string(text::no_port));
        if (!reply.pid) return fail(std::string(text::no_pid));
        // The port is the one the script reports, which can differ from the one asked for.
        return StreamHostInstance{*reply.pid, *reply.port};
    }
    // A message takes precedence over the exit code, even an empty one, and even when ok was true
    // but the exit code was not zero.
    if (reply.message) return fail(std::move(*reply.message));
    return fail(text::exited_with(exit_code));
}

Result<StreamHostInstance, std::string> launch_stream_host(bool restart, std::uint32_t group_id,
                                                           const std::string& stream_host_id,
                                                           std::uint16_t port) {
    return launch_stream_host(default_stream_host_system(), restart, group_id, stream_host_id, port);
}

Result<void, std::string> stop_all_stream_hosts(StreamHostSystem& system) {
    auto script = locate_stream_host_script(system);
    if (!script) return fail(std::move(script.error()));
    auto ran = run_script(system, *script, {"-Action", "StopAll"}, text::cleanup_launch_failed);
    if (!ran) return fail(std::move(ran.error()));
    auto& [reply, exit_code] = *ran;
    // Unlike a launch, a stop does not look at port or pid.
    if (reply.ok && exit_code == 0) return {};
    if (reply.message) return fail(std::move(*reply.message));
    return fail(text::cleanup_exited_with(exit_code));
}

Result<void, std::string> stop_all_stream_hosts() { return stop_all_stream_hosts(default_stream_host_system()); }

Result<ScriptResponse, std::string> parse_script_response(std::string_view line) {
    return json::read_document(line, [](const json::Value& root) {
        // Every repeated key is refused, known to us or not.
        if (const auto* repeated = first_repeated_key(root))
            json::throw_at(root, fmt::format("duplicate field {}", json::backticked(*repeated)));
        // The order of these names fixes the indexes used below, and it is also the order in which
        // an array reply such as [false,54348,99,"port in use"] fills the fields.
        json::Record record(root, "ScriptResponse", {"ok", "port", "pid", "message"}, json::UnknownKeys::skip);
        ScriptResponse response;
        response.ok = json::read_bool(record.required(0));
        // A null reads as none, just like an absent key; 0 remains a value.
        response.port = json::read_optional(record.get(1), [](const json::Value& v) {
            // The limit given to the reader keeps the cast from losing bits: 65536 is an error,
            // not port 0.
            return static_cast<std::uint16_t>(json::read_unsigned(v, 65535, "a port number"));
        });
        response.pid = json::read_optional(record.get(2), [](const json::Value& v) { return json::read_u32(v); });
        response.message =
            json::read_optional(record.get(3), [](const json::Value& v) { return json::read_string(v); });
        return response;
    });
}

Result<ScriptResponse, std::string> parse_stream_host_reply(std::string_view output, std::string_view error) {
    // The views below point into this copy, so it must stay alive until the loop is done.
    const std::string decoded = sanitize_utf8(output);
    std::string_view rest = decoded;
    // Lines from the last to the first; the text after the last line feed
    // is a line too.
    for (;;) {
        const std::size_t feed = rest.rfind('\n');
        std::string_view line = feed == std::string_view::npos ? rest : rest.substr(feed + 1);
        if (!trim(line).empty()) {
            // The last non-blank line decides alone: if it does not parse, earlier lines are not
            // tried. The reader gets the line untrimmed; only the quotation in the error is
            // trimmed.
            auto response = parse_script_response(line);
            if (!response)
                return fail(text::invalid_json(response.error(), cut_text(trim(line))));
            return response;
        }
        if (feed == std::string_view::npos) break;
        // Dropping the line feed along with the line makes rest shorter on each pass, so the loop
        // ends.
        rest = rest.substr(0, feed);
        // A carriage return before the line feed belongs to the line ending.
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    }
    // Standard error is used only when standard output held nothing but blank lines.
    const std::string error_text = sanitize_utf8(error);
    const std::string_view trimmed = trim(error_text);
    if (!trimmed.empty()) return fail(text::no_result_with_error(trimmed));
    return fail(std::string(text::no_result));
}

}  // namespace orvo::stream_host

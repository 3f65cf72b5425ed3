// `orvo list` and the `orvo config` family.
#include <fmt/format.h>

#include "cli/commands.h"
#include "common/text.h"
#include "config/storage.h"
#include "display/display.h"
#include "mapping/session.h"

namespace orvo::cli {

namespace {

CliError config_error(const config::ConfigError& e) { return typed_error("ConfigError", e.message()); }
CliError display_error(const display::DisplayError& e) {
    CliError out;
    out.display = e.message();
    out.debug = e.debug();
    return out;
}

Result<std::vector<display::DisplayInfo>, CliError> current_displays() {
    const auto env = mapping::resolved_env({});
    auto displays = display::read_displays(*env.displays, true);
    if (!displays) return fail(display_error(displays.error()));
    return std::move(*displays);
}

std::string list_line(const display::DisplayInfo& d) {
    return fmt::format("id={}\tname={}\tdevice={}\tconnector={}\tsunshine={}\trect={},{},{},{}\tnative={}x{}\trefresh={}/{}\t{}{}",
                       d.id, d.name, d.device, d.connector, d.stream_host_id ? *d.stream_host_id : "-", d.rect.left,
                       d.rect.top, d.rect.right - d.rect.left, d.rect.bottom - d.rect.top, d.native_width,
                       d.native_height, d.refresh_numerator, d.refresh_denominator, d.primary ? "primary " : "",
                       d.is_virtual ? "virtual" : "physical");
}

// Loads the configuration for a change: a configuration that only loaded
// with a warning is not to be overwritten.
Result<config::AppConfig, CliError> load_for_change(const config::ConfigPaths& paths) {
    auto loaded = config::load_app_config(paths);
    if (!loaded) return fail(config_error(loaded.error()));
    if (loaded->warning)
        return fail(message_error(
            fmt::format("{}; run `orvo config reset` before replacing a bad config", *loaded->warning)));
    return std::move(loaded->config);
}

CliResult save_group0_route(const config::ConfigPaths& paths, config::AppConfig config,
                            config::GroupRouteConfig route, Console& console) {
    auto* group = config::find_group_config(config, 0);
    if (!group) return fail(message_error("Output 1 is not present in the saved configuration"));
    group->route = std::move(route);
    auto saved = config::save_app_config(paths, config);
    if (!saved) return fail(config_error(saved.error()));
    console.out_line("saved=" + paths.current);
    return {};
}

}  // namespace

std::vector<display::DisplayInfo> find_displays_by_id(std::vector<display::DisplayInfo> displays,
                                                      std::string_view id) {
    std::vector<display::DisplayInfo> out;
    for (auto& d : displays)
        if (equals_ignore_ascii_case(d.id, id)) out.push_back(std::move(d));
    return out;
}

CliResult list_command(Console& console) {
    auto displays = current_displays();
    if (!displays) return fail(displays.error());
    for (const auto& d : *displays) console.out_line(list_line(d));
    return {};
}

CliResult config_command(ArgReader& reader, Console& console) {
    auto paths = config::config_paths();
    if (!paths) return fail(config_error(paths.error()));
    const auto sub = reader.next();
    if (!sub) usage_error();
    if (*sub == "path") {
        reader.expect_end();
        console.out_line(paths->current);
        return {};
    }
    if (*sub == "show") {
        reader.expect_end();
        auto loaded = config::load_app_config(*paths);
        if (!loaded) return fail(config_error(loaded.error()));
        if (loaded->warning) console.err_line("warning: " + *loaded->warning);
        auto text = config::serialize_app_config(loaded->config);
        if (!text) return fail(config_error(text.error()));
        console.out_line(*text);
        return {};
    }
    if (*sub == "reset") {
        reader.expect_end();
        auto reset = config::reset_config(*paths);
        if (!reset) return fail(config_error(reset.error()));
        console.out_line("reset=" + paths->current);
        return {};
    }
    if (*sub == "set-target") {
        const auto id = reader.next();
        if (!id) return fail(message_error("config set-target requires a display id"));
        reader.expect_end();
        auto displays = current_displays();
        if (!displays) return fail(displays.error());
        const auto matches = find_displays_by_id(std::move(*displays), *id);
        if (matches.empty()) return fail(message_error(fmt::format("active physical display id not found: {}", *id)));
        if (matches.size() > 1) return fail(message_error(fmt::format("display id is ambiguous: {}", *id)));
        if (matches.front().is_virtual)
            return fail(message_error("the saved target cannot be the ORVO virtual display"));
        auto config = load_for_change(*paths);
        if (!config) return fail(config.error());
        return save_group0_route(*paths, std::move(*config), config::GroupRouteConfig::mirror(*id), console);
    }
    if (*sub == "clear-target") {
        reader.expect_end();
        auto config = load_for_change(*paths);
        if (!config) return fail(config.error());
        return save_group0_route(*paths, std::move(*config), config::GroupRouteConfig::mirror(), console);
    }
    usage_error();
}

}  // namespace orvo::cli

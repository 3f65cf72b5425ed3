// `orvo list` and the `orvo config` family: arguments and line formats over
// the application's display and configuration services.
#include <fmt/format.h>

#include "app/configuration.h"
#include "app/displays.h"
#include "cli/commands.h"
#include "common/text.h"

namespace orvo::cli {

namespace {

// One line per display: a control character in a name (a tab or a line
// break would split the line or its fields) is written escaped.
std::string list_line(const display::DisplayInfo& d) {
    // The rectangle is written as left, top, width, height: left 1920, top 0, right 3840, bottom
    // 1080 gives rect=1920,0,1920,1080. An absent stream host id becomes "-", so the number of
    // tab-separated fields stays the same. The last field is one or two words, such as "primary
    // virtual".
    return fmt::format("id={}\tname={}\tdevice={}\tconnector={}\tsunshine={}\trect={},{},{},{}\tnative={}x{}\trefresh={}/{}\t{}{}",
                       escape_controls(d.id), escape_controls(d.name), escape_controls(d.device), d.connector,
                       d.stream_host_id ? escape_controls(*d.stream_host_id) : "-", d.rect.left,
                       d.rect.top, d.rect.right - d.rect.left, d.rect.bottom - d.rect.top, d.native_width,
                       d.native_height, d.refresh_numerator, d.refresh_denominator, d.primary ? "primary " : "",
                       d.is_virtual ? "virtual" : "physical");
}

// Common end of set-target and clear-target: the path is printed only once the change has
// succeeded.
CliResult saved(const Result<void, CliError>& result, const config::ConfigPaths& paths, Console& console) {
    if (!result) return fail(result.error());
    console.out_line("saved=" + paths.current);
    return {};
}

}  // namespace

CliResult list_command(Console& console) {
    auto displays = app::list_displays();
    if (!displays) return fail(displays.error());
    // With no displays nothing is printed and the command still succeeds.
    for (const auto& d : *displays) console.out_line(list_line(d));
    return {};
}

CliResult config_command(ArgReader& reader, Console& console) {
    // Resolved before the subcommand is read, so a failure here is reported even when the
    // subcommand is absent or unknown.
    auto paths = app::configuration_paths();
    if (!paths) return fail(paths.error());
    const auto sub = reader.next();
    if (!sub) usage_error();
    if (*sub == "path") {
        reader.expect_end();
        console.out_line(paths->current);
        return {};
    }
    if (*sub == "show") {
        reader.expect_end();
        auto loaded = app::load_configuration(*paths);
        if (!loaded) return fail(loaded.error());
        // Goes to standard error, so standard output carries nothing but the configuration text.
        if (loaded->warning) console.err_line("warning: " + *loaded->warning);
        // Prints the loaded configuration written out again, not the bytes of the file.
        auto text = config::serialize_app_config(loaded->config);
        if (!text) return fail(app::config_error(text.error()));
        console.out_line(*text);
        return {};
    }
    if (*sub == "reset") {
        // Checked before the reset, so a surplus argument leaves the configuration untouched.
        reader.expect_end();
        if (auto reset = app::reset_configuration(*paths); !reset) return fail(reset.error());
        console.out_line("reset=" + paths->current);
        return {};
    }
    if (*sub == "set-target") {
        const auto id = reader.next();
        if (!id) return fail(app::message_error("config set-target requires a display id"));
        reader.expect_end();
        return saved(app::set_saved_target(*paths, *id), *paths, console);
    }
    if (*sub == "clear-target") {
        reader.expect_end();
        return saved(app::clear_saved_target(*paths), *paths, console);
    }
    // An unknown subcommand ends here. usage_error() does not return; the uses of *sub above rely
    // on that too.
    usage_error();
}

}  // namespace orvo::cli

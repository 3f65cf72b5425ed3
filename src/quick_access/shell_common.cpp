/*
 * Builds the command line that opens a target in explorer.exe and hands it to a launcher. The full
 * path serves twice, as the program to start and, in quotes, as the first argument. If the Windows
 * folder cannot be had, its error is returned and nothing is started.
 */
#include "quick_access/shell.h"

namespace orvo::quick_access {
namespace {

// One argument in quotes, as CommandLineToArgvW and the C runtime read it:
// backslashes before a quote (and before the closing one) are doubled.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
            out.push_back(c);
            continue;
        }
        if (c == '"') {
            // The run is already in the output once, so adding its length again doubles it: `a\"`
            // comes out as `a\\\"`.
            out.append(backslashes, '\\');
            out += "\\\"";
        } else {
            out.push_back(c);
        }
        backslashes = 0;
    }
    // Without this a run at the end would escape the closing quote: `C:\` has to become `"C:\\"`.
    out.append(backslashes, '\\');
    out.push_back('"');
    return out;
}

}  // namespace

ExplorerCommand explorer_command(std::string_view windows_directory, std::string_view target) {
    std::string program(windows_directory);
    // A drive root such as `C:\` already ends in a separator and gets no second one.
    if (program.empty() || (program.back() != '\\' && program.back() != '/')) program.push_back('\\');
    program += "explorer.exe";
    return ExplorerCommand{program, "\"" + program + "\" " + quoted(target)};
}

platform::OsResult<void> open_in_explorer(ShellLauncher& launcher, std::string_view target) {
    auto folder = launcher.windows_directory();
    if (!folder) return fail(std::move(folder).error());
    const ExplorerCommand command = explorer_command(*folder, target);
    return launcher.start_detached(command.program, command.command_line);
}

}  // namespace orvo::quick_access

// The outside services the controller's handlers use, gathered so that the
// toolkit's binding gives the real ones and tests give stand-ins.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "diagnostics/diagnostics.h"
#include "quick_access/group_drafts.h"
#include "quick_access/shell.h"
#include "quick_access/ui_loop.h"
#include "stream_host/lan_endpoint.h"

namespace orvo::quick_access {

struct UiServices {
    UiTimers* timers = nullptr;
    ShellQueries* shell = nullptr;
    ShellLauncher* launcher = nullptr;
    Storage storage;
    std::function<Result<std::optional<stream_host::Ipv4Address>, std::string>()> find_lan_address;
    std::function<std::vector<diagnostics::DiagnosticRecord>()> recent_records;
    std::function<Result<std::string, diagnostics::LogError>()> log_file_path;
};

// The running system's services with the toolkit's timers; the tray
// window class names the toolkit's hidden tray window.
UiServices default_ui_services(UiTimers& timers, std::u16string_view tray_window_title);

}  // namespace orvo::quick_access

/*
 * Binds the handlers' services to the real shell, network and log calls, leaving `storage` as
 * default-constructed.
 */
#include "quick_access/services.h"

namespace orvo::quick_access {

UiServices default_ui_services(UiTimers& timers, std::u16string_view tray_window_title) {
    UiServices s;
    // Kept by address: `timers` must outlive the returned struct and its copies.
    s.timers = &timers;
    s.shell = &default_shell_queries(tray_window_title);
    s.launcher = &default_shell_launcher();
    s.find_lan_address = [] { return stream_host::find_lan_ipv4_address(); };
    s.recent_records = [] { return diagnostics::recent_records(); };
    s.log_file_path = [] { return diagnostics::log_file_path(); };
    return s;
}

}  // namespace orvo::quick_access

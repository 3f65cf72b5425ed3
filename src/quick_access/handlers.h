// The handlers of the root window's 29 callbacks and the tray's three. They
// run on the UI thread; each upgrades its weak window handle first and does
// nothing when the window is gone or the call comes from another thread.
#pragma once

#include <memory>
#include <string>

#include "quick_access/services.h"
#include "quick_access/shared_state.h"
#include "quick_access/ui_messages.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

// What the handlers share: one context for all of them.
struct HandlerContext {
    WeakHandle<QuickAccessWindow> window;
    UiState state;
    std::shared_ptr<JobSender> jobs;
    UiServices services;
    std::string overrides_path;  // display-overrides-v1.json
};

inline constexpr std::size_t kMaxGroupDrafts = 8;

void select_group_draft(const HandlerContext& ctx, QuickAccessWindow& window, std::int64_t index);

void handle_select_mapping_group(const HandlerContext& ctx, std::int32_t index);
void handle_step_mapping_group(const HandlerContext& ctx, std::int32_t step);
void handle_add_mapping_group(const HandlerContext& ctx);
void handle_confirm_remove_group(const HandlerContext& ctx, std::int32_t index);
void handle_target_selected(const HandlerContext& ctx);
void handle_reference_selected(const HandlerContext& ctx);
void handle_sizing_strategy_selected(const HandlerContext& ctx);
void handle_calculate_virtual_geometry(const HandlerContext& ctx);
void handle_open_manual_reference_page(const HandlerContext& ctx);
void handle_manual_reference_edited(const HandlerContext& ctx);
void handle_save_manual_reference(const HandlerContext& ctx);
void handle_close_manual_reference_page(const HandlerContext& ctx);
void handle_open_streaming_screen_page(const HandlerContext& ctx);
void handle_streaming_screen_edited(const HandlerContext& ctx);
void handle_save_streaming_screen(const HandlerContext& ctx);
void handle_close_streaming_screen_page(const HandlerContext& ctx);
void handle_open_target_screen_page(const HandlerContext& ctx);
void handle_target_size_edited(const HandlerContext& ctx);
void handle_use_detected_edid_size(const HandlerContext& ctx);
void handle_refresh_displays(const HandlerContext& ctx);
void handle_save_target_screen_size(const HandlerContext& ctx);
void handle_close_target_screen_page(const HandlerContext& ctx);
void handle_show_diagnostics(const HandlerContext& ctx);
void handle_close_diagnostics_page(const HandlerContext& ctx);
void handle_open_log_folder(const HandlerContext& ctx);
void handle_start_mapping(const HandlerContext& ctx);
void handle_stop_mapping(const HandlerContext& ctx);
void handle_open_stream_host_panel(const HandlerContext& ctx);
void handle_hide_quick_access(const HandlerContext& ctx);
void handle_tray_open_requested(const HandlerContext& ctx);
void handle_tray_icon_activated(const HandlerContext& ctx);

// Installs every handler: the tray's three first (Exit runs `quit`, which
// captures nothing of the UI), then the root window's.
void install_tray_handlers(TrayMenu& tray, std::shared_ptr<const HandlerContext> ctx, Closure quit);
void install_window_handlers(QuickAccessWindow& window, std::shared_ptr<const HandlerContext> ctx);

}  // namespace orvo::quick_access

// The one table of the Quick Access root window's and the tray icon's public
// properties (name, type, default) and callbacks (name, argument). The
// controller's plain C++ view of the windows is generated from it, and the
// toolkit's window declares the same names and types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::quick_access::prop {

using Bool = bool;
using Int = std::int32_t;
using String = std::string;
using StringList = std::vector<std::string>;
using IntList = std::vector<std::int32_t>;

// The argument of a callback that takes none.
struct None {};

}  // namespace orvo::quick_access::prop

// X(name, type, default)
#define ORVO_QUICK_ACCESS_PROPERTIES(X)                                                   \
    /* group strip and page switching */                                                  \
    X(active_group_index, Int, 0)                                                         \
    X(group_count, Int, 1)                                                                \
    X(group_strip_titles, StringList, {})                                                 \
    X(group_strip_details, StringList, {})                                                \
    X(group_strip_values, IntList, {})                                                    \
    X(group_strip_ids, IntList, {})                                                       \
    X(pending_remove_group_id, Int, -1)                                                \
    X(show_target_screen_page, Bool, false)                                               \
    X(show_streaming_screen_page, Bool, false)                                            \
    X(show_manual_reference_page, Bool, false)                                            \
    X(show_diagnostics_page, Bool, false)                                                 \
    /* mapping status and frame rate */                                                   \
    X(mapping_active, Bool, false)                                                        \
    X(mapping_busy, Bool, false)                                                          \
    X(status_title, String, "Stopped")                                                    \
    X(status_detail, String, "Choose a target screen to begin")                           \
    X(notice_text, String, "")                                                            \
    X(last_error_text, String, "")                                                        \
    X(active_group_fps, Int, 0)                                                           \
    X(active_group_fps_known, Bool, false)                                                \
    X(active_group_error, Bool, false)                                                    \
    X(frame_rate_not_applicable, Bool, false)                                             \
    /* target and reference choice of the active group */                                 \
    X(target_choice_labels, StringList, {})                                               \
    X(target_choice_details, StringList, {})                                              \
    X(target_choice_ids, StringList, {})                                                  \
    X(target_choice_index, Int, -1)                                                       \
    X(active_group_stream_only, Bool, false)                                              \
    X(reference_choice_labels, StringList, {})                                            \
    X(reference_choice_details, StringList, {})                                           \
    X(reference_choice_ids, StringList, {})                                               \
    X(reference_choice_index, Int, -1)                                                    \
    X(reference_is_manual, Bool, false)                                                   \
    X(geometry_calculation_ready, Bool, false)                                            \
    X(sizing_strategy_index, Int, 0)                                                      \
    /* virtual display and manual reference */                                            \
    X(has_saved_geometry, Bool, false)                                                    \
    X(virtual_resolution_text, String, "3840 × 2160")                                     \
    X(virtual_refresh_text, String, "Driver · 240 Hz")                                    \
    X(saved_config_invalid, Bool, false)                                                  \
    X(planned_geometry_ready, Bool, false)                                                \
    X(reference_width_text, String, "")                                                   \
    X(reference_width_suggestion, String, "")                                             \
    X(reference_width_suggestion_tail, String, "")                                        \
    X(reference_height_text, String, "")                                                  \
    X(reference_height_suggestion, String, "")                                            \
    X(reference_height_suggestion_tail, String, "")                                       \
    X(reference_diagonal_text, String, "")                                                \
    X(reference_ratio_index, Int, 0)                                                      \
    X(reference_orientation_index, Int, 0)                                                \
    X(reference_error, String, "")                                                        \
    X(reference_status_title, String, "Enter display measurements")                       \
    X(reference_status_detail, String, "All values use pixels or millimetres")            \
    /* target screen page */                                                              \
    X(target_display_name, String, "")                                                    \
    X(target_native_resolution_text, String, "")                                          \
    X(target_physical_size_text, String, "")                                              \
    X(target_edid_size_text, String, "Not reported")                                      \
    X(target_effective_size_text, String, "")                                             \
    X(target_effective_diagonal_text, String, "Enter a manual diagonal")                  \
    X(target_size_source_text, String, "EDID")                                            \
    X(target_size_error, String, "")                                                      \
    X(target_diagonal_text, String, "")                                                   \
    X(target_ratio_index, Int, 0)                                                         \
    X(target_size_valid, Bool, true)                                                      \
    X(display_overrides_invalid, Bool, false)                                             \
    X(target_size_save_failed, Bool, false)                                               \
    /* streaming screen page */                                                           \
    X(stream_width_text, String, "3840")                                                  \
    X(stream_height_text, String, "2160")                                                 \
    X(stream_refresh_text, String, "60")                                                  \
    X(stream_diagonal_text, String, "")                                                   \
    X(stream_ratio_index, Int, 1)                                                         \
    X(stream_orientation_index, Int, 0)                                                   \
    X(stream_width_suggestion, String, "")                                                \
    X(stream_width_suggestion_tail, String, "")                                           \
    X(stream_height_suggestion, String, "")                                               \
    X(stream_height_suggestion_tail, String, "")                                          \
    X(stream_screen_error, String, "")                                                    \
    X(stream_screen_status_title, String, "Configure the streaming screen")               \
    X(stream_screen_status_detail, String, "Reference geometry determines the virtual mode") \
    X(stream_screen_save_failed, Bool, false)                                             \
    X(stream_screen_save_enabled, Bool, false)                                            \
    /* stream host and diagnostics */                                                     \
    X(lan_address, String, "--")                                                          \
    X(lan_endpoint_port, Int, 0)                                                          \
    X(stream_host_state, Int, 0)                                                          \
    X(stream_host_ready, Bool, false)                                                     \
    X(diagnostics_records_text, String, "No diagnostic records are available.")          \
    X(diagnostics_log_path, String, "")                                                   \
    X(diagnostics_action_error, String, "")

// X(name, argument type), in declaration order.
#define ORVO_QUICK_ACCESS_CALLBACKS(X)      \
    X(add_mapping_group, None)              \
    X(calculate_virtual_geometry, None)     \
    X(close_diagnostics_page, None)         \
    X(close_manual_reference_page, None)    \
    X(close_target_screen_page, None)       \
    X(close_streaming_screen_page, None)    \
    X(hide_quick_access, None)              \
    X(target_selected, None)                \
    X(manual_reference_edited, None)        \
    X(show_diagnostics, None)               \
    X(open_log_folder, None)                \
    X(open_manual_reference_page, None)     \
    X(open_target_screen_page, None)        \
    X(open_streaming_screen_page, None)     \
    X(open_stream_host_panel, None)         \
    X(reference_selected, None)             \
    X(confirm_remove_group, Int)            \
    X(reread_display_edid, None)            \
    X(use_detected_edid_size, None)         \
    X(save_manual_reference, None)          \
    X(save_target_screen_size, None)        \
    X(save_streaming_screen, None)          \
    X(target_size_edited, None)             \
    X(start_mapping, None)                  \
    X(stop_mapping, None)                   \
    X(sizing_strategy_selected, None)       \
    X(streaming_screen_edited, None)        \
    X(select_mapping_group, Int)            \
    X(step_mapping_group, Int)

// Each row becomes an enumerator of TrayProperty, a getter, a setter and a member of TrayMenu, a
// row of the run-time table and the cases that read and write it by enumerator. The type must
// therefore be one of the names in the prop namespace, and the default must be able to initialise
// a variable of that type. Braces do not shield commas from the preprocessor, so a default such as
// {1, 2} would split into extra macro arguments, while {} passes. Until the first write the status
// text is "Stopped", which makes the tooltip "ORVO · Stopped".
#define ORVO_TRAY_PROPERTIES(X)          \
    X(tray_icon_visible, Bool, true)     \
    X(tray_status_text, String, "Stopped")

// Rows here must take None. TrayMenu::invoke has no argument parameter, and the case generated for
// an Int row passes on a variable of that name, so such a row would not compile until invoke gains
// one. The second column is also pasted into a macro name, which limits it to the spellings that
// have a matching ORVO_INVOKE_ macro. Each row gives TrayMenu an on_ installer, which replaces the
// handler set before, and an invoke_ method, which does nothing while no handler is installed.
#define ORVO_TRAY_CALLBACKS(X)       \
    X(tray_open_requested, None)     \
    X(tray_exit_requested, None)     \
    X(tray_icon_activated, None)

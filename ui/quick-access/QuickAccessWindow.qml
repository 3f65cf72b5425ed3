// The Quick Access root window. It holds no logic: the controller writes its
// properties and handles its callbacks; the pages read the properties
// through their `root` reference, write the few they edit, and fire the
// callbacks on the user's actions.
import QtQuick
import QtQuick.Window

Window {
    id: window
    objectName: "quick_access_window"
    title: "ORVO Quick Access"
    width: 384
    height: 544
    minimumWidth: 384
    maximumWidth: 384
    minimumHeight: 544
    maximumHeight: 544
    // A tool window has no taskbar button.
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    visible: false
    color: theme_palette ? theme_palette.surface_container : "#F8F3F9"

    // This window's own palettes, handed in before any binding reads them.
    required property QtObject style_palette
    required property QtObject theme_palette

    // Group strip and page switching
    property int active_group_index: 0
    property int group_count: 1
    property list<string> group_strip_titles
    property list<string> group_strip_details
    property list<int> group_strip_values
    property int pending_remove_group_index: -1
    property bool show_target_screen_page: false
    property bool show_streaming_screen_page: false
    property bool show_manual_reference_page: false
    property bool show_diagnostics_page: false

    // Mapping status and frame rate
    property bool mapping_active: false
    property bool mapping_busy: false
    property string status_title: "Stopped"
    property string status_detail: "Choose a target screen to begin"
    property string notice_text: ""
    property string last_error_text: ""
    property int active_group_fps: 0
    property bool active_group_fps_known: false
    property bool active_group_error: false
    property bool frame_rate_not_applicable: false

    // Target and reference choice of the active group
    property list<string> target_choice_labels
    property list<string> target_choice_details
    property list<string> target_choice_ids
    property int target_choice_index: -1
    property bool active_group_stream_only: false
    property list<string> reference_choice_labels
    property list<string> reference_choice_details
    property list<string> reference_choice_ids
    property int reference_choice_index: -1
    property bool reference_is_manual: false
    property bool geometry_calculation_ready: false
    property int sizing_strategy_index: 0

    // Virtual display and manual reference
    property bool has_saved_geometry: false
    property string virtual_resolution_text: "3840 × 2160"
    property string virtual_refresh_text: "Driver · 240 Hz"
    property bool saved_config_invalid: false
    property bool planned_geometry_ready: false
    property string reference_width_text: ""
    property string reference_width_suggestion: ""
    property string reference_width_suggestion_tail: ""
    property string reference_height_text: ""
    property string reference_height_suggestion: ""
    property string reference_height_suggestion_tail: ""
    property string reference_diagonal_text: ""
    property int reference_ratio_index: 0
    property int reference_orientation_index: 0
    property string reference_error: ""
    property string reference_status_title: "Enter display measurements"
    property string reference_status_detail: "All values use pixels or millimetres"

    // Target screen page
    property string target_display_name: ""
    property string target_native_resolution_text: ""
    property string target_physical_size_text: ""
    property string target_edid_size_text: "Not reported"
    property string target_effective_size_text: ""
    property string target_effective_diagonal_text: "Enter a manual diagonal"
    property string target_size_source_text: "EDID"
    property string target_size_error: ""
    property string target_diagonal_text: ""
    property int target_ratio_index: 0
    property bool target_size_valid: true
    property bool display_overrides_invalid: false

    // Streaming screen page
    property string stream_width_text: "3840"
    property string stream_height_text: "2160"
    property string stream_refresh_text: "60"
    property string stream_diagonal_text: ""
    property int stream_ratio_index: 1
    property int stream_orientation_index: 0
    property string stream_width_suggestion: ""
    property string stream_width_suggestion_tail: ""
    property string stream_height_suggestion: ""
    property string stream_height_suggestion_tail: ""
    property string stream_screen_error: ""
    property string stream_screen_status_title: "Configure the streaming screen"
    property string stream_screen_status_detail: "Reference geometry determines the virtual mode"

    // Stream host and diagnostics
    property string lan_address: "--"
    property int lan_endpoint_port: 0
    property int stream_host_state: 0
    property bool stream_host_ready: false
    property string diagnostics_records_text: "No diagnostic records are available."
    property string diagnostics_log_path: ""
    property string diagnostics_action_error: ""

    // Callbacks, in declaration order; the controller installs their handlers.
    signal add_mapping_group()
    signal calculate_virtual_geometry()
    signal close_diagnostics_page()
    signal close_manual_reference_page()
    signal close_target_screen_page()
    signal close_streaming_screen_page()
    signal hide_quick_access()
    signal target_selected()
    signal manual_reference_edited()
    signal show_diagnostics()
    signal open_log_folder()
    signal open_manual_reference_page()
    signal open_target_screen_page()
    signal open_streaming_screen_page()
    signal open_stream_host_panel()
    signal reference_selected()
    signal confirm_remove_group(int index)
    signal reread_display_edid()
    signal use_detected_edid_size()
    signal save_manual_reference()
    signal save_target_screen_size()
    signal save_streaming_screen()
    signal target_size_edited()
    signal start_mapping()
    signal stop_mapping()
    signal sizing_strategy_selected()
    signal streaming_screen_edited()
    signal select_mapping_group(int value)
    signal step_mapping_group(int step)

    // Conditional slots, later ones above earlier ones. A slot makes a fresh
    // page when its condition turns true and destroys it when it turns false.
    Loader {
        objectName: "slot_display_mapping_page"
        anchors.fill: parent
        active: !window.show_manual_reference_page && !window.show_streaming_screen_page
                && !window.show_target_screen_page && !window.show_diagnostics_page
        sourceComponent: Component { DisplayMappingPage { root: window } }
    }
    Loader {
        objectName: "slot_target_screen_size_page"
        anchors.fill: parent
        active: window.show_target_screen_page
        sourceComponent: Component { TargetScreenSizePage { root: window } }
    }
    Loader {
        objectName: "slot_streaming_screen_page"
        anchors.fill: parent
        active: window.show_streaming_screen_page
        sourceComponent: Component { StreamingScreenPage { root: window } }
    }
    Loader {
        objectName: "slot_manual_reference_page"
        anchors.fill: parent
        active: window.show_manual_reference_page
        sourceComponent: Component { ManualReferencePage { root: window } }
    }
    Loader {
        objectName: "slot_diagnostics_page"
        anchors.fill: parent
        active: window.show_diagnostics_page
        sourceComponent: Component { DiagnosticsPage { root: window } }
    }
    Loader {
        objectName: "slot_remove_group_dialog"
        anchors.fill: parent
        active: window.pending_remove_group_index >= 0
        sourceComponent: Component { RemoveGroupDialog { root: window } }
    }
}

// Renders named scenes of the Quick Access window to PNG files, for a
// person to look at: orvo_ui_scenes <folder> [scene ...]. Without scene
// names it renders them all. Runs offscreen unless a platform is chosen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "ui/component_host.h"
#include "ui/quick_access_window.h"
#include "ui/sample_states.h"
#include "ui/ui_toolkit.h"

using namespace orvo::ui;

namespace {

using Writes = RootWrites;

// The pages' finite animations (the status card's 150 ms colour change the
// longest) have ended by then, also on a loaded machine's late frames.
constexpr int kSettleMs = 400;
// An indeterminate busy indicator never stands still: give up waiting for
// two equal frames after this.
constexpr int kStillWaitMs = 1000;

// Shows the window and returns a frame taken once the picture stands still. It waits kSettleMs,
// then grabs frames until two in a row are equal or kStillWaitMs has passed. A still scene
// therefore costs at least 430 ms: 400 to settle and 30 before the comparing frame.
QImage render(QQuickWindow& window) {
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    // The fixed wait comes before any comparing, because two frames can also be equal before an
    // animation has got going.
    QTest::qWait(kSettleMs);
    QImage last = window.grabWindow();
    QElapsedTimer waited;
    waited.start();
    // The time is checked at the top of a round, so the last round may end a little after the
    // limit. With 30 ms or more a round, there are at most 34 rounds.
    while (waited.elapsed() < kStillWaitMs) {
        QTest::qWait(30);
        QImage next = window.grabWindow();
        if (next == last) break;
        // Keeping the newer frame means that a scene which is still moving at the limit returns
        // its latest picture, not its first.
        last = std::move(next);
    }
    return last;
}

// `focus` names an item that takes the keyboard before the render.
QImage window_scene(ColorScheme scheme, const Writes& writes, const char* focus = nullptr) {
    // Declared before the window, so it is destroyed after it.
    SettableColorScheme source;
    // The scheme is set before the window is made, so the window is built in it and has no colour
    // change to run.
    source.set_scheme(scheme);
    auto window = new_quick_access_window(source);
    // A null image is how a scene reports failure: main() prints that the scene could not be
    // rendered and ends with status 1. The cause is printed here, where it is known.
    if (!window.ok()) {
        std::fprintf(stderr, "error: %s\n", window.error().c_str());
        return {};
    }
    // Writes are applied in list order, so a later write of the same property replaces an earlier
    // one. The scenes rely on this to lay variations over a base state.
    for (const auto& [name, value] : writes) {
        // An unknown name or a wrong value type gives up the scene, so a misspelt property cannot
        // pass as a picture that merely lacks a change.
        if (auto done = write_root_value(window.value()->root(), name, value); !done.ok()) {
            std::fprintf(stderr, "error: %s\n", done.error().c_str());
            return {};
        }
    }
    QQuickWindow& shown = window.value()->window();
    if (focus) {
        // The search starts at the content item and goes by object name. If nothing matches, the
        // scene is still rendered, without the focus and without a message.
        if (QQuickItem* item = find_named_item(shown.contentItem(), QString::fromLatin1(focus))) {
            // The window is on screen before the item takes the keyboard, so that the focus is
            // given in a live window. render() calls show() again, which changes nothing on a
            // visible window.
            shown.show();
            (void)QTest::qWaitForWindowExposed(&shown);
            item->forceActiveFocus();
        }
    }
    return render(shown);
}

// The shared controls side by side in their plain, primary, disabled and empty forms. The first
// suggestion field has "38" typed and the tail "40", which together read 3840; the last field
// holds markup, to show whether tags are drawn as text. The focus goes to children[1], the second
// child of the field by position, so reordering the children inside SuggestionField moves it to
// another item.
const char* const kComponents = R"(
    Column {
        x: 16; y: 16; spacing: 12
        Row { spacing: 8
            PageHeader { accessible_label: "Back to quick access" }
            ActionButton { text: "Reset" }
            ActionButton { text: "Save"; primary: true }
        }
        Row { spacing: 8
            ActionButton { text: "Re-read"; enabled: false }
            ActionButton { text: "Save"; primary: true; enabled: false }
            ActionButton { text: "Use the detected EDID size" }
        }
        IconButton { width: 352; text: "Start mapping" }
        IconButton { width: 352; text: "Stop and restore"; enabled: false }
        IconButton { width: 352 }
        Row { spacing: 8
            SuggestionField { id: focused; width: 172; text: "38"; placeholder: "Width px"
                              suggestion: "3840"; suggestion_tail: "40" }
            SuggestionField { width: 172; placeholder: "Height px" }
        }
        SuggestionField { width: 352; text: "<b>1280</b>"; placeholder: "Width px" }
    }
    Component.onCompleted: focused.children[1].forceActiveFocus()
)";

// Renders a piece of QML in a ComponentHost instead of the whole window. `accent` may be nullopt,
// which is what the scenes pass unless they are about the accent colour.
QImage host_scene(const char* body, ColorScheme scheme, std::optional<Rgb> accent) {
    SettableColorScheme source;
    source.set_scheme(scheme);
    source.set_accent(accent);
    ComponentHost host(body, source);
    // Errors in the QML text turn up here at run time, since the compiler sees just a string. As
    // in window_scene(), they end in a null image.
    if (!host.errors().empty()) {
        std::fprintf(stderr, "error: %s\n", host.errors().c_str());
        return {};
    }
    return render(host.window());
}

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

// Puts the parts one after another and keeps duplicates; window_scene() then lets the last write
// win. For kIdle, kRunning, kNotice the status title is written as "Stopped", "Running" and
// "Stopped" again, while mapping_active stays true because kNotice does not touch it. The order of
// the parts therefore matters.
Writes joined(std::initializer_list<Writes> parts) {
    Writes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One mirror group onto the second of two displays, idle, with a saved
// geometry.
const Writes kIdle = joined({idle_mirror_group(),
                             {{"has_saved_geometry", true},
                              {"virtual_resolution_text", std::string("2560 \u00D7 1440")},
                              {"virtual_refresh_text", std::string("Saved \u00B7 144 Hz")}}});

// Holds just what differs from kIdle and is meant to be laid over it. mapping_active is not among
// the writes.
const Writes kBusy = {
    {"mapping_busy", true},
    {"status_title", std::string("Starting")},
    {"status_detail", std::string("Creating virtual display\u2026")},
};

// The detail carries an <i> tag, so the picture shows whether the status line draws markup as
// plain text. Laid over kRunning it replaces the status texts but leaves the mapping active and
// its frame rate known.
const Writes kNotice = {
    {"notice_text", std::string("Couldn\u2019t start mapping: device: the virtual display did not appear")},
    {"status_title", std::string("Stopped")},
    {"status_detail", std::string("Couldn\u2019t start mapping: device: <i>not italic</i>")},
    {"active_group_error", true},
};

// A status detail that takes two lines.
const Writes kLongStatus = {
    {"status_title", std::string("Stopped")},
    {"status_detail", std::string("Mapping group changes were not saved")},
};
// Laid over kRunning, this leaves mapping_active and mapping_busy both true, the state of a
// mapping that is being stopped.
const Writes kRestoring = {
    {"mapping_busy", true},
    {"status_title", std::string("Stopping")},
    {"status_detail", std::string("Restoring windows and display topology\u2026")},
};

// The frame rate comes in two properties, the number and the flag that it is known, so a scene
// with a rate writes both.
const Writes kRunning = {
    {"mapping_active", true},
    {"status_title", std::string("Running")},
    {"status_detail", std::string("Mapping is active")},
    {"active_group_fps", 144},
    {"active_group_fps_known", true},
};

// A stream-only active group: the target list's last entry.
const Writes kStreamOnly = {
    {"target_choice_index", 2},
    {"active_group_stream_only", true},
    {"frame_rate_not_applicable", true},
    {"group_strip_details", Strings{"16\u2033"}},
    {"virtual_resolution_text", std::string("2560 \u00D7 1600")},
    {"lan_address", std::string("192.168.1.40")},
};

// The three stream host states go over kIdle, kStreamOnly and kRunning. This one has no port yet.
const Writes kStreamWaiting = {{"stream_host_state", 1}};
// Of the three, this is the one that sets stream_host_ready; the state number does not set it by
// itself.
const Writes kStreamReady = {{"stream_host_state", 2}, {"lan_endpoint_port", 47989}, {"stream_host_ready", true}};
// The port is written here as well, but without the ready flag.
const Writes kStreamFailed = {{"stream_host_state", 3}, {"lan_endpoint_port", 47989}};

// Builds the group strip for `count` groups, of which at most three are shown at a time. `active`
// counts from zero and has to be below `count`. The result is laid over kIdle, whose own strip
// holds a single group.
Writes groups(int count, int active) {
    // Puts the active group in the middle of the three where it can, and holds the strip within
    // the list at both ends. With 8 groups, active 5 gives min(5, 4) = 4 and shows indices 4, 5
    // and 6; active 7 gives min(5, 6) = 5 and shows 5, 6 and 7; active 0 starts at 0.
    const int first = count <= 3 ? 0 : std::min(count - 3, active == 0 ? 0 : active - 1);
    // One detail per group, looked up by the group's index, so `count` must not go above the eight
    // entries here.
    const Strings details = {"27\u2033", "\u2014", "16\u2033", "24\u2033", "--", "32\u2033", "15\u2033", "\u2014"};
    Strings titles, shown;
    Ints values;
    // The first bound covers fewer than three groups: groups(1, 0) yields a single entry.
    for (int i = first; i < count && i < first + 3; ++i) {
        // Titles count from one and values from zero: index 4 is titled "5".
        titles.push_back(std::to_string(i + 1));
        shown.push_back(details[static_cast<std::size_t>(i)]);
        values.push_back(i);
    }
    // The ids equal the values here, as for groups that were not reordered. active_group_index and
    // group_count refer to the whole list, not to the three shown.
    return {{"group_strip_titles", titles}, {"group_strip_details", shown}, {"group_strip_values", values},
            {"group_strip_ids", values}, {"active_group_index", active}, {"group_count", count}};
}

// Opens the target drop-down's list, as a click does.
QImage with_open_target_list(ColorScheme scheme, const Writes& writes) {
    SettableColorScheme source;
    source.set_scheme(scheme);
    auto window = new_quick_access_window(source);
    if (!window.ok()) return {};
    // Results of the writes are dropped here, unlike in window_scene(): a refused write leaves its
    // property as it was and the scene goes on.
    for (const auto& [name, value] : writes) (void)write_root_value(window.value()->root(), name, value);
    QQuickWindow& w = window.value()->window();
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    QQuickItem* field = find_named_item(w.contentItem(), QStringLiteral("target_selector"));
    // The function is called by its name in the QML, so a rename there is not noticed by the
    // compiler. It runs after the window is exposed, and render() then waits for the opened list
    // to settle.
    if (field) QMetaObject::invokeMethod(field, "open_list");
    return render(w);
}

// Every glyph, enlarged three and a half times, on its button's tile.
const char* const kGlyphs = R"(
    Grid {
        x: 16; y: 8; columns: 2; columnSpacing: 16; rowSpacing: 8
        Repeater {
            model: 6
            Item {
                required property int index
                width: 168; height: 168
                OutlinedIconButton {
                    scale: 3.5; transformOrigin: Item.TopLeft
                    width: index === 0 ? 40 : 48; height: width
                    icon_kind: index
                }
            }
        }
    }
)";

// The target screen size page as the controller fills it for a display
// with an EDID size, then the variations on it.
Writes target_page(Writes more) {
    // The base comes first and `more` after it, so a variation needs to name just the values that
    // differ.
    Writes writes = edid_target_display();
    writes.insert(writes.end(), more.begin(), more.end());
    // Written last, so the page is filled before it is shown, and a variation cannot switch it
    // off.
    writes.emplace_back("show_target_screen_page", true);
    return writes;
}

// Replaces the size texts of edid_target_display(); the display name and the native resolution
// stay as they are there.
const Writes kTargetNoEdid = {
    {"target_edid_size_text", std::string("Not reported")},
    {"target_physical_size_text", std::string("No physical size in EDID")},
    {"target_effective_size_text", std::string("Physical size unavailable")},
    {"target_effective_diagonal_text", std::string("Enter a manual diagonal")},
};

// Nothing here works out the size, so the texts must fit the typed diagonal: 32 in is 812.8 mm,
// which at 16:9 is about 708 by 398 mm. The source text changes too, since the size no longer
// comes from the EDID.
const Writes kTargetTyped = {
    {"target_diagonal_text", std::string("32")},
    {"target_ratio_index", 1},
    {"target_effective_size_text", std::string("708 \u00D7 398 mm")},
    {"target_effective_diagonal_text", std::string("32.0 in diagonal")},
    {"target_size_source_text", std::string("Manual override")},
};

// The entry 0.2 lies below the 0.4 that the message gives as the lower limit. The display name is
// long on purpose, to show how the page fits it in. The entry itself is wrong here, so
// target_size_valid is false, unlike in the scenes where just the save failed.
const Writes kTargetError = {
    {"target_display_name", std::string("Generic PnP Monitor on the second DisplayPort output of the dock")},
    {"target_diagonal_text", std::string("0.2")},
    {"target_ratio_index", 2},
    {"target_size_error", std::string("Diagonal must be between 0.4 and 393.7 inches")},
    {"target_size_valid", false},
};

// The fault lies in the file and not in an entry, so display_overrides_invalid is set and
// target_size_valid is left alone. The error text shares its property with entry errors and has to
// fit a full path.
const Writes kTargetOverridesInvalid = {
    {"display_overrides_invalid", true},
    {"target_size_error",
     std::string("C:\\Users\\gamer\\AppData\\Local\\ORVO\\display-overrides-v1.json is invalid and was left "
                 "unchanged: expected a number at line 4")},
};

// The streaming screen page of a stream-only group with "38" typed.
Writes stream_page(Writes more) {
    // Lays four things on top of each other: the stream-only screen, the half-typed width, the
    // caller's variation and the flag that shows the page.
    Writes writes = stream_only_screen();
    // The tail is what is still to be typed: "38" and "40" make the suggested 3840. Value,
    // suggestion and tail have to be changed together. The orientation index and the detail that
    // names the orientation are a pair as well.
    const Writes typed = {
        {"stream_width_text", std::string("38")},
        {"stream_orientation_index", 3},
        {"stream_width_suggestion", std::string("3840")},
        {"stream_width_suggestion_tail", std::string("40")},
        {"stream_screen_status_detail", std::string("120 Hz \u00B7 16:9 \u00B7 Portrait counter-clockwise")},
    };
    writes.insert(writes.end(), typed.begin(), typed.end());
    // After `typed`, so that a variation can replace the typed width too. kStreamWidthEmptied does
    // so: with nothing typed, its tail is the whole 3840.
    writes.insert(writes.end(), more.begin(), more.end());
    writes.emplace_back("show_streaming_screen_page", true);
    return writes;
}

// The width emptied: the suggestion is the whole width the height gives.
const Writes kStreamWidthEmptied = {
    {"stream_width_text", std::string("")},
    {"stream_width_suggestion", std::string("3840")},
    {"stream_width_suggestion_tail", std::string("3840")},
};

// The half-typed width and its suggestion stay from stream_page(), so the error is seen together
// with a suggestion. The message is long enough to need several lines, and Save is switched off
// because the entry is wrong.
const Writes kStreamError = {
    {"stream_refresh_text", std::string("0")},
    {"stream_screen_error",
     std::string("Refresh rate must be a positive number; the streaming screen keeps its saved mode until the "
                 "values are corrected, and nothing is sent to the stream host before that happens")},
    {"stream_screen_save_enabled", false},
};

// A screen that is fine on a machine without a sized display: only the
// reference is missing, and Save stores it all the same.
const Writes kStreamWaitsForReference = {
    {"stream_width_text", std::string("2560")},
    {"stream_height_text", std::string("1440")},
    {"stream_diagonal_text", std::string("27")},
    {"stream_refresh_text", std::string("60")},
    {"stream_screen_error", std::string()},
    {"stream_screen_save_enabled", true},
    {"stream_screen_status_title", std::string("Waiting for the reference display")},
    {"stream_screen_status_detail", std::string("Enter the reference display measurements")},
    {"show_streaming_screen_page", true},
};

// The entries are fine and the disk refused them, so the reason goes into the status texts and not
// into stream_screen_error. Save stays enabled from stream_only_screen().
const Writes kStreamSaveRefused = {
    {"stream_screen_save_failed", true},
    {"stream_screen_status_title", std::string("Couldn\u2019t save mapping groups")},
    {"stream_screen_status_detail", std::string("could not atomically replace C:\\Users\\Streamer\\AppData\\Local\\"
                                                "ORVO\\config-v2.json: Access is denied.")},
};

// Written to a fresh window without kIdle, so what is not named here keeps the window's own
// starting value. The height has "14" typed with the tail "40", which makes 1440. The scale in the
// detail fits that: 3840 / 2560 and 2160 / 1440 are both 1.5.
const Writes kManualReferenceResult = {
    {"show_manual_reference_page", true},
    {"reference_width_text", std::string("2560")},
    {"reference_height_text", std::string("14")},
    {"reference_height_suggestion", std::string("1440")},
    {"reference_height_suggestion_tail", std::string("40")},
    {"reference_diagonal_text", std::string("27")},
    {"reference_ratio_index", 0},
    {"reference_orientation_index", 3},
    {"sizing_strategy_index", 1},
    {"reference_status_title", std::string("3840 \u00d7 2160")},
    {"reference_status_detail", std::string("Scale 1.50\u00d7 \u00d7 1.50\u00d7")},
    {"planned_geometry_ready", true},
};

// Also written without kIdle, and the base of kManualReferencePathError. The diagonal and the
// error hold tags, one in an input and one in a message, to show that both appear as typed
// characters. The status detail is empty, so the card has a title alone.
const Writes kManualReferenceError = {
    {"show_manual_reference_page", true},
    {"active_group_stream_only", true},
    {"reference_width_text", std::string("0")},
    {"reference_height_text", std::string("1440")},
    {"reference_diagonal_text", std::string("<b>27</b>")},
    {"reference_status_title", std::string("Check the values")},
    {"reference_status_detail", std::string("")},
    {"reference_error", std::string("Reference diagonal must be a number in inches; the width must be a positive "
                                    "whole number and the sizing calculation refuses <i>zero</i> pixels")},
};

// The records are one string: a line with age, level and source, then the message, with a blank
// line between records and the newest last. Two of the texts contain tags, to show whether they
// are drawn as plain text. The two variations below copy this list while the program starts, and
// objects in one source file are set up from top to bottom, so it must stay above them.
const Writes kDiagnostics = {
    {"show_diagnostics_page", true},
    {"last_error_text", std::string("Couldn\u2019t start mapping: group 1 device: the virtual display did not appear "
                                    "within 10 seconds <b>not bold</b>")},
    {"diagnostics_records_text",
     std::string("[-12.4s] INFO \u00b7 controller/start \u00b7 4242-3\nStarting mapping for 2 groups\n\n"
                 "[-11.9s] DEBUG \u00b7 mapping/topology \u00b7 4242-3\nwaiting for connector 1 <i>of</i> 2\n\n"
                 "[-1.9s] WARN \u00b7 mapping/device \u00b7 4242-3\nSwDeviceCreate completed late\n\n"
                 "[now] ERROR \u00b7 mapping/device \u00b7 4242-3\ngroup 1 device: the virtual display did not "
                 "appear within 10 seconds")},
    {"diagnostics_log_path", std::string("C:\\Users\\Streamer\\AppData\\Local\\ORVO\\logs\\orvo.log")},
    {"diagnostics_action_error", std::string("Couldn\u2019t open the log folder: explorer.exe: access denied (5)")},
};

// A refused save names its file first and says why last.
const Writes kDiagnosticsLongPath = [] {
    // A copy is changed in place, so the list keeps one entry per property and the order of the
    // original.
    Writes w = kDiagnostics;
    for (auto& [name, value] : w) {
        // The name is a const char*. Turning it into a std::string compares the characters;
        // comparing the pointers would not be reliable. If the property is renamed in kDiagnostics
        // but not here, nothing matches and the scene shows the original text.
        if (std::string(name) == "last_error_text")
            value = std::string("Couldn\u2019t save mapping groups: could not write temporary configuration "
                                "/home/streamer/.local/share/ORVO/.config-v2.json.4242.1.tmp: "
                                "No space left on device");
    }
    return w;
}();

// Both files unusable at the start: both reasons, too long for the box.
const Writes kDiagnosticsBothFiles = [] {
    // Same replacement as above, with a text of two messages parted by a line break.
    Writes w = kDiagnostics;
    for (auto& [name, value] : w) {
        if (std::string(name) == "last_error_text")
            value = std::string("C:\\Users\\Streamer\\AppData\\Local\\ORVO\\config-v2.json is invalid and was left "
                                "unchanged: expected a value at line 3 column 1\n"
                                "C:\\Users\\Streamer\\AppData\\Local\\ORVO\\display-overrides-v1.json is invalid and "
                                "was left unchanged: unexpected end of input at line 1 column 28");
    }
    return w;
}();

// Entries that are fine, whose save the disk refused.
const Writes kTargetSaveRefused = {
    {"target_diagonal_text", std::string("32")},
    {"target_size_error", std::string("could not atomically replace C:\\Users\\Streamer\\AppData\\Local\\ORVO\\"
                                      "display-overrides-v1.json: Access is denied.")},
    {"target_size_save_failed", true},
};

// A save kept out by another writer's lock, naming a long path: on the
// main page's status line and on the target page, shown whole.
const std::string kKeptOutText =
    "another save of C:\\Users\\Streamer\\AppData\\Local\\ORVO\\config-v2.json did not finish "
    "within 2 seconds; nothing was saved";
// The notice carries the words about what failed and then the reason; the status detail gives the
// reason alone. kKeptOutText has to be defined above this list, because it is read while the list
// is being set up.
const Writes kMainKeptOut = {
    {"notice_text", std::string("Couldn\u2019t save mapping groups: ") + kKeptOutText},
    {"status_title", std::string("Stopped")},
    {"status_detail", kKeptOutText},
};
// The reason appears where an entry error would, and target_size_save_failed tells the two apart.
// target_size_valid is not written, as the typed 32 is not at fault.
const Writes kTargetKeptOut = {
    {"target_diagonal_text", std::string("32")},
    {"target_size_error", kKeptOutText},
    {"target_size_save_failed", true},
};

// Three groups with the middle one active and about to be removed. pending_remove_group_id is an
// id from group_strip_ids, not a position; the two agree here because the ids are 0, 1 and 2.
const Writes kRemoveDialog = {
    {"group_count", 3},
    {"group_strip_titles", std::vector<std::string>{"1", "2", "3"}},
    {"group_strip_details", std::vector<std::string>{"27\u2033", "16\u2033", "\u2014"}},
    {"group_strip_values", std::vector<int>{0, 1, 2}},
    {"group_strip_ids", std::vector<int>{0, 1, 2}},
    {"active_group_index", 1},
    {"pending_remove_group_id", 1},
};

// An error naming a long path: one unbroken word wider than the box.
const Writes kManualReferencePathError = [] {
    // Replaces the message and keeps the rest of kManualReferenceError, the zero width and the
    // tagged diagonal included.
    Writes w = kManualReferenceError;
    for (auto& [name, value] : w) {
        if (std::string(name) == "reference_error")
            value = std::string("Couldn\u2019t save C:\\Users\\Administrator\\AppData\\Roaming\\ORVO\\"
                                "VeryLongFolderNameWithoutAnyBreakVeryLongFolderNameWithoutAnyBreak\\orvo.json");
    }
    return w;
}();

// Display names in a right-to-left script and with a stray override, as
// the controller labels them (each name isolated).
const Writes kRtlNames = {
    {"target_choice_labels", Strings{"\u2068\u05DE\u05E1\u05DA \u05E8\u05D0\u05E9\u05D9\u2069 \u00B7 1440\u00D72560",
                                     "\u2068Desk\u202E\u2069 \u00B7 2560\u00D71440",
                                     "Stream only \u00B7 Create a virtual display"}},
};

// Maps a scene's name, which is also its file name, to the function that renders it. The entries
// are functions so that building the table renders nothing: main() can list the names before a
// QApplication exists. The map is sorted, so scenes are listed and rendered in order of name and
// not in the order written here. Names must be unique, as a map keeps one entry per key.
const std::map<std::string, std::function<QImage()>>& scenes() {
    // Static, so repeated calls return the same map; main() compares an iterator from one call
    // with end() from another.
    static const std::map<std::string, std::function<QImage()>> table = {
        {"idle-light", [] { return window_scene(ColorScheme::light, kIdle); }},
        {"idle-dark", [] { return window_scene(ColorScheme::dark, kIdle); }},
        {"idle-empty", [] { return window_scene(ColorScheme::light, {}); }},
        {"busy", [] { return window_scene(ColorScheme::light, joined({kIdle, kBusy})); }},
        {"notice", [] { return window_scene(ColorScheme::light, joined({kIdle, kNotice})); }},
        {"notice-dark", [] { return window_scene(ColorScheme::dark, joined({kIdle, kRunning, kNotice})); }},
        {"status-two-lines", [] { return window_scene(ColorScheme::light, joined({kIdle, kLongStatus})); }},
        {"status-two-lines-dark", [] { return window_scene(ColorScheme::dark, joined({kIdle, kRunning, kRestoring})); }},
        {"mirror-running", [] { return window_scene(ColorScheme::light, joined({kIdle, kRunning})); }},
        {"mirror-running-dark", [] { return window_scene(ColorScheme::dark, joined({kIdle, kRunning})); }},
        {"stream-idle", [] { return window_scene(ColorScheme::light, joined({kIdle, kStreamOnly})); }},
        {"stream-waiting", [] { return window_scene(ColorScheme::light, joined({kIdle, kStreamOnly, kRunning, kStreamWaiting})); }},
        {"stream-ready", [] { return window_scene(ColorScheme::light, joined({kIdle, kStreamOnly, kRunning, kStreamReady})); }},
        {"stream-ready-notice", [] { return window_scene(ColorScheme::dark, joined({kIdle, kStreamOnly, kRunning, kStreamReady, kNotice})); }},
        {"stream-failed", [] { return window_scene(ColorScheme::dark, joined({kIdle, kStreamOnly, kRunning, kStreamFailed})); }},
        {"groups-1", [] { return window_scene(ColorScheme::light, joined({kIdle, groups(1, 0)})); }},
        {"groups-3", [] { return window_scene(ColorScheme::light, joined({kIdle, groups(3, 1)})); }},
        {"groups-8", [] { return window_scene(ColorScheme::dark, joined({kIdle, groups(8, 5)})); }},
        {"drop-down-open", [] { return with_open_target_list(ColorScheme::light, kIdle); }},
        {"drop-down-open-dark", [] { return with_open_target_list(ColorScheme::dark, kIdle); }},
        {"glyphs-light", [] { return host_scene(kGlyphs, ColorScheme::light, std::nullopt); }},
        {"glyphs-dark", [] { return host_scene(kGlyphs, ColorScheme::dark, std::nullopt); }},
        {"components-light", [] { return host_scene(kComponents, ColorScheme::light, std::nullopt); }},
        {"components-dark", [] { return host_scene(kComponents, ColorScheme::dark, std::nullopt); }},
        {"components-accent", [] { return host_scene(kComponents, ColorScheme::light, rgb_hex(0x0078D4)); }},
        {"target-edid", [] { return window_scene(ColorScheme::light, target_page({})); }},
        {"target-edid-dark", [] { return window_scene(ColorScheme::dark, target_page({})); }},
        {"target-no-edid", [] { return window_scene(ColorScheme::light, target_page(kTargetNoEdid)); }},
        {"target-no-edid-dark", [] { return window_scene(ColorScheme::dark, target_page(kTargetNoEdid)); }},
        {"target-typed", [] { return window_scene(ColorScheme::light, target_page(kTargetTyped), "diagonal_input"); }},
        {"target-typed-dark", [] { return window_scene(ColorScheme::dark, target_page(kTargetTyped), "diagonal_input"); }},
        {"target-error", [] { return window_scene(ColorScheme::light, target_page(kTargetError)); }},
        {"target-error-dark", [] { return window_scene(ColorScheme::dark, target_page(kTargetError)); }},
        {"target-overrides-invalid", [] { return window_scene(ColorScheme::light, target_page(kTargetOverridesInvalid)); }},
        {"target-overrides-invalid-dark",
         [] { return window_scene(ColorScheme::dark, target_page(kTargetOverridesInvalid)); }},
        {"stream-suggestion", [] { return window_scene(ColorScheme::light, stream_page({}), "suggestion_input"); }},
        {"stream-suggestion-dark", [] { return window_scene(ColorScheme::dark, stream_page({}), "suggestion_input"); }},
        {"stream-suggestion-emptied",
         [] { return window_scene(ColorScheme::light, stream_page(kStreamWidthEmptied), "suggestion_input"); }},
        {"stream-suggestion-emptied-dark",
         [] { return window_scene(ColorScheme::dark, stream_page(kStreamWidthEmptied), "suggestion_input"); }},
        {"stream-error", [] { return window_scene(ColorScheme::light, stream_page(kStreamError)); }},
        {"stream-error-dark", [] { return window_scene(ColorScheme::dark, stream_page(kStreamError)); }},
        {"stream-waits-for-reference",
         [] { return window_scene(ColorScheme::light, joined({stream_only_screen(), kStreamWaitsForReference})); }},
        {"stream-waits-for-reference-dark",
         [] { return window_scene(ColorScheme::dark, joined({stream_only_screen(), kStreamWaitsForReference})); }},
        {"manual-reference-light", [] { return window_scene(ColorScheme::light, kManualReferenceResult); }},
        {"manual-reference-dark", [] { return window_scene(ColorScheme::dark, kManualReferenceResult); }},
        {"manual-reference-error-light", [] { return window_scene(ColorScheme::light, kManualReferenceError); }},
        {"manual-reference-path-error", [] { return window_scene(ColorScheme::light, kManualReferencePathError); }},
        {"manual-reference-path-error-dark", [] { return window_scene(ColorScheme::dark, kManualReferencePathError); }},
        {"start-focused", [] { return window_scene(ColorScheme::light, kIdle, "start_stop_button"); }},
        {"start-focused-dark", [] { return window_scene(ColorScheme::dark, kIdle, "start_stop_button"); }},
        {"drop-down-open-rtl", [] { return with_open_target_list(ColorScheme::light, joined({kIdle, kRtlNames})); }},
        {"manual-reference-error-dark", [] { return window_scene(ColorScheme::dark, kManualReferenceError); }},
        {"diagnostics-light", [] { return window_scene(ColorScheme::light, kDiagnostics); }},
        {"diagnostics-dark", [] { return window_scene(ColorScheme::dark, kDiagnostics); }},
        {"diagnostics-long-path", [] { return window_scene(ColorScheme::light, kDiagnosticsLongPath); }},
        {"diagnostics-long-path-dark", [] { return window_scene(ColorScheme::dark, kDiagnosticsLongPath); }},
        {"diagnostics-both-files-dark", [] { return window_scene(ColorScheme::dark, kDiagnosticsBothFiles); }},
        {"target-save-refused", [] { return window_scene(ColorScheme::light, target_page(kTargetSaveRefused)); }},
        {"save-kept-out", [] { return window_scene(ColorScheme::light, joined({kIdle, kMainKeptOut})); }},
        {"save-kept-out-dark", [] { return window_scene(ColorScheme::dark, joined({kIdle, kMainKeptOut})); }},
        {"target-save-kept-out", [] { return window_scene(ColorScheme::light, target_page(kTargetKeptOut)); }},
        {"target-save-kept-out-dark", [] { return window_scene(ColorScheme::dark, target_page(kTargetKeptOut)); }},
        {"stream-save-refused-dark", [] { return window_scene(ColorScheme::dark, stream_page(kStreamSaveRefused)); }},
        {"remove-dialog-light", [] { return window_scene(ColorScheme::light, kRemoveDialog); }},
        {"remove-dialog-dark", [] { return window_scene(ColorScheme::dark, kRemoveDialog); }},
    };
    return table;
}

}  // namespace

// Ends with 2 when no folder is given, with 1 when the toolkit could not be set up or a scene
// failed, and with 0 otherwise. A failed scene does not stop the ones after it.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvo_ui_scenes <folder> [scene ...]\nscenes:");
        for (const auto& [name, _] : scenes()) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // Has to come before the QApplication, which reads the variable when it is constructed. A
    // platform set by the user is kept; an empty value counts as not set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The toolkit is set up in two halves, this one before the QApplication exists and
    // finish_ui_toolkit() after it.
    if (auto prepared = prepare_ui_toolkit(); !prepared.ok()) {
        std::fprintf(stderr, "error: %s\n", prepared.error().c_str());
        return 1;
    }
    // Qt is shown the program name alone, so it does not take a folder or scene name for one of
    // its own options. QApplication keeps a reference to this count, so the variable must live as
    // long as `app`.
    int app_argc = 1;
    QApplication app(app_argc, argv);
    if (auto finished = finish_ui_toolkit(); !finished.ok()) {
        std::fprintf(stderr, "error: %s\n", finished.error().c_str());
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts a folder that already exists. If it fails,
    // the saves below fail and report it scene by scene.
    QDir().mkpath(folder);
    std::vector<std::string> wanted;
    for (int i = 2; i < argc; ++i) wanted.emplace_back(argv[i]);
    // No names given means the whole table.
    if (wanted.empty()) {
        for (const auto& [name, _] : scenes()) wanted.push_back(name);
    }
    int status = 0;
    for (const auto& name : wanted) {
        // Names are looked up as they come up, so a misspelt one is reported while the others are
        // still rendered.
        const auto it = scenes().find(name);
        if (it == scenes().end()) {
            std::fprintf(stderr, "error: no scene named %s\n", name.c_str());
            status = 1;
            continue;
        }
        const QImage image = it->second();
        const QString path = QDir(folder).filePath(QString::fromStdString(name) + ".png");
        // The null check covers scenes that gave up, with their cause already printed; save()
        // covers a file that could not be written. The format follows from the .png ending.
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "error: scene %s could not be rendered\n", name.c_str());
            status = 1;
            continue;
        }
        // Paths of finished files go to stdout and errors to stderr, so a script can read the list
        // of pictures.
        std::printf("%s\n", path.toLocal8Bit().constData());
    }
    return status;
}

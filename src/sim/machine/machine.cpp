/*
 * Turns a machine description, built in or read from JSON, into the process's simulated machine,
 * and reads that machine back as a snapshot or a JSON report. The readers throw on bad input and
 * parse_machine_description() turns the throw into an error result, so a refused description never
 * reaches build(). build() starts from reset(), then sets the clock, frame delays and driver
 * script, adds the displays, copies them to the desktop, opens the windows and puts in the faults
 * last. After that, sync_monitors() runs as a display observer and carries monitor handles over by
 * GDI name.
 */
#include "sim/machine/machine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"
#include "sim/frames/sim_desktop.h"
#include "sim/frames/sim_frames.h"
#include "sim/input/sim_input.h"

namespace orvo::sim {

namespace {

// Descriptions hold UTF-8, while the display side takes its names as UTF-16, so each name crosses
// here in build() and state().
std::u16string u16(const std::string& s) { return utf8_to_utf16(s); }

constexpr const char* kMonitorInterface = "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// Path and instance id are built from the same model and uid so that they name one device: uid
// "4352" ends the instance id as "UID4352" and stands in the path just before the interface
// suffix. The path separates its parts with '#', the instance id with '\'. The connector starts at
// 0, so a second monitor has to set its own.
MachineMonitor physical_monitor(std::string gdi, std::string model, std::string uid, std::string name, std::int32_t x,
                                SimMode mode, std::uint32_t width_mm, std::uint32_t height_mm) {
    MachineMonitor m;
    m.gdi_name = std::move(gdi);
    m.monitor_path = "\\\\?\\DISPLAY#" + model + "#5&1a2b3c4d&0&UID" + uid + kMonitorInterface;
    m.instance_id = "DISPLAY\\" + model + "\\5&1a2b3c4d&0&UID" + uid;
    m.friendly_name = std::move(name);
    m.connector = 0;
    m.x = x;
    m.mode = mode;
    m.width_mm = width_mm;
    m.height_mm = height_mm;
    return m;
}

// Copies a string or flag when the key is present; an absent key leaves `out` at the default its
// struct gave it. A value of the wrong JSON type, null included, makes get() throw, which
// parse_machine_description() reports. Numbers go through read_number() instead.
template <class T>
void read_key(const nlohmann::json& object, const char* key, T& out) {
    if (object.contains(key)) out = object.at(key).get<T>();
}

// A whole number that fits the field: nlohmann's conversion would wrap a
// negative number, cut off a fraction and convert a float out of the
// field's range (undefined behaviour) without a word. `name` says where the
// value stands, as the unknown-key refusal does.
template <class T>
T whole_number(const nlohmann::json& value, const std::string& name,
               std::int64_t min = std::numeric_limits<T>::min()) {
    // With fields of at most 32 bits, both bounds of T fit an int64_t and convert to double
    // exactly; a 64-bit T would break both comparisons below.
    static_assert(sizeof(T) <= 4, "the bounds are compared as 64-bit integers");
    constexpr std::int64_t max = std::numeric_limits<T>::max();
    std::optional<std::int64_t> n;
    // Unsigned has to be tested first, because is_number_integer() is true for unsigned values as
    // well. A number above `max` leaves `n` empty here, so a huge one never reaches the signed
    // conversion, where it could turn negative.
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(max)) n = static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
        n = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        // Compared as doubles before any conversion; 32-bit bounds are exact.
        const double d = value.get<double>();
        // A float passes only when it has no fraction and lies in range: 60.0 is read as 60, while
        // 59.94 leaves `n` empty and is refused below.
        if (std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(min) && d <= static_cast<double>(max))
            n = static_cast<std::int64_t>(d);
    }
    // All refusals meet here: an empty `n` stands for a non-number, a fraction or a value out of
    // T's range, and the comparison applies the caller's own minimum. A connector of -1 gives:
    // "connector" in a monitor must be a whole number from 0 to 4294967295, not -1.
    if (!n || *n < min || *n > max)
        throw std::runtime_error(name + " must be a whole number from " + std::to_string(min) + " to " +
                                 std::to_string(max) + ", not " + value.dump());
    return static_cast<T>(*n);
}

// Reads an optional number field: an absent key keeps the value already in `out`, and that value
// is not checked against `min`. `what` names the enclosing object for the error text.
template <class T>
void read_number(const nlohmann::json& object, const char* key, const std::string& what, T& out,
                 std::int64_t min = std::numeric_limits<T>::min()) {
    if (object.contains(key)) out = whole_number<T>(object.at(key), "\"" + std::string(key) + "\" in " + what, min);
}

// The description is this project's own format: a misspelt key would
// otherwise leave the built-in value in place without a word.
const nlohmann::json& checked_object(const nlohmann::json& j, const std::string& what,
                                     std::initializer_list<std::string_view> keys) {
    // The type is checked before the keys are walked. The return value is the argument itself, so
    // a call can be wrapped around the object being read, and it lives only as long as the parsed
    // document.
    if (!j.is_object()) throw std::runtime_error(what + " is not a JSON object");
    for (const auto& item : j.items()) {
        if (std::find(keys.begin(), keys.end(), item.key()) == keys.end())
            throw std::runtime_error("unknown key \"" + item.key() + "\" in " + what);
    }
    return j;
}

// The DOM keeps the last of two repeated keys without a word, so the parse
// watches the keys of each object as they come. An object is named as the
// refusals above name it: by its key, or by what its array holds.
class RepeatedKeys {
public:
    // Called by the parser for every event. `frames_` mirrors the nesting of open objects and
    // arrays, so the depth argument is not needed. Returning true keeps each value in the
    // document; a repeated key leaves by exception, through parse(), to the catch in
    // parse_machine_description().
    bool operator()(int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using event_t = nlohmann::json::parse_event_t;
        switch (event) {
            case event_t::object_start:
            case event_t::array_start:
                // The name is worked out before the push, while back() is still the parent. Arrays
                // get a frame too, since their elements are named after what the array holds.
                frames_.push_back({event == event_t::object_start, name_of_next(), {}, {}});
                break;
            case event_t::object_end:
            case event_t::array_end:
                frames_.pop_back();
                break;
            case event_t::key: {
                Frame& f = frames_.back();
                f.last_key = parsed.get<std::string>();
                // Keys are compared only within their own frame, so two monitors may each have an
                // "x". For {"monitors": [{"x": 0, "x": 1}]} the frames are "the description",
                // "monitors" and "a monitor", and the second "x" is reported as a duplicate in "a
                // monitor".
                if (std::find(f.keys.begin(), f.keys.end(), f.last_key) != f.keys.end())
                    throw std::runtime_error("duplicate key \"" + f.last_key + "\" in " + f.name);
                f.keys.push_back(f.last_key);
                break;
            }
            case event_t::value:
                break;
        }
        return true;
    }

private:
    // One open object or array. `last_key` is the key whose value comes next and gives a nested
    // object or array its name; `keys` holds the keys seen so far. Both stay empty for an array.
    struct Frame {
        bool object;
        std::string name;
        std::string last_key;
        std::vector<std::string> keys;
    };
    // Names the value about to open. Inside an object that is the key just read; inside a known
    // array it is the singular used by the checked_object() calls, so both kinds of refusal read
    // alike. A new array of objects needs its line here, or its elements are named like the array.
    std::string name_of_next() const {
        if (frames_.empty()) return "the description";
        const Frame& parent = frames_.back();
        if (parent.object) return parent.last_key;
        if (parent.name == "monitors") return "a monitor";
        if (parent.name == "windows") return "a window";
        if (parent.name == "faults") return "a fault";
        if (parent.name == "extra_modes") return "an extra mode";
        return parent.name;
    }
    std::vector<Frame> frames_;
};

const nlohmann::json& checked_array(const nlohmann::json& j, const std::string& what) {
    if (!j.is_array()) throw std::runtime_error(what + " is not a JSON array");
    return j;
}

// A mode's keys; a monitor holds its current mode's itself.
#define ORVO_MODE_KEYS "width", "height", "frequency", "refresh_numerator", "refresh_denominator"

// A mode of zero width, height or frequency would be listed and offered as
// a target that nothing can show.
SimMode read_mode(const nlohmann::json& j, const std::string& what, SimMode mode) {
    // `mode` comes in by value and carries the defaults: a key that is absent keeps what the
    // caller passed, and the minimum of 1 is applied only to keys that are given.
    read_number(j, "width", what, mode.width, 1);
    read_number(j, "height", what, mode.height, 1);
    read_number(j, "frequency", what, mode.frequency, 1);
    read_number(j, "refresh_numerator", what, mode.refresh_numerator);
    read_number(j, "refresh_denominator", what, mode.refresh_denominator);
    return mode;
}

// The array must hold exactly four whole numbers, each fitting 32 signed bits. Negative
// coordinates are accepted, as for a monitor to the left of the origin.
Rect read_rect(const nlohmann::json& j, const std::string& what) {
    if (!j.is_array() || j.size() != 4) throw std::runtime_error("a rectangle is [left, top, right, bottom]");
    const std::string name = "\"rect\" in " + what;
    return {whole_number<std::int32_t>(j[0], name), whole_number<std::int32_t>(j[1], name),
            whole_number<std::int32_t>(j[2], name), whole_number<std::int32_t>(j[3], name)};
}

// Makes the key of `monitor_handles_`. Every lookup and insertion has to go through it, so that
// spellings that differ only in ASCII case find the same monitor.
std::string lower(const std::string& s) { return to_ascii_lower(s); }

// The default clock is not owned by the machine, so the deleter does nothing; an ordinary
// shared_ptr would delete an object it did not allocate when the last copy went.
std::shared_ptr<platform::Clock> system_clock() {
    return std::shared_ptr<platform::Clock>(&platform::default_clock(), [](platform::Clock*) {});
}

// {"scheme": "light" | "dark" | "unset", "accent": "#RRGGBB"}
MachineAppearance read_appearance(const nlohmann::json& j) {
    // Both keys are optional: without a scheme the struct's `light` stays, which differs from an
    // explicit "unset", and without an accent the optional stays empty.
    checked_object(j, "appearance", {"scheme", "accent"});
    MachineAppearance a;
    if (j.contains("scheme")) {
        const auto scheme = j.at("scheme").get<std::string>();
        if (scheme == "light") {
            a.scheme = MachineScheme::light;
        } else if (scheme == "dark") {
            a.scheme = MachineScheme::dark;
        } else if (scheme == "unset") {
            a.scheme = MachineScheme::unset;
        } else {
            throw std::runtime_error("appearance scheme is light, dark or unset, not " + scheme);
        }
    }
    if (j.contains("accent")) {
        const auto text = j.at("accent").get<std::string>();
        // The whole shape is checked first because stoul() alone would take leading spaces, a sign
        // or a "0x" and ignore trailing text. The cast to unsigned char is needed since isxdigit()
        // is undefined for negative values.
        const bool hex = text.size() == 7 && text[0] == '#' &&
                         std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        if (!hex) throw std::runtime_error("appearance accent is #RRGGBB, not " + text);
        // The '#' is dropped and the rest read in base 16: "#1E90FF" becomes 0x1E90FF, with red in
        // the highest of the three bytes.
        a.accent = static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    }
    return a;
}

}  // namespace

MachineDescription default_machine_description() {
    MachineDescription d;
    d.monitors.push_back(physical_monitor("\\\\.\\DISPLAY1", "GSM5B7F", "4352", "LG ULTRAGEAR", 0,
                                          SimMode{1920, 1080, 60, 32, 0, 0}, 527, 296));
    // The second monitor starts at x = 1920, where the 1920-wide first one ends, so it covers x
    // from 1920 to 4480. The window rectangles below are desktop coordinates inside that span;
    // moving or shrinking this monitor means moving them as well.
    MachineMonitor second = physical_monitor("\\\\.\\DISPLAY2", "DEL41A8", "4353", "DELL S2721DGF", 1920,
                                             SimMode{2560, 1440, 144, 32, 0, 0}, 597, 336);
    second.connector = 1;
    second.extra_modes = {SimMode{2560, 1440, 60, 32, 0, 0}, SimMode{1920, 1080, 144, 32, 0, 0}};
    d.monitors.push_back(second);
    MachineWindow editor;
    editor.class_name = "Notepad";
    editor.process_id = 4100;
    editor.rect = {2120, 200, 3020, 900};
    MachineWindow browser;
    browser.class_name = "Chrome_WidgetWin_1";
    browser.process_id = 4200;
    browser.rect = {2000, 100, 3400, 1100};
    browser.maximized = true;
    MachineWindow palette;
    palette.class_name = "ToolPalette";
    palette.process_id = 4300;
    palette.rect = {4000, 300, 4300, 700};
    palette.tool = true;
    // This order is the order in which build() opens the windows, and so the order of
    // opened_windows() and of the windows in a state report.
    d.windows = {editor, browser, palette};
    return d;
}

Result<MachineDescription, std::string> parse_machine_description(std::string_view text) {
    try {
        // Repeated keys are caught during the parse because the finished document no longer shows
        // them. Parse errors, type errors from get() and the refusals of the helpers all end in
        // the one catch below.
        const auto j = nlohmann::json::parse(text, RepeatedKeys());
        checked_object(j, "the description",
                       {"monitors", "windows", "driver", "frames", "appearance", "stream_host", "faults"});
        MachineDescription d;
        // An absent "monitors" brings in the built-in ones, but an empty array is taken at its
        // word and gives a machine without monitors.
        if (j.contains("monitors")) {
            for (const auto& m : checked_array(j.at("monitors"), "monitors")) {
                checked_object(m, "a monitor",
                               {"gdi_name", "monitor_path", "friendly_name", "instance_id", "connector", "x", "y",
                                ORVO_MODE_KEYS, "extra_modes", "width_mm", "height_mm", "clone_of"});
                MachineMonitor monitor;
                read_key(m, "gdi_name", monitor.gdi_name);
                read_key(m, "monitor_path", monitor.monitor_path);
                read_key(m, "friendly_name", monitor.friendly_name);
                read_key(m, "instance_id", monitor.instance_id);
                read_number(m, "connector", "a monitor", monitor.connector);
                read_number(m, "x", "a monitor", monitor.x);
                read_number(m, "y", "a monitor", monitor.y);
                monitor.mode = read_mode(m, "a monitor", monitor.mode);
                if (m.contains("extra_modes"))
                    for (const auto& e : checked_array(m.at("extra_modes"), "extra_modes"))
                        monitor.extra_modes.push_back(
                            read_mode(checked_object(e, "an extra mode", {ORVO_MODE_KEYS}), "an extra mode", SimMode{}));
                read_number(m, "width_mm", "a monitor", monitor.width_mm);
                read_number(m, "height_mm", "a monitor", monitor.height_mm);
                if (m.contains("clone_of")) monitor.clone_of = m.at("clone_of").get<std::string>();
                // The path is the one monitor field with neither a usable default nor permission
                // to be missing; an explicit empty string is refused too.
                if (monitor.monitor_path.empty()) throw std::runtime_error("every monitor needs a monitor_path");
                d.monitors.push_back(std::move(monitor));
            }
        } else {
            d.monitors = default_machine_description().monitors;
        }
        if (j.contains("windows")) {
            for (const auto& w : checked_array(j.at("windows"), "windows")) {
                checked_object(w, "a window", {"class_name", "process_id", "rect", "maximized", "minimized", "tool"});
                MachineWindow window;
                read_key(w, "class_name", window.class_name);
                read_number(w, "process_id", "a window", window.process_id);
                if (w.contains("rect")) window.rect = read_rect(w.at("rect"), "a window");
                read_key(w, "maximized", window.maximized);
                read_key(w, "minimized", window.minimized);
                read_key(w, "tool", window.tool);
                d.windows.push_back(std::move(window));
            }
        } else if (!j.contains("monitors")) {
            // The built-in windows are placed for the built-in monitors, so they are used only
            // when neither list is given. A description with its own monitors and no "windows" key
            // gets no windows.
            d.windows = default_machine_description().windows;
        }
        if (j.contains("driver")) {
            const auto& drv = checked_object(j.at("driver"), "driver",
                                             {"installed", "arrival_ms", "removal_ms", "removes_monitors"});
            read_key(drv, "installed", d.driver_installed);
            read_number(drv, "arrival_ms", "driver", d.driver_arrival_ms);
            read_number(drv, "removal_ms", "driver", d.driver_removal_ms);
            read_key(drv, "removes_monitors", d.driver_removes_monitors);
        }
        if (j.contains("frames")) {
            const auto& frames = checked_object(j.at("frames"), "frames", {"first_frame_delay_ms", "present_delay_ms"});
            read_number(frames, "first_frame_delay_ms", "frames", d.first_frame_delay_ms);
            read_number(frames, "present_delay_ms", "frames", d.present_delay_ms);
        }
        if (j.contains("stream_host")) {
            const auto& host = checked_object(j.at("stream_host"), "stream_host", {"installed", "stop_all_hangs"});
            read_key(host, "installed", d.stream_host_installed);
            read_key(host, "stop_all_hangs", d.stream_host_stop_all_hangs);
        }
        if (j.contains("appearance")) d.appearance = read_appearance(j.at("appearance"));
        if (j.contains("faults")) {
            for (const auto& f : checked_array(j.at("faults"), "faults")) {
                checked_object(f, "a fault", {"call", "code", "times", "skip"});
                MachineFault fault;
                read_key(f, "call", fault.call);
                // A fault no call consults would never fire.
                if (!f.contains("call")) throw std::runtime_error("every fault needs a call");
                // The name must match one the simulation knows, so a misspelt call is refused here
                // and does not leave a test running without its fault.
                if (!is_sim_call(fault.call)) throw std::runtime_error("unknown call \"" + fault.call + "\" in a fault");
                read_number(f, "code", "a fault", fault.code);
                read_number(f, "times", "a fault", fault.times, -1);  // -1: always
                read_number(f, "skip", "a fault", fault.skip, 0);
                d.faults.push_back(std::move(fault));
            }
        }
        return d;
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
}
#undef ORVO_MODE_KEYS

// The members are initialised in the order the class declares them; `clock_` has to stay declared
// before `windows_`, which is built from it.
Machine::Machine() : clock_(system_clock()), windows_(std::make_shared<SimWindows>(clock_)) {}

// Can be called repeatedly: each call starts from reset(). The clock is taken only after that,
// because reset() puts the system clock back into `clock_`.
void Machine::build(const MachineDescription& description, std::shared_ptr<platform::Clock> clock) {
    reset();
    if (clock) clock_ = std::move(clock);
    // The core gets a plain pointer, so `clock_` is what keeps the clock alive for as long as the
    // core uses it.
    core().set_clock(clock_.get());
    // reset() has just made a desktop on the system clock; this one replaces it so that the
    // desktop runs on the clock chosen above.
    windows_ = std::make_shared<SimWindows>(clock_);
    frames::outputs().set_auto_add(true);
    frames::outputs().set_first_frame_delay(std::chrono::milliseconds(description.first_frame_delay_ms));
    frames::outputs().set_present_delay(std::chrono::milliseconds(description.present_delay_ms));

    DisplayMachine& d = displays();
    auto& driver = d.driver_script();
    driver.installed = description.driver_installed;
    driver.arrival_delay = std::chrono::milliseconds(description.driver_arrival_ms);
    driver.removal_delay = std::chrono::milliseconds(description.driver_removal_ms);
    driver.remove_on_close = description.driver_removes_monitors;
    // Counts up for each EDID made, so two monitors of the same size still get different serials:
    // 0x1100, then 0x1101. A monitor without an EDID uses none.
    std::uint32_t serial = 0x1100;
    for (const auto& m : description.monitors) {
        MonitorSpec spec;
        spec.gdi_name = u16(m.gdi_name);
        spec.monitor_path = u16(m.monitor_path);
        spec.friendly_name = u16(m.friendly_name);
        spec.connector = m.connector;
        spec.x = m.x;
        spec.y = m.y;
        spec.mode = m.mode;
        // The current mode goes in first, then the extra ones; a description need not repeat the
        // current mode in "extra_modes".
        spec.modes.push_back(m.mode);
        for (const auto& e : m.extra_modes) spec.modes.push_back(e);
        spec.instance_id = u16(m.instance_id);
        // An EDID needs both dimensions; if either is 0 the spec keeps its default.
        if (m.width_mm && m.height_mm) spec.edid = make_edid(m.width_mm, m.height_mm, serial++);
        if (m.clone_of) spec.clone_of = u16(*m.clone_of);
        d.add_monitor(spec);
    }
    // The desktop must have its monitors before the windows below are opened on it. The observer
    // is registered after the loop, so this single call covers all the monitors just added, and
    // later display changes come through the observer.
    sync_monitors();
    d.add_observer([this] { sync_monitors(); });

    for (const auto& w : description.windows) {
        SimWindowSpec spec;
        spec.class_name = w.class_name;
        spec.process_id = w.process_id;
        // The thread id is derived from the process id, 4100 giving 4101, so windows described
        // with the same process id also share a thread id.
        spec.thread_id = w.process_id + 1;
        spec.rect = w.rect;
        spec.maximized = w.maximized;
        spec.minimized = w.minimized;
        if (w.tool) spec.ex_style = window_migration::win::kWsExToolWindow;
        opened_.push_back(windows_->open_window(spec));
    }
    stream_host_installed_ = description.stream_host_installed;
    stream_host_stop_all_hangs_ = description.stream_host_stop_all_hangs;
    set_appearance(description.appearance);
    // Faults go in after everything else, so none of the set-up calls above can meet one or use up
    // its `times` or `skip` count.
    for (const auto& f : description.faults) core().faults().fail(f.call, f.code, f.times, f.skip);
}

MachineAppearance Machine::appearance() const {
    std::lock_guard lock(appearance_mutex_);
    return appearance_;
}

// Setting the value already held tells nobody. The observers are collected under the lock but
// called after it is released, because the mutex is not recursive and an observer may well call
// appearance() or stop observing. The shared pointers keep a callable alive if its id is erased
// meanwhile, so that observer can still get this one call.
void Machine::set_appearance(const MachineAppearance& appearance) {
    std::vector<std::shared_ptr<AppearanceObserver>> observers;
    {
        std::lock_guard lock(appearance_mutex_);
        if (appearance_ == appearance) return;
        appearance_ = appearance;
        for (const auto& [id, observer] : appearance_observers_) observers.push_back(observer);
    }
    for (const auto& observer : observers) (*observer)(appearance);
}

// Ids start at 1 and only count up, so an id that was erased is not handed out again to a later
// observer. The new observer is not called with the present settings; it reads them with
// appearance().
std::uint64_t Machine::observe_appearance(AppearanceObserver observer) {
    std::lock_guard lock(appearance_mutex_);
    const std::uint64_t id = next_observer_++;
    appearance_observers_.emplace(id, std::make_shared<AppearanceObserver>(std::move(observer)));
    return id;
}

// Erasing an id that is unknown or already gone does nothing.
void Machine::stop_observing_appearance(std::uint64_t id) {
    std::lock_guard lock(appearance_mutex_);
    appearance_observers_.erase(id);
}

// Leaves the appearance and its observers alone: the colours last set stay until the next build()
// or set_appearance(). The desktop is replaced, not emptied, so a caller still holding the pointer
// from windows() keeps the old one.
void Machine::reset() {
    displays().reset();
    frames::outputs().clear();
    frames::desktop().reset();
    shared_input().reset();
    // The core is reset while `clock_` still holds the clock that build() gave it by plain
    // pointer; assigning `clock_` further down may release the last reference to it.
    core().reset();
    // These handles, and those in `opened_`, belong to the desktop that is replaced below and
    // would mean nothing to the new one.
    monitor_handles_.clear();
    opened_.clear();
    stream_host_installed_ = true;
    stream_host_stop_all_hangs_ = false;
    clock_ = system_clock();
    windows_ = std::make_shared<SimWindows>(clock_);
}

// Brings the desktop's monitors in line with the active displays. Suppose DISPLAY1 and DISPLAY2
// are known and DISPLAY2 gives way to DISPLAY3: DISPLAY2's handle is removed, DISPLAY1 is passed
// on with its old handle, DISPLAY3 is passed with 0, and the returned handles become the new map.
// A monitor that only moves or changes mode thus keeps its identity.
void Machine::sync_monitors() {
    // The local copy keeps this desktop alive until the function returns, even if `windows_` is
    // replaced in the meantime.
    auto windows = windows_;
    if (!windows) return;
    const auto active = displays().active_monitors();
    std::map<std::string, MonitorHandle> next;
    for (const auto& [name, handle] : monitor_handles_) {
        const bool kept = std::any_of(active.begin(), active.end(),
                                      [&](const ActiveMonitor& a) { return lower(a.gdi_name) == name; });
        if (!kept) windows->remove_monitor(handle);
    }
    std::vector<SimMonitor> list;
    for (const auto& a : active) {
        SimMonitor m;
        const auto it = monitor_handles_.find(lower(a.gdi_name));
        // 0 marks a monitor that has no handle so far; the one to remember for it is read from the
        // result of set_monitors().
        m.handle = it == monitor_handles_.end() ? 0 : it->second;
        m.rect = a.rect;
        m.primary = a.primary;
        m.taskbar = a.primary ? TaskbarEdge::bottom : TaskbarEdge::none;
        list.push_back(m);
    }
    if (list.empty()) return;
    const auto handles = windows->set_monitors(list);
    // Pairs by position: `list` was filled in the order of `active`, and the returned handles are
    // read in that same order. Skipping an entry in the loop above would shift every later name to
    // the wrong handle.
    for (std::size_t i = 0; i < active.size() && i < handles.size(); ++i) next[lower(active[i].gdi_name)] = handles[i];
    monitor_handles_ = std::move(next);
}

// Reads the displays and the desktop afresh on each call and changes neither. Only windows opened
// from the description are listed, not others a test opened on the desktop itself.
MachineState Machine::state() {
    MachineState s;
    s.open_devices = displays().open_devices();
    s.gate_held = named_object_exists("Global\\ORVOSession-v6");
    std::map<MonitorHandle, std::string> names;
    for (const auto& a : displays().active_monitors()) {
        MonitorState m;
        m.gdi_name = a.gdi_name;
        m.monitor_path = a.monitor_path;
        m.rect = a.rect;
        m.is_virtual = a.is_virtual;
        // The frequency stays 0 when the display reports no current mode.
        if (auto mode = displays().current_mode(u16(a.gdi_name))) m.frequency = mode->frequency;
        s.monitors.push_back(m);
    }
    // Turns the name-to-handle map round so a window's monitor can be looked up. The names are the
    // lower-case keys, so a window on \\.\DISPLAY2 reports \\.\display2, while the monitor entries
    // keep the display's own spelling.
    for (const auto& [name, handle] : monitor_handles_) names[handle] = name;
    if (windows_) {
        for (const auto h : opened_) {
            auto view = windows_->window(h);
            // A window closed since the build has no view and is left out, so the list can be
            // shorter than `opened_` and positions in the two need not match.
            if (!view) continue;
            WindowState w;
            w.class_name = view->class_name;
            w.process_id = view->process_id;
            w.rect = view->rect;
            w.normal_rect = view->normal_rect;
            w.maximized = view->maximized;
            w.minimized = view->minimized;
            const auto it = names.find(view->monitor);
            w.monitor = it == names.end() ? "" : it->second;
            s.windows.push_back(w);
        }
    }
    return s;
}

std::string to_json(const MachineState& state) {
    // The ordered type writes keys in the order they are added here, so equal states give
    // identical text. Both lists are created as arrays up front and therefore print as [] when
    // empty.
    nlohmann::ordered_json j;
    j["open_devices"] = state.open_devices;
    j["gate_held"] = state.gate_held;
    j["monitors"] = nlohmann::ordered_json::array();
    for (const auto& m : state.monitors) {
        j["monitors"].push_back({{"gdi_name", m.gdi_name},
                                 {"monitor_path", m.monitor_path},
                                 {"rect", {m.rect.left, m.rect.top, m.rect.right, m.rect.bottom}},
                                 {"frequency", m.frequency},
                                 {"virtual", m.is_virtual}});
    }
    j["windows"] = nlohmann::ordered_json::array();
    for (const auto& w : state.windows) {
        j["windows"].push_back({{"class_name", w.class_name},
                                {"process_id", w.process_id},
                                {"rect", {w.rect.left, w.rect.top, w.rect.right, w.rect.bottom}},
                                {"normal_rect", {w.normal_rect.left, w.normal_rect.top, w.normal_rect.right,
                                                 w.normal_rect.bottom}},
                                {"maximized", w.maximized},
                                {"minimized", w.minimized},
                                {"monitor", w.monitor}});
    }
    return j.dump(2);
}

Machine& machine() {
    // Made on the first call, which the language guards against concurrent callers, and destroyed
    // at process exit.
    static Machine instance;
    return instance;
}

// Works on the one machine of the process, so two of these must not overlap: the second would
// rebuild the machine under the first, and whichever ends first resets it for both.
FreshMachine::FreshMachine(const MachineDescription& description, std::shared_ptr<platform::Clock> clock) {
    machine().build(description, std::move(clock));
}

FreshMachine::~FreshMachine() { machine().reset(); }

namespace {
// atexit() takes a function without arguments, so the path has to wait here until the process
// ends.
std::string g_report_path;
void write_report() {
    std::ofstream out(g_report_path, std::ios::binary | std::ios::trunc);
    out << to_json(machine().state()) << "\n";
}
}  // namespace

// A description that cannot be read or parsed returns its error before build() is called, leaving
// the machine untouched. An environment variable that is set but empty counts as not set, for both
// the description and the report.
Result<void, std::string> build_process_machine() {
    MachineDescription description = default_machine_description();
    if (const char* path = std::getenv("ORVO_SIM_MACHINE"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail(std::string("simulated machine description: cannot read ") + path);
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = parse_machine_description(text.str());
        if (!parsed) return fail("simulated machine description " + std::string(path) + ": " + parsed.error());
        description = std::move(*parsed);
    }
    machine().build(description);
    if (const char* report = std::getenv("ORVO_SIM_REPORT"); report && *report) {
        g_report_path = report;
        // Registered after machine() has been constructed, and exit handlers and static
        // destructors run in reverse order, so the report is written while the Machine still
        // exists. It shows the state at a normal exit; a process that aborts writes none.
        std::atexit(write_report);
    }
    return {};
}

}  // namespace orvo::sim

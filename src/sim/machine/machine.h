// The simulated machine as one: its displays, the desktop's monitors kept
// in step with them (so windows sit on the monitors the display
// configuration shows, virtual monitors included), the frames of every
// virtual monitor, and one clock for all of it. A machine is built from a
// description: a test's own, or, for an `orvo` process on host, the JSON
// file that ORVO_SIM_MACHINE names (a built-in machine without it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/clock.h"
#include "sim/display/display_machine.h"
#include "sim/windows/sim_windows.h"

namespace orvo::sim {

struct MachineMonitor {
    std::string gdi_name = "\\\\.\\DISPLAY1";
    std::string monitor_path;
    std::string friendly_name = "Generic Monitor";
    std::string instance_id;
    std::uint32_t connector = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    SimMode mode;
    std::vector<SimMode> extra_modes;  // listed after the current mode
    std::uint32_t width_mm = 0;        // EDID image size; 0: no EDID
    std::uint32_t height_mm = 0;
    std::optional<std::string> clone_of;  // GDI name of the source it clones
};

struct MachineWindow {
    std::string class_name = "AppWindow";
    std::uint32_t process_id = 4000;
    Rect rect{100, 100, 900, 700};  // the normal frame
    bool maximized = false;
    bool minimized = false;
    bool tool = false;  // WS_EX_TOOLWINDOW
};

// A fault of one simulated call, by the name of the call (the machine has
// one fault plan for all its parts).
struct MachineFault {
    std::string call;
    std::uint32_t code = 31;
    int times = 1;  // -1: always
    int skip = 0;
};

// The desktop's colour settings that programs follow: the light or dark
// app mode (unset on an older system) and the accent colour, 0xRRGGBB.
enum class MachineScheme { unset, light, dark };
struct MachineAppearance {
    MachineScheme scheme = MachineScheme::light;
    std::optional<std::uint32_t> accent;
    friend bool operator==(const MachineAppearance&, const MachineAppearance&) = default;
};

struct MachineDescription {
    std::vector<MachineMonitor> monitors;
    std::vector<MachineWindow> windows;
    bool driver_installed = true;
    std::uint32_t driver_arrival_ms = 400;
    std::uint32_t driver_removal_ms = 300;
    bool driver_removes_monitors = true;
    std::uint32_t first_frame_delay_ms = 0;  // how long a virtual monitor's first frame takes
    std::uint32_t present_delay_ms = 0;      // how long each present of a mirror window blocks
    // A stream host (Sunshine with its instance manager) is installed: the
    // stand-in that answers as an installed one does.
    bool stream_host_installed = true;
    // Its instance manager's StopAll never returns (a hung script).
    bool stream_host_stop_all_hangs = false;
    std::vector<MachineFault> faults;
    MachineAppearance appearance;
};

// Two physical monitors (a 1920 x 1080 primary and a 2560 x 1440 one to
// its right) with three windows on the second: a normal one, a maximized
// one and a tool window.
MachineDescription default_machine_description();
// The description's JSON form (every key optional, defaults as above); a
// key it does not know or that is given twice, a record that is not an
// object, a mode of zero size or frequency, and a fault without a call or
// of a call the machine does not make are errors.
Result<MachineDescription, std::string> parse_machine_description(std::string_view json);

struct MonitorState {
    std::string gdi_name;
    std::string monitor_path;
    Rect rect;
    std::uint32_t frequency = 0;
    bool is_virtual = false;
    friend bool operator==(const MonitorState&, const MonitorState&) = default;
};

struct WindowState {
    std::string class_name;
    std::uint32_t process_id = 0;
    Rect rect;
    Rect normal_rect;
    bool maximized = false;
    bool minimized = false;
    std::string monitor;  // the GDI name of its monitor, "" for none
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// What a user would look at to tell whether the machine is as it was.
struct MachineState {
    std::size_t open_devices = 0;
    bool gate_held = false;
    std::vector<MonitorState> monitors;
    std::vector<WindowState> windows;
    friend bool operator==(const MachineState&, const MachineState&) = default;
};
std::string to_json(const MachineState& state);

// The one simulated machine of a process. Its parts (the core with the one
// clock and the one fault plan, sim::core().faults(), the displays, the desktop's windows, the mirror
// windows and frames, the input) answer the modules' simulated seams; a
// Machine ties them into one model and takes them all down at once.
class Machine {
public:
    Machine();

    // Builds the machine afresh from the description, with `clock` for all
    // its parts (the system clock when null).
    void build(const MachineDescription& description, std::shared_ptr<platform::Clock> clock = nullptr);
    // Takes every part down again (joins the system's threads): no monitors,
    // windows, frames, input, faults or recorded calls; the system clock.
    void reset();

    // The desktop's windows; a new desktop after each build and reset.
    std::shared_ptr<SimWindows> windows() const { return windows_; }
    std::shared_ptr<platform::Clock> clock() const { return clock_; }
    MachineState state();
    // Whether the description gave the machine a stream host.
    bool stream_host_installed() const { return stream_host_installed_.load(); }
    bool stream_host_stop_all_hangs() const { return stream_host_stop_all_hangs_.load(); }
    // The app windows opened from the description, in its order.
    const std::vector<WindowHandle>& opened_windows() const { return opened_; }

    // The colour settings; the user changing them tells every observer (on
    // the thread that made the change). Observers outlive build and reset.
    MachineAppearance appearance() const;
    void set_appearance(const MachineAppearance& appearance);
    using AppearanceObserver = std::function<void(const MachineAppearance&)>;
    std::uint64_t observe_appearance(AppearanceObserver observer);
    void stop_observing_appearance(std::uint64_t id);

private:
    void sync_monitors();

    std::shared_ptr<platform::Clock> clock_;
    std::shared_ptr<SimWindows> windows_;
    std::atomic<bool> stream_host_installed_{true};
    std::atomic<bool> stream_host_stop_all_hangs_{false};
    std::map<std::string, MonitorHandle> monitor_handles_;  // by lower-case GDI name
    std::vector<WindowHandle> opened_;
    mutable std::mutex appearance_mutex_;
    MachineAppearance appearance_;
    std::uint64_t next_observer_ = 1;
    std::map<std::uint64_t, std::shared_ptr<AppearanceObserver>> appearance_observers_;
};

// The simulated machine of this process.
Machine& machine();

// The machine built afresh for one test case and taken down with it: a
// table of cases makes one per case.
class FreshMachine {
public:
    explicit FreshMachine(const MachineDescription& description = default_machine_description(),
                          std::shared_ptr<platform::Clock> clock = nullptr);
    ~FreshMachine();
    FreshMachine(const FreshMachine&) = delete;
    FreshMachine& operator=(const FreshMachine&) = delete;
    Machine& operator*() const { return machine(); }
    Machine* operator->() const { return &machine(); }
};

// For an `orvo` process on host: builds the machine from ORVO_SIM_MACHINE
// (or the built-in one) and, when ORVO_SIM_REPORT names a file, writes the
// machine's state there as the process ends. The error names the file and
// says what is wrong with the description.
Result<void, std::string> build_process_machine();

}  // namespace orvo::sim

// The display side of the simulated machine: a display configuration as
// QueryDisplayConfig and DisplayConfigGetDeviceInfo report it, per-source
// mode lists as EnumDisplaySettingsExW lists them, ChangeDisplaySettingsExW's
// dynamic and staged (registry) changes, monitor identities (instance ids
// and EDID values), and the software device with the simulated ORVO
// indirect-display driver behind it.
//
// Every seam-level call records itself in sim::core()'s call log, fails when
// the fault plan says so, and first runs the machine's due delayed actions.
#pragma once

#include "common/geometry.h"
#include "platform/os_error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::sim {

struct SimAdapterId {
    std::uint32_t low = 0;
    std::int32_t high = 0;
    friend bool operator==(const SimAdapterId&, const SimAdapterId&) = default;
};

// One entry of a source's mode list. The refresh fraction that the path
// reports while the mode is current is numerator/denominator when given,
// else frequency/1.
struct SimMode {
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t frequency = 60;
    std::uint32_t bits_per_pel = 32;
    std::uint32_t refresh_numerator = 0;
    std::uint32_t refresh_denominator = 0;
};

inline constexpr std::uint32_t kSimModeIdxInvalid = 0xFFFFFFFFu;

// The records of one QueryDisplayConfig answer.
struct SimPathRecord {
    SimAdapterId source_adapter;
    std::uint32_t source_id = 0;
    std::uint32_t source_mode_idx = kSimModeIdxInvalid;
    SimAdapterId target_adapter;
    std::uint32_t target_id = 0;
    std::uint32_t target_mode_idx = kSimModeIdxInvalid;
    std::uint32_t rotation = 1;
    std::uint32_t refresh_numerator = 0;
    std::uint32_t refresh_denominator = 0;
};

struct SimModeRecord {
    std::uint32_t type = 1;  // 1 source, 2 target, 3 desktop image
    SimAdapterId adapter;
    std::uint32_t id = 0;
    std::uint32_t width = 0, height = 0;  // source mode
    std::int32_t x = 0, y = 0;            // source mode position
    std::uint32_t active_cx = 0, active_cy = 0;  // target mode video signal
};

struct SimTargetName {
    std::uint32_t connector_instance = 0;
    std::u16string friendly_name;        // as the 64-character array holds it
    std::u16string monitor_device_path;  // as the 128-character array holds it
};

struct SimIdentity {
    std::u16string instance_id;
    std::vector<std::uint8_t> edid;
};

// A DEVMODEW as the simulated GDI reads and takes it.
struct SimDevMode {
    std::uint16_t size = 220;
    std::uint16_t driver_extra = 0;
    std::uint32_t fields = 0;
    std::int32_t x = 0, y = 0;
    std::uint32_t orientation = 0;
    std::uint32_t bits_per_pel = 0, width = 0, height = 0, frequency = 0;
};

// One display a test plugs in: an adapter (made on first use of its path),
// a source (unless it clones another), a target and the active path.
struct MonitorSpec {
    std::u16string gdi_name = u"\\\\.\\DISPLAY1";
    std::u16string monitor_path;
    std::u16string friendly_name = u"Generic Monitor";
    std::u16string adapter_path =
        u"\\\\?\\PCI#VEN_10DE&DEV_2684&SUBSYS_00000000&REV_A1#4&1a2b3c4d&0&0008#{5b45201d-f2f2-4f3b-85bb-30ff1f953599}";
    std::uint32_t connector = 0;
    std::int32_t x = 0, y = 0;
    SimMode mode;
    std::vector<SimMode> modes;  // the source's mode list; empty: {mode}
    std::uint32_t rotation = 1;  // DISPLAYCONFIG_ROTATION
    bool source_mode = true;     // false: the path's source mode index is invalid
    bool target_mode = true;     // false: the path's target mode index is invalid
    // The target mode's active size; default: the mode's size (exchanged
    // for 90° and 270°).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> active_size;
    std::u16string instance_id;
    std::vector<std::uint8_t> edid;
    // The GDI name of an existing source that this target clones.
    std::optional<std::u16string> clone_of;
};

// One active desktop monitor (a source), as windows and frames see it.
struct ActiveMonitor {
    std::string gdi_name;
    std::string monitor_path;  // the first target's
    Rect rect;
    bool primary = false;
    bool is_virtual = false;
    std::uint32_t connector = 0;
};

// The parameters of one SwDeviceCreate call, as recorded.
struct SimSwDeviceParams {
    std::u16string enumerator;
    std::u16string parent;
    std::uint32_t cb_size = 0;
    std::u16string instance_id;
    std::vector<std::u16string> hardware_ids;
    std::vector<std::u16string> compatible_ids;
    std::string container_id;  // braced upper-case GUID text
    std::uint32_t capabilities = 0;
    std::u16string description;
    std::u16string location;
    bool has_security_descriptor = false;
    std::uint32_t property_count = 0;
};

// Called on a thread of the simulated system with the device handle, the
// creation HRESULT and the instance id (null when the creation failed).
using SimDeviceCallback =
    std::function<void(std::uint64_t handle, std::uint32_t hresult, const std::u16string* instance_id)>;

// How the system answers a software-device creation.
struct DeviceScript {
    enum class Callback { after_delay, held };
    // after_delay: on a system thread once the clock has moved on by
    // callback_delay; held: kept until deliver_held_callbacks().
    Callback callback = Callback::after_delay;
    std::chrono::nanoseconds callback_delay = std::chrono::milliseconds(30);
    std::uint32_t create_result = 0;  // the HRESULT the callback reports
    std::u16string instance_id = u"SWD\\ORVO\\VirtualDisplay-01";
    // Runs on the creating thread once the device exists, before the
    // caller starts its wait for the callback.
    std::function<void()> on_created;
};

// How the simulated ORVO indirect-display driver behaves.
struct DriverScript {
    bool installed = true;
    std::chrono::nanoseconds arrival_delay = std::chrono::milliseconds(400);
    std::chrono::nanoseconds removal_delay = std::chrono::milliseconds(300);
    bool remove_on_close = true;  // false: the monitors stay after the close
    // Per connector: start in this mode in place of the gate's.
    std::map<std::uint32_t, SimMode> initial_mode;
    // Per connector: leave the gate's mode out of the mode list.
    std::map<std::uint32_t, bool> hide_gate_mode;
    // Per connector: report its monitor with this connector instead.
    std::map<std::uint32_t, std::uint32_t> connector_as;
    // Per connector: its monitor shows the source of the given connector's
    // monitor (a clone, brought up earlier) in place of a source of its own.
    std::map<std::uint32_t, std::uint32_t> clone_onto;
    // Per connector: the monitor's DISPLAYCONFIG_ROTATION (1: upright),
    // kept whatever orientation a mode change asks for.
    std::map<std::uint32_t, std::uint32_t> rotation;
};

inline constexpr char16_t kSimVirtualAdapterPath[] =
    u"\\\\?\\SWD#ORVO#VirtualDisplay-01#{5b45201d-f2f2-4f3b-85bb-30ff1f953599}";

class DisplayMachine {
public:
    DisplayMachine() = default;
    ~DisplayMachine();
    DisplayMachine(const DisplayMachine&) = delete;
    DisplayMachine& operator=(const DisplayMachine&) = delete;

    // ---- scenario ----
    void add_monitor(const MonitorSpec& spec);
    // Unplugs the target with this monitor path (and its source when no
    // other target shows it).
    void remove_monitor(const std::u16string& monitor_path);
    // Renames a source (a GDI name can change while a session runs).
    void rename_source(const std::u16string& from, const std::u16string& to);
    // The current mode and position of a source, by GDI name.
    std::optional<SimDevMode> current_mode(const std::u16string& gdi_name) const;
    std::optional<SimDevMode> staged_mode(const std::u16string& gdi_name) const;
    DeviceScript& device_script() { return device_script_; }
    DriverScript& driver_script() { return driver_script_; }

    // ---- QueryDisplayConfig and DisplayConfigGetDeviceInfo ----
    platform::Status get_buffer_sizes(std::uint32_t& path_count, std::uint32_t& mode_count);
    // Fills at most `path_capacity`/`mode_capacity` records; 122 when the
    // topology needs more room than given.
    platform::Status query_config(std::uint32_t path_capacity, std::uint32_t mode_capacity,
                                  std::vector<SimPathRecord>& paths, std::vector<SimModeRecord>& modes);
    platform::Status source_name(SimAdapterId adapter, std::uint32_t id, std::u16string& gdi_name);
    platform::Status target_name(SimAdapterId adapter, std::uint32_t id, SimTargetName& name);
    platform::Status adapter_name(SimAdapterId adapter, std::u16string& path);
    // SetupDi and registry reads for a monitor interface path; the calls
    // "SetupDiGetClassDevsW", "SetupDiOpenDeviceInterfaceW",
    // "SetupDiGetDeviceInterfaceDetailW", "SetupDiGetDeviceInstanceIdW" and
    // "RegQueryValueExW(EDID)" can be failed.
    SimIdentity monitor_identity(const std::u16string& device_path);

    // ---- EnumDisplaySettingsExW and ChangeDisplaySettingsExW ----
    bool enum_display_settings(const std::u16string& device, std::uint32_t mode_number, SimDevMode& mode);
    // Logged as "ChangeDisplaySettingsExW(dynamic)" (CDS_FULLSCREEN),
    // "ChangeDisplaySettingsExW(stage)" (CDS_UPDATEREGISTRY | CDS_NORESET)
    // or "ChangeDisplaySettingsExW(apply)" (no device: apply what is
    // staged). Returns a DISP_CHANGE code.
    std::int32_t change_display_settings(const std::u16string* device, const SimDevMode* mode,
                                         std::uint32_t flags);

    // ---- the software device and the driver ----
    // "SwDeviceCreate" and "SwDeviceClose" are logged and can be failed.
    platform::Status sw_device_create(const SimSwDeviceParams& params, SimDeviceCallback callback,
                                      std::uint64_t& handle);
    void sw_device_close(std::uint64_t handle);
    std::vector<SimSwDeviceParams> created_devices() const;
    std::size_t open_devices() const;
    // Runs the callbacks that DeviceScript::Callback::held kept back.
    void deliver_held_callbacks();
    // Why the driver refused the last gate it read ("" when it took it).
    std::string driver_refusal() const;

    // ---- for the rest of the machine (windows, frames) ----
    std::vector<ActiveMonitor> active_monitors();
    std::uint64_t add_observer(std::function<void()> on_change);
    void remove_observer(std::uint64_t id);

    // Back to an empty machine (joins the system's callback threads).
    void reset();

private:
    struct Adapter {
        SimAdapterId id;
        std::u16string path;
    };
    struct Source {
        std::uint64_t key;
        SimAdapterId adapter;
        std::uint32_t id;
        std::u16string gdi_name;
        std::int32_t x, y;
        SimMode current;
        std::vector<SimMode> modes;
        std::optional<SimDevMode> staged;
        bool has_mode;
        std::uint64_t device;  // the software device that made it (0: physical)
    };
    struct Target {
        std::uint64_t key;
        SimAdapterId adapter;
        std::uint32_t id;
        std::uint64_t source;
        std::uint32_t connector;
        std::u16string friendly_name, monitor_path, instance_id;
        std::vector<std::uint8_t> edid;
        std::uint32_t rotation;
        bool has_mode;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> active_size;
        std::uint64_t device;
    };
    struct Device {
        std::uint64_t handle;
        bool open = true;
        std::uint64_t arrival = 0;  // the pending bring-up action
    };
    struct HeldCallback {
        SimDeviceCallback callback;
        std::uint64_t handle;
        std::uint32_t hresult;
        std::u16string instance_id;
    };

    void enter();  // runs due actions before a seam call
    void changed();
    SimAdapterId adapter_for_locked(const std::u16string& path);
    Source* source_by_name_locked(const std::u16string& gdi_name);
    const Source* source_by_key_locked(std::uint64_t key) const;
    Source* source_by_key_locked(std::uint64_t key);
    void apply_mode_locked(Source& source, const SimDevMode& mode);
    void bring_up_locked(std::uint64_t device, const std::vector<std::uint32_t>& gate);
    void remove_device_monitors_locked(std::uint64_t device);
    std::u16string free_gdi_name_locked() const;

    mutable std::mutex mutex_;
    std::vector<Adapter> adapters_;
    std::vector<Source> sources_;
    std::vector<Target> targets_;  // in path order
    std::uint64_t next_key_ = 1;
    std::vector<Device> devices_;
    std::vector<SimSwDeviceParams> created_;
    std::uint64_t next_device_ = 0x5D00;
    std::vector<HeldCallback> held_;
    std::vector<std::thread> callback_threads_;
    std::atomic<bool> stopping_{false};
    std::string refusal_;
    DeviceScript device_script_;
    DriverScript driver_script_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t next_observer_ = 1;
};

// The one display machine of the process.
DisplayMachine& displays();

// A 128-byte EDID base block with the given maximum image size (cm), one
// detailed timing descriptor of the given size (mm) and mode, and a serial.
std::vector<std::uint8_t> make_edid(std::uint32_t width_mm, std::uint32_t height_mm,
                                    std::uint32_t serial);

}  // namespace orvo::sim

// The display seam: the Windows display-configuration, GDI mode and
// monitor-identity calls in this module's own records, as thin as the calls
// themselves. The Win32 implementation makes the calls; on host the
// simulated machine answers. Everything above (retries, matching, texts)
// lives in display.cpp and display_modes.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/os_error.h"

namespace orvo::display {

struct AdapterId {
    std::uint32_t low = 0;
    std::int32_t high = 0;
    friend bool operator==(const AdapterId&, const AdapterId&) = default;
};

inline constexpr std::uint32_t kModeIdxInvalid = 0xFFFFFFFFu;  // DISPLAYCONFIG_PATH_MODE_IDX_INVALID
inline constexpr std::uint32_t kModeTypeSource = 1;            // DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE
inline constexpr std::uint32_t kModeTypeTarget = 2;            // DISPLAYCONFIG_MODE_INFO_TYPE_TARGET

// One DISPLAYCONFIG_PATH_INFO, the fields this module reads.
struct PathRecord {
    AdapterId source_adapter;
    std::uint32_t source_id = 0;
    std::uint32_t source_mode_idx = kModeIdxInvalid;
    AdapterId target_adapter;
    std::uint32_t target_id = 0;
    std::uint32_t target_mode_idx = kModeIdxInvalid;
    std::uint32_t rotation = 1;  // DISPLAYCONFIG_ROTATION
    std::uint32_t refresh_numerator = 0;
    std::uint32_t refresh_denominator = 0;
};

// One DISPLAYCONFIG_MODE_INFO: a source mode (size and position) or a
// target mode (the video signal's active size).
struct ModeRecord {
    std::uint32_t type = 0;
    std::uint32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0;
    std::uint32_t active_cx = 0, active_cy = 0;
};

// The target name request's fields; the texts are the whole fixed arrays
// (64 and 128 characters), NULs included.
struct TargetName {
    std::uint32_t connector_instance = 0;
    std::u16string friendly_name;
    std::u16string monitor_device_path;
};

// The monitor's device instance id (whole buffer) and EDID value; each is
// empty when it could not be read.
struct MonitorIdentity {
    std::u16string instance_id;
    std::vector<std::uint8_t> edid;
};

// DEVMODEW fields this module reads or sets. `raw` is the whole record as
// the system filled it (Win32 build), so a matched mode is handed back as
// it was enumerated, with only the named fields changed.
struct DisplayMode {
    std::uint16_t size = 220;  // dmSize
    std::uint16_t driver_extra = 0;
    std::uint32_t fields = 0;
    std::int32_t position_x = 0, position_y = 0;
    std::uint32_t orientation = 0;
    std::uint32_t bits_per_pel = 0;
    std::uint32_t pels_width = 0, pels_height = 0;
    std::uint32_t display_frequency = 0;
    std::vector<std::uint8_t> raw;
};

inline constexpr std::uint32_t kDmPosition = 0x00000020;
inline constexpr std::uint32_t kDmDisplayOrientation = 0x00000080;
inline constexpr std::uint32_t kDmBitsPerPel = 0x00040000;
inline constexpr std::uint32_t kDmPelsWidth = 0x00080000;
inline constexpr std::uint32_t kDmPelsHeight = 0x00100000;
inline constexpr std::uint32_t kDmDisplayFrequency = 0x00400000;
inline constexpr std::uint32_t kDmdoDefault = 0;
inline constexpr std::uint32_t kCdsUpdateRegistry = 0x00000001;
inline constexpr std::uint32_t kCdsFullscreen = 0x00000004;
inline constexpr std::uint32_t kCdsNoReset = 0x10000000;
inline constexpr std::int32_t kDispChangeSuccessful = 0;

class DisplaySystem {
public:
    virtual ~DisplaySystem() = default;
    // The clock the retry pauses go through.
    virtual platform::Clock& clock() = 0;
    // GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS).
    virtual platform::Status get_buffer_sizes(std::uint32_t& path_count, std::uint32_t& mode_count) = 0;
    // QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS) into zero-filled arrays of
    // the given sizes; on success the counts are what the call wrote back.
    virtual platform::Status query_config(std::vector<PathRecord>& paths, std::uint32_t& path_count,
                                          std::vector<ModeRecord>& modes, std::uint32_t& mode_count) = 0;
    // DisplayConfigGetDeviceInfo: source name (whole 32-character array),
    // target name, adapter name (whole 128-character array).
    virtual platform::Status source_name(AdapterId adapter, std::uint32_t id, std::u16string& gdi_name) = 0;
    virtual platform::Status target_name(AdapterId adapter, std::uint32_t id, TargetName& name) = 0;
    virtual platform::Status adapter_name(AdapterId adapter, std::u16string& device_path) = 0;
    // SetupDi and registry: the instance id and EDID of the monitor
    // interface with this path; failures leave the items empty.
    virtual MonitorIdentity monitor_identity(const std::u16string& device_path) = 0;
    // EnumDisplaySettingsExW(device, mode_number, flags 0); false past the
    // last mode. The call sets no error code, so there is no status to carry.
    virtual bool enum_display_settings(const std::u16string& device, std::uint32_t mode_number,
                                       DisplayMode& mode) = 0;
    // ChangeDisplaySettingsExW(device or null, mode or null, no window,
    // flags, no parameter); returns the DISP_CHANGE code, which is neither a
    // Win32 code nor an HRESULT (the texts show it as "status {n}").
    virtual std::int32_t change_display_settings(const std::u16string* device, const DisplayMode* mode,
                                                 std::uint32_t flags) = 0;
};

// The system's calls (Win32 build) or the simulated machine's (host).
DisplaySystem& default_display_system();

// SHA-1 of the bytes (BCryptHash in the Win32 build, libcrypto on host);
// nothing when the provider or the hash call fails.
std::optional<std::array<std::uint8_t, 20>> sha1_digest(std::span<const std::uint8_t> bytes);

}  // namespace orvo::display

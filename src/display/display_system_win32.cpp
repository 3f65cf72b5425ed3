// The display seam over the real Windows calls.
#include "display/display_system.h"

#include <windows.h>

#include <bcrypt.h>
#include <setupapi.h>

#include <cstring>

#include "platform/owned_handle.h"

namespace orvo::display {
namespace {

// {E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}
constexpr GUID kMonitorInterface = {0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};

// Carries out the display seam with the real Windows calls, one method to a call where possible. A
// method fills a zeroed Win32 record, makes the call, and on success copies the needed fields into
// this module's own records. The path records supply the adapter and target ids for the name
// requests, and the monitor path from the target name leads to the identity lookup. The system
// object keeps no state between calls; handles opened for identity or hashing belong to owners
// that release them on return. Retrying and trimming texts is left to the caller.
LUID to_luid(AdapterId id) {
    LUID luid;
    luid.LowPart = id.low;
    luid.HighPart = id.high;
    return luid;
}

AdapterId from_luid(const LUID& luid) { return AdapterId{luid.LowPart, luid.HighPart}; }

// The display-configuration calls return their Win32 code.
platform::Status status_of(LONG code) {
    return code == ERROR_SUCCESS ? platform::Status{} : platform::Status::failure(static_cast<std::uint32_t>(code));
}

// Copies exactly count characters and does not look for a NUL, because a full fixed array may have
// none. The result therefore contains the padding, and the caller has to cut it. The cast relies
// on WCHAR being 16 bits wide on Windows.
std::u16string whole(const WCHAR* chars, std::size_t count) {
    return std::u16string(reinterpret_cast<const char16_t*>(chars), count);
}

// The releases of what the identity and digest calls open; a failure to
// release is ignored.
struct Win32DisplayHandles {
    void destroy_device_info_list(HDEVINFO set) { SetupDiDestroyDeviceInfoList(set); }
    void close_key(HKEY key) { RegCloseKey(key); }
    void close_algorithm_provider(BCRYPT_ALG_HANDLE provider) { BCryptCloseAlgorithmProvider(provider, 0); }
};

using DeviceInfoList =
    platform::OwnedHandle<Win32DisplayHandles, HDEVINFO, &Win32DisplayHandles::destroy_device_info_list>;
using RegistryKey = platform::OwnedHandle<Win32DisplayHandles, HKEY, &Win32DisplayHandles::close_key>;
using AlgorithmProvider =
    platform::OwnedHandle<Win32DisplayHandles, BCRYPT_ALG_HANDLE, &Win32DisplayHandles::close_algorithm_provider>;

// Takes what an opening call returned; its failure values (null and
// INVALID_HANDLE_VALUE) leave the owner empty.
template <class Owner, class Handle>
Owner own(Handle handle) {
    // Both values are checked because the APIs differ: the SetupDi calls used here report failure
    // with INVALID_HANDLE_VALUE, while a provider that was not opened stays null.
    if (handle == nullptr || reinterpret_cast<HANDLE>(handle) == INVALID_HANDLE_VALUE) return Owner();
    // Static, so the object that performs the release lives longer than the owners that are handed
    // it.
    static Win32DisplayHandles handles;
    return Owner(handles, handle);
}

class Win32DisplaySystem final : public DisplaySystem {
public:
    platform::Clock& clock() override { return platform::default_clock(); }

    // The counts are written even when the call fails, so they mean something only with a good
    // status. They can be outdated by the time of the query, as displays may change in between.
    platform::Status get_buffer_sizes(std::uint32_t& path_count, std::uint32_t& mode_count) override {
        UINT32 paths = 0;
        UINT32 modes = 0;
        const LONG code = GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes);
        path_count = paths;
        mode_count = modes;
        return status_of(code);
    }

    // Capacity is taken from the vectors' sizes and not from the count arguments, which are output
    // only. Sizing the vectors from get_buffer_sizes is the caller's part.
    platform::Status query_config(std::vector<PathRecord>& paths, std::uint32_t& path_count,
                                  std::vector<ModeRecord>& modes, std::uint32_t& mode_count) override {
        std::vector<DISPLAYCONFIG_PATH_INFO> raw_paths(paths.size());
        std::vector<DISPLAYCONFIG_MODE_INFO> raw_modes(modes.size());
        std::memset(raw_paths.data(), 0, raw_paths.size() * sizeof(DISPLAYCONFIG_PATH_INFO));
        std::memset(raw_modes.data(), 0, raw_modes.size() * sizeof(DISPLAYCONFIG_MODE_INFO));
        // In and out values: the room in the arrays before the call, the number of entries filled
        // after it.
        UINT32 np = static_cast<UINT32>(raw_paths.size());
        UINT32 nm = static_cast<UINT32>(raw_modes.size());
        const LONG code = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &np, raw_paths.data(), &nm,
                                             raw_modes.data(), nullptr);
        // Returns before the outputs are touched. If the topology grew since the sizes were asked
        // for, the call fails here with ERROR_INSUFFICIENT_BUFFER.
        if (code != ERROR_SUCCESS) return status_of(code);
        path_count = np;
        mode_count = nm;
        // Copies all slots, including those the call did not fill. Such a slot comes from zeros,
        // so its source_mode_idx is 0, which looks like a real index and not like kModeIdxInvalid.
        // The caller must stop at path_count.
        for (std::size_t i = 0; i < raw_paths.size() && i < paths.size(); ++i) {
            const auto& p = raw_paths[i];
            paths[i] = PathRecord{from_luid(p.sourceInfo.adapterId), p.sourceInfo.id, p.sourceInfo.modeInfoIdx,
                                  from_luid(p.targetInfo.adapterId), p.targetInfo.id, p.targetInfo.modeInfoIdx,
                                  static_cast<std::uint32_t>(p.targetInfo.rotation),
                                  p.targetInfo.refreshRate.Numerator, p.targetInfo.refreshRate.Denominator};
        }
        for (std::size_t i = 0; i < raw_modes.size() && i < modes.size(); ++i) {
            const auto& m = raw_modes[i];
            ModeRecord r;
            r.type = static_cast<std::uint32_t>(m.infoType);
            // The source and target modes share storage in a union, so infoType has to be tested
            // before either is read. Members that do not belong to the type stay zero, and a mode
            // of another type keeps nothing but its type.
            if (m.infoType == DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE) {
                r.width = m.sourceMode.width;
                r.height = m.sourceMode.height;
                r.x = m.sourceMode.position.x;
                r.y = m.sourceMode.position.y;
            } else if (m.infoType == DISPLAYCONFIG_MODE_INFO_TYPE_TARGET) {
                r.active_cx = m.targetMode.targetVideoSignalInfo.activeSize.cx;
                r.active_cy = m.targetMode.targetVideoSignalInfo.activeSize.cy;
            }
            modes[i] = r;
        }
        return {};
    }

    platform::Status source_name(AdapterId adapter, std::uint32_t id, std::u16string& gdi_name) override {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME request;
        std::memset(&request, 0, sizeof request);
        // The header's type and size tell the call which record follows it; with a wrong size the
        // request is refused. The answer is written into the rest of the same record, which is why
        // the header's address is enough.
        request.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        request.header.size = sizeof request;
        request.header.adapterId = to_luid(adapter);
        request.header.id = id;
        const LONG code = DisplayConfigGetDeviceInfo(&request.header);
        if (code != ERROR_SUCCESS) return status_of(code);
        gdi_name = whole(request.viewGdiDeviceName, 32);
        return {};
    }

    platform::Status target_name(AdapterId adapter, std::uint32_t id, TargetName& name) override {
        DISPLAYCONFIG_TARGET_DEVICE_NAME request;
        std::memset(&request, 0, sizeof request);
        request.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
        request.header.size = sizeof request;
        request.header.adapterId = to_luid(adapter);
        request.header.id = id;
        const LONG code = DisplayConfigGetDeviceInfo(&request.header);
        if (code != ERROR_SUCCESS) return status_of(code);
        name.connector_instance = request.connectorInstance;
        // The counts are the array lengths in characters, 64 and 128, not bytes. The size
        // assertions below would stop the build if the record were laid out differently.
        name.friendly_name = whole(request.monitorFriendlyDeviceName, 64);
        name.monitor_device_path = whole(request.monitorDevicePath, 128);
        return {};
    }

    platform::Status adapter_name(AdapterId adapter, std::u16string& device_path) override {
        DISPLAYCONFIG_ADAPTER_NAME request;
        std::memset(&request, 0, sizeof request);
        request.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADAPTER_NAME;
        request.header.size = sizeof request;
        request.header.adapterId = to_luid(adapter);
        // An adapter name belongs to the adapter as a whole, so there is no source or target id to
        // give.
        request.header.id = 0;
        const LONG code = DisplayConfigGetDeviceInfo(&request.header);
        if (code != ERROR_SUCCESS) return status_of(code);
        device_path = whole(request.adapterDevicePath, 128);
        return {};
    }

    // Goes from the interface path to the device behind it, then reads two independent items from
    // that device. Until the device is found, a failure returns both empty. After that, a failed
    // instance id does not stop the EDID from being read, and no error code is reported for
    // either.
    MonitorIdentity monitor_identity(const std::u16string& device_path) override {
        MonitorIdentity identity;
        const auto set = own<DeviceInfoList>(
            SetupDiGetClassDevsW(&kMonitorInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
        if (!set.is_open()) return identity;
        // The call reads the path up to its first NUL, so padding left over from the fixed array
        // does no harm.
        const std::wstring path(device_path.begin(), device_path.end());
        SP_DEVICE_INTERFACE_DATA interface_data;
        std::memset(&interface_data, 0, sizeof interface_data);
        interface_data.cbSize = sizeof interface_data;
        if (!SetupDiOpenDeviceInterfaceW(set.handle(), path.c_str(), 0, &interface_data)) return identity;
        DWORD required = 0;
        // Called without a buffer to learn the size. It is expected to fail, so its result is
        // ignored and required is what counts.
        SetupDiGetDeviceInterfaceDetailW(set.handle(), &interface_data, nullptr, 0, &required, nullptr);
        // Fewer than 8 bytes could not hold the fixed part, and the write to cbSize below would
        // run past the buffer. This also covers a size call that left required at 0.
        if (required < 8) return identity;
        // Rounds up to whole 8-byte units: 130 bytes required gives (130 + 7) / 8 = 17 units, or
        // 136 bytes.
        std::vector<std::uint64_t> detail_buffer((required + 7) / 8, 0);  // 8-byte aligned, zero-filled
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail_buffer.data());
        detail->cbSize = 8;  // sizeof the fixed part on 64-bit Windows
        SP_DEVINFO_DATA device;
        std::memset(&device, 0, sizeof device);
        device.cbSize = sizeof device;
        // The detail text is not used afterwards. The call is made for device, which the instance
        // id and the registry key are both looked up with.
        if (!SetupDiGetDeviceInterfaceDetailW(set.handle(), &interface_data, detail,
                                              static_cast<DWORD>(detail_buffer.size() * 8), nullptr, &device))
            return identity;

        DWORD id_length = 0;
        // Asks for the length first, in characters and with the closing NUL counted. That NUL
        // stays in the stored instance id.
        SetupDiGetDeviceInstanceIdW(set.handle(), &device, nullptr, 0, &id_length);
        if (id_length != 0) {
            std::vector<WCHAR> id(id_length, 0);
            if (SetupDiGetDeviceInstanceIdW(set.handle(), &device, id.data(), id_length, nullptr))
                identity.instance_id = whole(id.data(), id.size());
        }

        // Opens the device's hardware key, where Windows keeps the monitor's EDID. The key is
        // declared after the device list and so is closed before it.
        const auto key =
            own<RegistryKey>(SetupDiOpenDevRegKey(set.handle(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
        if (key.is_open()) {
            DWORD type = 0;
            DWORD size = 0;
            // The first query fetches type and size without data. A value that is empty or not
            // binary is treated as if there were none.
            if (RegQueryValueExW(key.handle(), L"EDID", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                type == REG_BINARY && size != 0) {
                std::vector<std::uint8_t> edid(size, 0);
                DWORD read = size;
                if (RegQueryValueExW(key.handle(), L"EDID", nullptr, &type, edid.data(), &read) == ERROR_SUCCESS) {
                    // The value can change between the two queries. If it shrank, the vector is
                    // cut to what was read; if it grew, the second query fails and the EDID stays
                    // empty. Writing min<DWORD> also keeps the min macro of windows.h from
                    // expanding.
                    edid.resize(std::min<DWORD>(read, size));
                    identity.edid = std::move(edid);
                }
            }
        }
        return identity;
    }

    bool enum_display_settings(const std::u16string& device, std::uint32_t mode_number,
                               DisplayMode& mode) override {
        const std::wstring name(device.begin(), device.end());
        DEVMODEW record;
        std::memset(&record, 0, sizeof record);
        // The call needs dmSize filled in beforehand to know which version of the record it gets.
        // A driver extra of 0 says that no room follows for private driver data.
        record.dmSize = sizeof record;
        record.dmDriverExtra = 0;
        if (!EnumDisplaySettingsExW(name.c_str(), mode_number, &record, 0)) return false;
        mode = DisplayMode{};
        mode.size = record.dmSize;
        mode.driver_extra = record.dmDriverExtra;
        mode.fields = record.dmFields;
        mode.position_x = record.dmPosition.x;
        mode.position_y = record.dmPosition.y;
        mode.orientation = record.dmDisplayOrientation;
        mode.bits_per_pel = record.dmBitsPerPel;
        mode.pels_width = record.dmPelsWidth;
        mode.pels_height = record.dmPelsHeight;
        mode.display_frequency = record.dmDisplayFrequency;
        // Keeps the complete record, so members without a field of their own survive until the
        // mode is handed back to change_display_settings.
        mode.raw.assign(reinterpret_cast<const std::uint8_t*>(&record),
                        reinterpret_cast<const std::uint8_t*>(&record) + sizeof record);
        return true;
    }

    std::int32_t change_display_settings(const std::u16string* device, const DisplayMode* mode,
                                         std::uint32_t flags) override {
        std::wstring name;
        if (device) name.assign(device->begin(), device->end());
        DEVMODEW record;
        std::memset(&record, 0, sizeof record);
        if (mode) {
            // The raw record goes in first and the named fields are laid over it, so the caller's
            // changes win. A mode without a raw record of exactly this size, such as one built by
            // hand, starts from zeros.
            if (mode->raw.size() == sizeof record) std::memcpy(&record, mode->raw.data(), sizeof record);
            // Set again after the copy and not taken from the mode: the record passed on is this
            // local one, with no driver data behind it.
            record.dmSize = sizeof record;
            record.dmDriverExtra = 0;
            // dmFields decides which members the system acts on. A changed size or position has no
            // effect unless its bit is set here.
            record.dmFields = mode->fields;
            record.dmPosition.x = mode->position_x;
            record.dmPosition.y = mode->position_y;
            record.dmDisplayOrientation = mode->orientation;
            record.dmBitsPerPel = mode->bits_per_pel;
            record.dmPelsWidth = mode->pels_width;
            record.dmPelsHeight = mode->pels_height;
            record.dmDisplayFrequency = mode->display_frequency;
        }
        // Null arguments keep their special meaning. A null mode returns to the settings stored in
        // the registry, and with a null device as well it applies changes stored earlier with
        // kCdsUpdateRegistry and kCdsNoReset.
        return ChangeDisplaySettingsExW(device ? name.c_str() : nullptr, mode ? &record : nullptr, nullptr,
                                        flags, nullptr);
    }
};

// Ties the code to the record layouts it assumes. 220 is also the default size in DisplayMode, and
// the name records follow from their arrays: a 20-byte header plus 32 characters of 2 bytes is 84,
// and plus 128 characters is 276.
static_assert(sizeof(DEVMODEW) == 220);
static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84);
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);
static_assert(sizeof(DISPLAYCONFIG_ADAPTER_NAME) == 276);

}  // namespace

DisplaySystem& default_display_system() {
    // Built on first use and shared from then on; as it has no members, callers do not affect each
    // other through it.
    static Win32DisplaySystem system;
    return system;
}

std::optional<std::array<std::uint8_t, 20>> sha1_digest(std::span<const std::uint8_t> bytes) {
    BCRYPT_ALG_HANDLE opened = nullptr;
    // These calls return an NTSTATUS, where failures are negative, so the test is for less than
    // zero and not for nonzero.
    if (BCryptOpenAlgorithmProvider(&opened, L"SHA1", nullptr, 0) < 0) return std::nullopt;
    const auto provider = own<AlgorithmProvider>(opened);
    if (!provider.is_open()) return std::nullopt;
    std::array<std::uint8_t, 20> digest{};
    // BCryptHash takes its input through a non-const pointer, so the bytes are copied rather than
    // having const cast away.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    // Hashes in a single call. The null and 0 after the provider mean that there is no key, which
    // gives a plain digest and not an HMAC.
    if (BCryptHash(provider.handle(), nullptr, 0, input.data(), static_cast<ULONG>(input.size()), digest.data(),
                   static_cast<ULONG>(digest.size())) < 0)
        return std::nullopt;
    return digest;
}

}  // namespace orvo::display

/*
 * Turns the active display topology into DisplayInfo records and derives monitor ids.
 * read_displays retries read_once, which sizes its buffers, queries paths and modes, asks the
 * system for the names that belong to a path and joins them with the mode records the path points
 * at. With identity details on, the EDID and instance id also feed the physical size and the
 * stream-host id, a hash that depends on its input bytes alone. Apart from a buffer that proved
 * too small, a status that reports failure ends the whole attempt, so an error never comes with a
 * partial list.
 */
#include "display/display.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "config/config_error.h"
#include "platform/os_error.h"

namespace orvo::display {
namespace {

constexpr int kAttempts = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr int kQueryCalls = 3;

DisplayError win32_failure(std::string_view call, platform::Status status) {
    return DisplayError(platform::win32_failure_text(call, status.code()));
}

std::string wide(const std::u16string& buffer) { return wide_to_string(buffer.data(), buffer.size()); }

// Any value other than 2, 3 or 4 counts as unrotated, so an unknown one does not fail the read.
config::Rotation rotation_of(std::uint32_t value) {
    switch (value) {
        case 2: return config::Rotation::Deg90;
        case 3: return config::Rotation::Deg180;
        case 4: return config::Rotation::Deg270;
        default: return config::Rotation::Deg0;
    }
}

// position + size, held to the 32-bit range a rectangle can carry.
std::int32_t edge(std::int32_t position, std::uint32_t size) {
    // Added in 64 bits because the sum can leave the 32-bit range: 2147483000 + 1920 is held to
    // 2147483647. The size is unsigned, so no lower bound is needed.
    const std::int64_t far = std::int64_t{position} + size;
    return static_cast<std::int32_t>(std::min<std::int64_t>(far, INT32_MAX));
}

// Low byte first whatever the host's byte order, since these bytes are hashed into an id that has
// to come out the same everywhere.
void append_utf16le(std::vector<std::uint8_t>& out, std::u16string_view text) {
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

Result<std::vector<DisplayInfo>, DisplayError> read_once(DisplaySystem& system, bool with_identity) {
    std::vector<PathRecord> paths;
    std::vector<ModeRecord> modes;
    std::uint32_t path_count = 0;
    std::uint32_t mode_count = 0;
    // The topology can grow between sizing and querying. A buffer that proves too small starts
    // over with fresh sizes, and the third such answer ends the attempt.
    for (int call = 1;; ++call) {
        std::uint32_t path_size = 0;
        std::uint32_t mode_size = 0;
        if (const auto status = system.get_buffer_sizes(path_size, mode_size); !status.ok())
            return fail(win32_failure("GetDisplayConfigBufferSizes", status));
        paths.assign(path_size, PathRecord{});
        modes.assign(mode_size, ModeRecord{});
        path_count = path_size;
        mode_count = mode_size;
        const auto status = system.query_config(paths, path_count, modes, mode_count);
        if (status.ok()) break;
        if (status.code() != platform::win32::kInsufficientBuffer)
            return fail(win32_failure("QueryDisplayConfig", status));
        if (call == kQueryCalls)
            return fail(DisplayError("display topology kept changing while it was read"));
    }
    // The query may have changed both counts. Holding them to the vectors' sizes keeps the index
    // checks below valid as bounds.
    path_count = std::min<std::uint32_t>(path_count, static_cast<std::uint32_t>(paths.size()));
    mode_count = std::min<std::uint32_t>(mode_count, static_cast<std::uint32_t>(modes.size()));

    std::vector<DisplayInfo> displays;
    for (std::uint32_t i = 0; i < path_count; ++i) {
        const PathRecord& path = paths[i];
        std::u16string gdi_name;
        if (const auto status = system.source_name(path.source_adapter, path.source_id, gdi_name); !status.ok())
            return fail(win32_failure("DisplayConfigGetDeviceInfo(source)", status));
        TargetName target;
        if (const auto status = system.target_name(path.target_adapter, path.target_id, target); !status.ok())
            return fail(win32_failure("DisplayConfigGetDeviceInfo(target)", status));
        std::u16string adapter_path;
        if (const auto status = system.adapter_name(path.source_adapter, adapter_path); !status.ok())
            return fail(win32_failure("DisplayConfigGetDeviceInfo(adapter)", status));

        // Without a source mode there is no position or size to report, so the path is left out
        // instead of failing the read.
        if (path.source_mode_idx >= mode_count || modes[path.source_mode_idx].type != kModeTypeSource)
            continue;
        const ModeRecord& source = modes[path.source_mode_idx];

        DisplayInfo info;
        info.rect = Rect{source.x, source.y, edge(source.x, source.width), edge(source.y, source.height)};
        // Windows places the primary display's top-left corner at the desktop origin.
        info.primary = source.x == 0 && source.y == 0;
        info.rotation = rotation_of(path.rotation);
        // The target's active size is preferred. Failing that the source size serves, with its
        // sides swapped on a quarter turn: a 1080 x 1920 source at Deg90 gives 1920 x 1080.
        if (path.target_mode_idx < mode_count && modes[path.target_mode_idx].type == kModeTypeTarget &&
            modes[path.target_mode_idx].active_cx != 0 && modes[path.target_mode_idx].active_cy != 0) {
            info.native_width = modes[path.target_mode_idx].active_cx;
            info.native_height = modes[path.target_mode_idx].active_cy;
        } else if (info.rotation == config::Rotation::Deg90 || info.rotation == config::Rotation::Deg270) {
            info.native_width = source.height;
            info.native_height = source.width;
        } else {
            info.native_width = source.width;
            info.native_height = source.height;
        }
        info.connector = target.connector_instance;
        info.id = wide(target.monitor_device_path);
        info.name = wide(target.friendly_name);
        info.device = wide(gdi_name);
        info.refresh_numerator = path.refresh_numerator;
        info.refresh_denominator = path.refresh_denominator;

        if (with_identity) {
            // Cut at the first NUL so buffer padding does not enter the hashed name; without a
            // NUL, find gives npos and substr keeps the whole text.
            const auto nul = target.monitor_device_path.find(u'\0');
            const std::u16string monitor_path = target.monitor_device_path.substr(0, nul);
            const MonitorIdentity identity = system.monitor_identity(monitor_path);
            if (auto size = edid_physical_size(identity.edid)) {
                info.width_mm = size->width_mm;
                info.height_mm = size->height_mm;
            }
            const auto id_nul = identity.instance_id.find(u'\0');
            info.stream_host_id =
                stream_host_id(std::u16string_view(identity.instance_id).substr(0, id_nul), identity.edid,
                               monitor_path);
        }
        info.is_virtual = is_orvo_virtual_adapter(wide(adapter_path));
        displays.push_back(std::move(info));
    }
    return displays;
}

}  // namespace

std::string DisplayError::debug() const { return "DisplayError(" + debug_quote(message_) + ")"; }

// Whatever the failure was, the next attempt reads everything again; nothing from a failed one is
// carried over except its error.
DisplayResult read_displays(DisplaySystem& system, bool with_identity) {
    DisplayError last;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto result = read_once(system, with_identity);
        if (result) return result;
        last = std::move(result).error();
        system.clock().sleep_for(kRetryPause);
    }
    return fail(std::move(last));
}

DisplayResult read_displays(bool with_identity) { return read_displays(default_display_system(), with_identity); }

std::string wide_to_string(const char16_t* chars, std::size_t length) {
    std::u16string_view view(chars, length);
    const auto nul = view.find(u'\0');
    if (nul != std::u16string_view::npos) view = view.substr(0, nul);
    return utf16_to_utf8(view);
}

std::optional<std::string> stream_host_id(std::u16string_view instance_id, std::span<const std::uint8_t> edid,
                                          std::u16string_view monitor_device_path) {
    std::vector<std::uint8_t> name;
    std::vector<std::size_t> ampersands;
    for (std::size_t i = 0; i < instance_id.size(); ++i)
        if (instance_id[i] == u'&') ampersands.push_back(i);
    if (!instance_id.empty() && !edid.empty() && ampersands.size() >= 3) {
        // The third piece varies with the port the monitor hangs off; the
        // rest of the instance id with the EDID names the monitor itself.
        name.assign(edid.begin(), edid.end());
        // Cuts from the second ampersand up to the third: DISPLAY\DEL4321\5&1a2b3c&0&UID4352
        // becomes DISPLAY\DEL4321\5&1a2b3c&UID4352, the same as with 7 in place of the 0.
        std::u16string kept(instance_id.substr(0, ampersands[1]));
        kept += instance_id.substr(ampersands[2]);
        append_utf16le(name, kept);
    } else {
        append_utf16le(name, monitor_device_path);
    }
    // Nothing to hash. An id made from the namespace alone would be shared by every monitor in
    // this state.
    if (name.empty()) return std::nullopt;

    std::vector<std::uint8_t> input(16, 0);  // the nil namespace
    input.insert(input.end(), name.begin(), name.end());
    const auto digest = sha1_digest(input);
    if (!digest) return std::nullopt;
    std::array<std::uint8_t, 16> uuid{};
    // SHA-1 yields 20 bytes; the UUID takes the first 16.
    std::copy_n(digest->begin(), 16, uuid.begin());
    // The high half of byte 6 becomes the version, 5, and the top two bits of byte 8 the variant,
    // binary 10: 0xBC turns into 0x5C, and 0xF0 into 0xB0.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x50);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
    std::string text = "{";
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02x}", uuid[i]);
    }
    text += '}';
    return text;
}

bool is_orvo_virtual_adapter(std::string_view adapter_device_path) {
    const std::string lower = to_ascii_lower(adapter_device_path);
    // The device path separates its pieces with '#', the instance id with a backslash. Both are
    // searched as substrings, so a prefix or a trailing interface class does not matter.
    return lower.find("swd#orvo#virtualdisplay-01") != std::string::npos ||
           lower.find("swd\\orvo\\virtualdisplay-01") != std::string::npos;
}

}  // namespace orvo::display

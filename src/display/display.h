// Display enumeration and identity: the active display topology as one
// DisplayInfo per active path, with EDID sizes and a stable stream-host id
// when identity details are asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.h"
#include "common/result.h"
#include "config/geometry.h"
#include "display/display_system.h"
#include "display/edid.h"

namespace orvo::display {

struct DisplayInfo {
    std::optional<double> width_mm;
    std::optional<double> height_mm;
    std::string id;      // the target's monitor device path
    std::string name;    // friendly name, possibly empty
    std::string device;  // the source's GDI device name
    std::optional<std::string> stream_host_id;
    Rect rect;
    std::uint32_t connector = 0;
    std::uint32_t native_width = 0;
    std::uint32_t native_height = 0;
    std::uint32_t refresh_numerator = 0;
    std::uint32_t refresh_denominator = 0;
    bool primary = false;
    bool is_virtual = false;
    config::Rotation rotation = config::Rotation::Deg0;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// The error of display enumeration and of mode apply and restore.
class DisplayError {
public:
    DisplayError() = default;
    explicit DisplayError(std::string message) : message_(std::move(message)) {}
    // The display form: the message alone.
    const std::string& message() const { return message_; }
    // DisplayError("..."), as the console's final error line shows it.
    std::string debug() const;
    friend bool operator==(const DisplayError&, const DisplayError&) = default;

private:
    std::string message_;
};

inline std::ostream& operator<<(std::ostream& out, const DisplayError& e) { return out << e.message(); }

using DisplayResult = Result<std::vector<DisplayInfo>, DisplayError>;

// Reads the active displays in the order the system reports their paths:
// up to 5 attempts, 20 ms apart; only the last attempt's error is returned.
// Without identity details no EDID size or stream-host id is read.
DisplayResult read_displays(bool with_identity);
DisplayResult read_displays(DisplaySystem& system, bool with_identity);

// The text of a wide buffer up to its first NUL (or all of it), with every
// unpaired surrogate replaced by U+FFFD.
std::string wide_to_string(const char16_t* chars, std::size_t length);

// The stream-host id of a monitor: a braced lower-case version-5 UUID in
// the nil namespace, from the EDID and instance id when the instance id
// qualifies, else from the monitor device path.
std::optional<std::string> stream_host_id(std::u16string_view instance_id,
                                          std::span<const std::uint8_t> edid,
                                          std::u16string_view monitor_device_path);

// Whether an adapter device path is the ORVO software device's.
bool is_orvo_virtual_adapter(std::string_view adapter_device_path);

}  // namespace orvo::display

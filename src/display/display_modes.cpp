/*
 * Applies and restores display modes by rounding a fractional refresh rate to whole hertz,
 * searching the modes the device enumerates for an exact match and handing that enumerated record
 * to the system. Applying makes one dynamic change. Restoring compares the saved displays with a
 * fresh read, stages those that differ, and ends with one call that activates what was staged, so
 * staging has to come first. Both return a DisplayError at the first failure.
 */
#include "display/display_modes.h"

#include <fmt/format.h>

#include "common/text.h"
#include "platform/os_error.h"

namespace orvo::display {
namespace {

// The first listed mode of the device with this size and whole-hertz rate.
std::optional<DisplayMode> find_mode(DisplaySystem& system, const std::u16string& device, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t hertz) {
    // The bound keeps 0xFFFFFFFF from being passed as an index and the counter from wrapping;
    // normally the search ends when enumeration reports no further mode.
    for (std::uint32_t n = 0; n != 0xFFFFFFFFu; ++n) {
        DisplayMode mode;
        if (!system.enum_display_settings(device, n, mode)) return std::nullopt;
        // Colour depth is not compared, so the first listing of a size and rate decides the depth
        // the display gets.
        if (mode.pels_width == width && mode.pels_height == height && mode.display_frequency == hertz)
            return mode;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> whole_hertz(std::uint32_t numerator, std::uint32_t denominator) {
    if (denominator == 0) return std::nullopt;
    // Adding half the denominator rounds to nearest: 59/2 gives (59 + 1) / 2 = 30. The sum is
    // 64-bit because a large numerator plus that half can exceed 32 bits.
    const std::uint64_t rate = (std::uint64_t{numerator} + denominator / 2) / denominator;
    return static_cast<std::uint32_t>(rate);
}

Result<void, DisplayError> apply_display_mode(DisplaySystem& system, const DisplayInfo& display,
                                              const config::VirtualMode& mode) {
    const auto hertz = whole_hertz(mode.refresh_numerator, mode.refresh_denominator);
    if (!hertz) return fail(DisplayError("requested refresh rate is invalid"));
    const std::u16string device = utf8_to_utf16(display.device);
    auto found = find_mode(system, device, mode.width, mode.height, *hertz);
    if (!found)
        return fail(DisplayError(fmt::format("{} does not expose requested mode {}x{}@{}", display.device,
                                             mode.width, mode.height, *hertz)));
    DisplayMode record = std::move(*found);
    record.pels_width = mode.width;
    record.pels_height = mode.height;
    record.orientation = kDmdoDefault;
    // Windows honours only the members flagged here. Position is left out, so the call does not
    // ask for the display to be moved.
    record.fields = kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight | kDmDisplayFrequency | kDmDisplayOrientation;
    // Without the registry flag the change is temporary and the stored settings stay as they were.
    const std::int32_t status = system.change_display_settings(&device, &record, kCdsFullscreen);
    if (status != kDispChangeSuccessful)
        return fail(DisplayError(fmt::format("ChangeDisplaySettingsExW({}) rejected native mode {}x{}@{} with {}",
                                             display.device, mode.width, mode.height, *hertz,
                                             platform::status_text(status))));
    return {};
}

Result<void, DisplayError> apply_display_mode(const DisplayInfo& display, const config::VirtualMode& mode) {
    return apply_display_mode(default_display_system(), display, mode);
}

Result<void, DisplayError> restore_physical_topology(DisplaySystem& system, const std::vector<DisplayInfo>& saved) {
    // Read afresh, since both the comparison and the device names used for staging need the
    // present state.
    auto current = read_displays(system, true);
    if (!current) return fail(std::move(current).error());

    bool staged = false;
    for (const DisplayInfo& want : saved) {
        if (want.is_virtual) continue;
        const DisplayInfo* now = nullptr;
        for (const DisplayInfo& d : *current) {
            if (equals_ignore_ascii_case(d.id, want.id)) {
                now = &d;
                break;
            }
        }
        if (!now) continue;  // unplugged while mapping ran
        // Fractions are compared exactly, not as whole hertz: 60000/1001 and 59940/1000 both round
        // to 60 yet count as different.
        if (now->rect == want.rect && now->refresh_numerator == want.refresh_numerator &&
            now->refresh_denominator == want.refresh_denominator)
            continue;
        // Widened before subtracting so distant edges cannot overflow. A negative size must be
        // rejected before the unsigned cast below, which would turn -1 into 4294967295.
        const std::int64_t width = std::int64_t{want.rect.right} - want.rect.left;
        if (width < 0) return fail(DisplayError("saved display width is invalid"));
        const std::int64_t height = std::int64_t{want.rect.bottom} - want.rect.top;
        if (height < 0) return fail(DisplayError("saved display height is invalid"));
        const auto hertz = whole_hertz(want.refresh_numerator, want.refresh_denominator);
        if (!hertz) return fail(DisplayError("saved display refresh rate is invalid"));

        // Under its current name: a GDI name can change while mapping runs.
        const std::u16string device = utf8_to_utf16(now->device);
        auto found = find_mode(system, device, static_cast<std::uint32_t>(width),
                               static_cast<std::uint32_t>(height), *hertz);
        if (!found)
            return fail(DisplayError(fmt::format("{} no longer exposes saved mode {}x{}@{}", now->device, width,
                                                 height, *hertz)));
        DisplayMode record = std::move(*found);
        record.position_x = want.rect.left;
        record.position_y = want.rect.top;
        record.fields = kDmPosition | kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight | kDmDisplayFrequency;
        // These flags store the mode without activating it. If a later display fails, the function
        // returns with earlier ones still stored but not active.
        const std::int32_t status =
            system.change_display_settings(&device, &record, kCdsUpdateRegistry | kCdsNoReset);
        if (status != kDispChangeSuccessful)
            return fail(DisplayError(fmt::format("could not stage saved topology for {}: {}", now->device,
                                                     platform::status_text(status))));
        staged = true;
    }
    if (!staged) return {};
    // Null device and mode with no flags make Windows activate the stored settings of all displays
    // at once.
    const std::int32_t status = system.change_display_settings(nullptr, nullptr, 0);
    if (status != kDispChangeSuccessful)
        return fail(DisplayError(fmt::format("could not apply saved physical topology: {}", platform::status_text(status))));
    return {};
}

Result<void, DisplayError> restore_physical_topology(const std::vector<DisplayInfo>& saved) {
    return restore_physical_topology(default_display_system(), saved);
}

}  // namespace orvo::display

// Mapping errors for the session layers: MappingError itself (with its
// stage names and display and debug forms) comes with the plan validation
// in the configuration module; these are the constructors that take other
// modules' errors.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "config/mapping_error.h"
#include "virtual_display/virtual_display.h"

namespace orvo::mapping {

// Any error that shows itself as text (DisplayError, ConfigError, ...):
// its display form becomes the message.
template <class E>
    requires requires(const E& e) {
        { e.message() } -> std::convertible_to<std::string>;
    }
MappingError with_stage(std::string_view stage, const E& error) {
    return with_stage(stage, std::string(error.message()));
}

// A device-layer HRESULT error: stage "device", no group, the error's
// display text ("message (0x800705B4)" or the HRESULT alone).
MappingError from_windows_error(const virtual_display::WindowsError& error);

}  // namespace orvo::mapping

// The error value of every mapping operation: the step that failed, the
// group it concerns (if any) and what went wrong. It is defined here, with
// the plan validation that is its first producer, because the mapping
// session code builds on this module.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/config_error.h"

namespace orvo::mapping {

// The closed set of stage names.
namespace stage {
inline constexpr std::string_view plan = "plan";
inline constexpr std::string_view mode = "mode";
inline constexpr std::string_view config = "config";
inline constexpr std::string_view geometry = "geometry";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view target = "target";
inline constexpr std::string_view session_gate = "session-gate";
inline constexpr std::string_view device = "device";
inline constexpr std::string_view topology = "topology";
inline constexpr std::string_view windows = "windows";
inline constexpr std::string_view first_frame = "first-frame";
inline constexpr std::string_view stop = "stop";
}  // namespace stage

struct MappingError {
    std::string_view stage;  // one of stage::*, static text
    std::optional<std::uint32_t> group_id;
    std::string message;
    // Set with the message's "rollback was incomplete" part: a failed
    // start's undoing left something behind.
    bool rollback_incomplete = false;
    friend bool operator==(const MappingError&, const MappingError&) = default;
};

inline MappingError with_stage(std::string_view stage, std::string message) {
    return MappingError{stage, std::nullopt, std::move(message)};
}

inline MappingError with_group_stage(std::uint32_t group_id, std::string_view stage,
                                             std::string message) {
    return MappingError{stage, group_id, std::move(message)};
}

// "stage: message", or "group N stage: message".
inline std::string display_mapping_error(const MappingError& e) {
    if (e.group_id) return fmt::format("group {} {}: {}", *e.group_id, e.stage, e.message);
    return fmt::format("{}: {}", e.stage, e.message);
}

// MappingError { stage: "plan", group_id: Some(3), message: "..." }
inline std::string debug_mapping_error(const MappingError& e) {
    return fmt::format("MappingError {{ stage: {}, group_id: {}, message: {} }}",
                       debug_quote(e.stage),
                       e.group_id ? fmt::format("Some({})", *e.group_id) : std::string("None"),
                       debug_quote(e.message));
}

inline std::ostream& operator<<(std::ostream& out, const MappingError& e) {
    return out << display_mapping_error(e);
}

}  // namespace orvo::mapping

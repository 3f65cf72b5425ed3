// The session gate: the named shared-memory block Global\ORVOSession-v6
// that tells the ORVO indirect-display driver which virtual monitors to
// provide, and that allows one mapping session on the machine at a time
// (creating it fails while another process holds it).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/plan.h"
#include "mapping/session_gate_system.h"
#include "platform/owned_handle.h"

namespace orvo::mapping {

inline constexpr std::uint32_t kSessionGateMagic = 0x4F524736;  // "ORG6"
inline constexpr std::uint32_t kSessionGateVersion = 6;
inline constexpr std::uint32_t kSessionGateSize = 176;
inline constexpr std::size_t kSessionGateMaxEntries = 8;
inline constexpr std::uint32_t kSessionGateMaxConnector = 7;
inline constexpr char16_t kSessionGateName[] = u"Global\\ORVOSession-v6";

// One virtual monitor: its connector index (the group id) and mode.
struct GateEntry {
    std::uint32_t connector = 0;
    config::VirtualMode mode;
};

using SessionGateBlock = std::array<std::uint8_t, kSessionGateSize>;

// The block's bytes for these entries, or the first rule they break.
Result<SessionGateBlock, std::string> session_gate_block(std::span<const GateEntry> entries);

// The gate's DACL: the process user, LocalSystem, LocalService and the
// built-in Administrators get GENERIC_ALL, nobody else anything.
std::u16string session_gate_sddl(std::u16string_view user_sid);

// The owned handle of the gate's file mapping; closing it ends this
// process's hold on the gate.
using SessionGate = platform::OwnedHandle<GateSystem, GateHandle, &GateSystem::close_handle>;

// Checks the entries, then creates and fills the gate. Fails with a text:
// a broken rule (before any system call), a failing system call, or
// "another ORVO mapping session is already running".
Result<SessionGate, std::string> open_session_gate(std::span<const GateEntry> entries);
Result<SessionGate, std::string> open_session_gate(GateSystem& system, std::span<const GateEntry> entries);

}  // namespace orvo::mapping

/*
 * Turns a list of virtual monitors into a fixed 176-byte block and publishes it in a named file
 * mapping. The entries are checked and encoded first, so a bad list costs no system call. Then the
 * process user's SID goes into an access list, the mapping is created under it, and the block is
 * copied in through a short-lived view. The returned handle alone keeps the gate up; each earlier
 * handle is released before the function returns, on success and on failure.
 */
#include "mapping/session_gate.h"

#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/os_error.h"

namespace orvo::mapping {
namespace {

// Writes the low byte first whatever the host's byte order: 1920 (0x0780) becomes 80 07 00 00.
void put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

// Releases what the gate's creation holds on every path.
struct Held {
    GateSystem& system;
    std::optional<GateHandle> token;
    std::optional<GateHandle> descriptor;
    ~Held() {
        if (token) system.close_handle(*token);
        if (descriptor) system.free_security_descriptor(*descriptor);
    }
};

}  // namespace

Result<SessionGateBlock, std::string> session_gate_block(std::span<const GateEntry> entries) {
    if (entries.empty()) return fail(std::string("at least one virtual display is required"));
    if (entries.size() > kSessionGateMaxEntries)
        return fail(fmt::format("at most {} virtual displays are supported", kSessionGateMaxEntries));
    // Each entry is checked in full before the next: connector range, mode, then a clash with an
    // earlier entry. The first broken rule gives the text, so this order is visible to callers.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const GateEntry& entry = entries[i];
        if (entry.connector > kSessionGateMaxConnector)
            return fail(fmt::format("connector index must be between 0 and {}", kSessionGateMaxConnector));
        if (auto valid = config::validate_virtual_mode(entry.mode); !valid) return fail(std::string(valid.error()));
        for (std::size_t j = 0; j < i; ++j)
            if (entries[j].connector == entry.connector)
                return fail(fmt::format("connector index {} is duplicated", entry.connector));
    }
    SessionGateBlock block{};
    put32(&block[0], kSessionGateMagic);
    put32(&block[4], kSessionGateVersion);
    put32(&block[8], static_cast<std::uint32_t>(entries.size()));
    put32(&block[12], 0);
    // A 16-byte header, then 20 bytes per entry: entry 1 starts at 36, and eight entries end at
    // 176, the exact block size. Unused slots stay zero.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* slot = &block[16 + 20 * i];
        put32(slot, entries[i].connector);
        put32(slot + 4, entries[i].mode.width);
        put32(slot + 8, entries[i].mode.height);
        put32(slot + 12, entries[i].mode.refresh_numerator);
        put32(slot + 16, entries[i].mode.refresh_denominator);
    }
    return block;
}

std::u16string session_gate_sddl(std::u16string_view user_sid) {
    return u"D:P(A;;GA;;;" + std::u16string(user_sid) + u")(A;;GA;;;SY)(A;;GA;;;LS)(A;;GA;;;BA)";
}

Result<SessionGate, std::string> open_session_gate(GateSystem& system, std::span<const GateEntry> entries) {
    auto block = session_gate_block(entries);
    if (!block) return fail(std::move(block).error());

    Held held{system, std::nullopt, std::nullopt};
    GateHandle token = 0;
    if (const auto status = system.open_process_token(token); !status)
        return fail("OpenProcessToken: " + status.text());
    held.token = token;
    std::vector<std::uint8_t> user(system.token_user_size(token), 0);
    const auto token_status = system.token_user(token, user);
    // Closed before the status is looked at, so a failed query leaks nothing; the reset keeps Held
    // from closing the same handle again.
    system.close_handle(token);
    held.token.reset();
    if (!token_status) return fail("GetTokenInformation: " + token_status.text());

    std::u16string sid;
    if (const auto status = system.sid_to_string(user, sid); !status)
        return fail("ConvertSidToStringSidW: " + status.text());
    if (!strict_utf16_to_utf8(sid))  // a SID string with an unpaired surrogate is not a SID
        return fail(std::string("user SID: the SID text is not valid UTF-16"));

    GateHandle descriptor = 0;
    if (const auto status = system.security_descriptor(session_gate_sddl(sid), descriptor); !status)
        return fail("security descriptor: " + status.text());
    // Set only after success, so Held never frees a descriptor that was not made.
    held.descriptor = descriptor;

    GateHandle mapping = 0;
    std::uint32_t last_error = 0;
    if (const auto status = system.create_mapping(descriptor, kSessionGateSize, kSessionGateName, mapping, last_error);
        !status)
        return fail("create session gate: " + status.text());
    // Creation succeeds even when the name is taken and then yields a handle to the existing
    // block. This must be tested before the copy below, or the running session's entries would be
    // overwritten.
    if (last_error == platform::win32::kAlreadyExists) {
        system.close_handle(mapping);  // the other session's gate stays as it is
        return fail(std::string("another ORVO mapping session is already running"));
    }
    std::uint8_t* view = nullptr;
    if (!system.map_view(mapping, kSessionGateSize, view) || view == nullptr) {
        system.close_handle(mapping);
        return fail(std::string("map session gate failed"));
    }
    std::memcpy(view, block->data(), block->size());
    system.unmap_view(view);
    // The mapping outlives its view because the handle holds it, and that handle now belongs to
    // the returned object.
    return SessionGate(system, mapping);
}

Result<SessionGate, std::string> open_session_gate(std::span<const GateEntry> entries) {
    return open_session_gate(default_gate_system(), entries);
}

}  // namespace orvo::mapping

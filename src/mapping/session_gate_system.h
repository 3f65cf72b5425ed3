// The session gate's seam: process token, SID text, security descriptor
// from SDDL, and the named file mapping, each as thin as its Win32 call.
// Codes are Win32 error codes (0 for success).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::mapping {

using GateHandle = std::uintptr_t;

class GateSystem {
public:
    virtual ~GateSystem() = default;
    // OpenProcessToken(current process, TOKEN_QUERY).
    virtual std::uint32_t open_process_token(GateHandle& token) = 0;
    // GetTokenInformation(TokenUser) without a buffer: the size it needs.
    virtual std::uint32_t token_user_size(GateHandle token) = 0;
    // GetTokenInformation(TokenUser) into `buffer` (already sized, zeroed).
    virtual std::uint32_t token_user(GateHandle token, std::vector<std::uint8_t>& buffer) = 0;
    // ConvertSidToStringSidW of the TOKEN_USER's SID; the system's string
    // is freed (LocalFree) before returning.
    virtual std::uint32_t sid_to_string(const std::vector<std::uint8_t>& token_user, std::u16string& text) = 0;
    // ConvertStringSecurityDescriptorToSecurityDescriptorW(SDDL_REVISION_1).
    virtual std::uint32_t security_descriptor(const std::u16string& sddl, GateHandle& descriptor) = 0;
    // LocalFree of a security descriptor.
    virtual void free_security_descriptor(GateHandle descriptor) = 0;
    // CreateFileMappingW(INVALID_HANDLE_VALUE, descriptor not inheritable,
    // PAGE_READWRITE, 0, size, name); `last_error` is GetLastError after a
    // successful call (ERROR_ALREADY_EXISTS when the name was taken).
    virtual std::uint32_t create_mapping(GateHandle descriptor, std::uint32_t size, const std::u16string& name,
                                         GateHandle& mapping, std::uint32_t& last_error) = 0;
    // MapViewOfFile(FILE_MAP_WRITE) over `size` bytes.
    virtual std::uint32_t map_view(GateHandle mapping, std::uint32_t size, std::uint8_t*& view) = 0;
    // UnmapViewOfFile; a failure is ignored.
    virtual void unmap_view(std::uint8_t* view) = 0;
    // CloseHandle; a failure is ignored.
    virtual void close_handle(GateHandle handle) = 0;
};

GateSystem& default_gate_system();

}  // namespace orvo::mapping

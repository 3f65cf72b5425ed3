// The session gate's seam: process token, SID text, security descriptor
// from SDDL, and the named file mapping, each as thin as its Win32 call.
// A failed call is a failed Status whatever last error it left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace orvo::mapping {

using GateHandle = std::uintptr_t;
using platform::Status;

class GateSystem {
public:
    virtual ~GateSystem() = default;
    // OpenProcessToken(current process, TOKEN_QUERY).
    virtual Status open_process_token(GateHandle& token) = 0;
    // GetTokenInformation(TokenUser) without a buffer: the size it needs.
    virtual std::uint32_t token_user_size(GateHandle token) = 0;
    // GetTokenInformation(TokenUser) into `buffer` (already sized, zeroed).
    virtual Status token_user(GateHandle token, std::vector<std::uint8_t>& buffer) = 0;
    // ConvertSidToStringSidW of the TOKEN_USER's SID; the system's string
    // is freed (LocalFree) before returning.
    virtual Status sid_to_string(const std::vector<std::uint8_t>& token_user, std::u16string& text) = 0;
    // ConvertStringSecurityDescriptorToSecurityDescriptorW(SDDL_REVISION_1).
    virtual Status security_descriptor(const std::u16string& sddl, GateHandle& descriptor) = 0;
    // LocalFree of a security descriptor.
    virtual void free_security_descriptor(GateHandle descriptor) = 0;
    // CreateFileMappingW(INVALID_HANDLE_VALUE, descriptor not inheritable,
    // PAGE_READWRITE, 0, size, name); `last_error` is GetLastError after a
    // successful call (ERROR_ALREADY_EXISTS when the name was taken).
    virtual Status create_mapping(GateHandle descriptor, std::uint32_t size, const std::u16string& name,
                                  GateHandle& mapping, std::uint32_t& last_error) = 0;
    // MapViewOfFile(FILE_MAP_WRITE) over `size` bytes.
    virtual Status map_view(GateHandle mapping, std::uint32_t size, std::uint8_t*& view) = 0;
    // UnmapViewOfFile; a failure is ignored.
    virtual void unmap_view(std::uint8_t* view) = 0;
    // CloseHandle; a failure is ignored.
    virtual void close_handle(GateHandle handle) = 0;
};

GateSystem& default_gate_system();

}  // namespace orvo::mapping

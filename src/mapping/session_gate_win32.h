// The session gate's Win32 seam, built over a table of the Win32 calls it
// makes, so that tests can make each call fail the ways the system can.
#pragma once

#include <windows.h>

#include <memory>

#include "mapping/session_gate_system.h"

namespace orvo::mapping {

struct Win32GateCalls {
    BOOL(WINAPI* open_process_token)(HANDLE, DWORD, PHANDLE);
    BOOL(WINAPI* get_token_information)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    BOOL(WINAPI* convert_sid_to_string_sid)(PSID, LPWSTR*);
    BOOL(WINAPI* convert_string_security_descriptor)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
    HANDLE(WINAPI* create_file_mapping)(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCWSTR);
    LPVOID(WINAPI* map_view_of_file)(HANDLE, DWORD, DWORD, DWORD, SIZE_T);
    BOOL(WINAPI* unmap_view_of_file)(LPCVOID);
    BOOL(WINAPI* close_handle)(HANDLE);
    HLOCAL(WINAPI* local_free)(HLOCAL);
};

// The system's own functions.
Win32GateCalls system_gate_calls();

std::unique_ptr<GateSystem> make_win32_gate_system(const Win32GateCalls& calls);

}  // namespace orvo::mapping

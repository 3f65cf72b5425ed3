// The session gate's seam over the Win32 token, SDDL and file-mapping calls.
#include <windows.h>

#include <sddl.h>

#include "mapping/session_gate_system.h"

namespace orvo::mapping {
namespace {

HANDLE as_handle(GateHandle h) { return reinterpret_cast<HANDLE>(h); }

class Win32GateSystem final : public GateSystem {
public:
    std::uint32_t open_process_token(GateHandle& token) override {
        HANDLE handle = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &handle)) return GetLastError();
        token = reinterpret_cast<GateHandle>(handle);
        return 0;
    }

    std::uint32_t token_user_size(GateHandle token) override {
        DWORD size = 0;
        GetTokenInformation(as_handle(token), TokenUser, nullptr, 0, &size);
        return size;
    }

    std::uint32_t token_user(GateHandle token, std::vector<std::uint8_t>& buffer) override {
        DWORD size = static_cast<DWORD>(buffer.size());
        if (buffer.empty()) return ERROR_INSUFFICIENT_BUFFER;
        if (!GetTokenInformation(as_handle(token), TokenUser, buffer.data(), size, &size)) return GetLastError();
        return 0;
    }

    std::uint32_t sid_to_string(const std::vector<std::uint8_t>& token_user, std::u16string& text) override {
        if (token_user.size() < sizeof(TOKEN_USER)) return ERROR_INVALID_PARAMETER;
        const auto* user = reinterpret_cast<const TOKEN_USER*>(token_user.data());
        LPWSTR string = nullptr;
        if (!ConvertSidToStringSidW(user->User.Sid, &string)) return GetLastError();
        text.assign(reinterpret_cast<const char16_t*>(string));
        LocalFree(string);
        return 0;
    }

    std::uint32_t security_descriptor(const std::u16string& sddl, GateHandle& descriptor) override {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<LPCWSTR>(sddl.c_str()),
                                                                  SDDL_REVISION_1, &sd, nullptr))
            return GetLastError();
        descriptor = reinterpret_cast<GateHandle>(sd);
        return 0;
    }

    void free_security_descriptor(GateHandle descriptor) override {
        LocalFree(reinterpret_cast<HLOCAL>(descriptor));
    }

    std::uint32_t create_mapping(GateHandle descriptor, std::uint32_t size, const std::u16string& name,
                                 GateHandle& mapping, std::uint32_t& last_error) override {
        SECURITY_ATTRIBUTES attributes;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor);
        attributes.bInheritHandle = FALSE;
        SetLastError(0);
        HANDLE handle = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, size,
                                           reinterpret_cast<LPCWSTR>(name.c_str()));
        if (!handle) return GetLastError();
        last_error = GetLastError();
        mapping = reinterpret_cast<GateHandle>(handle);
        return 0;
    }

    std::uint32_t map_view(GateHandle mapping, std::uint32_t size, std::uint8_t*& view) override {
        void* p = MapViewOfFile(as_handle(mapping), FILE_MAP_WRITE, 0, 0, size);
        if (!p) return GetLastError();
        view = static_cast<std::uint8_t*>(p);
        return 0;
    }

    void unmap_view(std::uint8_t* view) override { UnmapViewOfFile(view); }

    void close_handle(GateHandle handle) override { CloseHandle(as_handle(handle)); }
};

}  // namespace

GateSystem& default_gate_system() {
    static Win32GateSystem system;
    return system;
}

}  // namespace orvo::mapping

// The session gate's seam over the Win32 token, SDDL and file-mapping calls.
#include "mapping/session_gate_win32.h"

#include <sddl.h>

namespace orvo::mapping {
namespace {

// Carries out the gate's system calls through a table of function pointers, so any of them can be
// swapped while the conversions between opaque gate handles and Win32 types stay here. Together
// the methods read the token's user, turn its SID into text, build a security descriptor from
// SDDL, and create and map a named section with it. Most failures come back as a Status taken from
// the thread's last error, so nothing may run between a failed call and that read. What a call
// hands out belongs to the caller, who gives it back through close_handle,
// free_security_descriptor or unmap_view.
HANDLE as_handle(GateHandle h) { return reinterpret_cast<HANDLE>(h); }

class Win32GateSystem final : public GateSystem {
public:
    explicit Win32GateSystem(const Win32GateCalls& calls) : calls_(calls) {}

    Status open_process_token(GateHandle& token) override {
        HANDLE handle = nullptr;
        if (!calls_.open_process_token(GetCurrentProcess(), TOKEN_QUERY, &handle))
            return Status::last_error_failure();
        token = reinterpret_cast<GateHandle>(handle);
        return {};
    }

    std::uint32_t token_user_size(GateHandle token) override {
        DWORD size = 0;
        // With no buffer this call is expected to fail; it is made for the needed size it writes,
        // so its result is not looked at. If it fails for another reason, size can stay 0, and a
        // buffer of that size is refused by token_user.
        calls_.get_token_information(as_handle(token), TokenUser, nullptr, 0, &size);
        return size;
    }

    Status token_user(GateHandle token, std::vector<std::uint8_t>& buffer) override {
        DWORD size = static_cast<DWORD>(buffer.size());
        if (buffer.empty()) return Status::failure(ERROR_INSUFFICIENT_BUFFER);
        if (!calls_.get_token_information(as_handle(token), TokenUser, buffer.data(), size, &size))
            return Status::last_error_failure();
        return {};
    }

    Status sid_to_string(const std::vector<std::uint8_t>& token_user, std::u16string& text) override {
        if (token_user.size() < sizeof(TOKEN_USER)) return Status::failure(ERROR_INVALID_PARAMETER);
        // The Sid pointer inside TOKEN_USER points into the buffer that GetTokenInformation
        // filled, so that buffer must stay alive and unmoved until the conversion is done.
        const auto* user = reinterpret_cast<const TOKEN_USER*>(token_user.data());
        LPWSTR string = nullptr;
        if (!calls_.convert_sid_to_string_sid(user->User.Sid, &string)) return Status::last_error_failure();
        text.assign(reinterpret_cast<const char16_t*>(string));
        // The string was allocated by the conversion and must go back through LocalFree, after its
        // text has been copied.
        calls_.local_free(string);
        return {};
    }

    Status security_descriptor(const std::u16string& sddl, GateHandle& descriptor) override {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!calls_.convert_string_security_descriptor(reinterpret_cast<LPCWSTR>(sddl.c_str()), SDDL_REVISION_1,
                                                       &sd, nullptr))
            return Status::last_error_failure();
        descriptor = reinterpret_cast<GateHandle>(sd);
        return {};
    }

    void free_security_descriptor(GateHandle descriptor) override {
        calls_.local_free(reinterpret_cast<HLOCAL>(descriptor));
    }

    Status create_mapping(GateHandle descriptor, std::uint32_t size, const std::u16string& name, GateHandle& mapping,
                          std::uint32_t& last_error) override {
        SECURITY_ATTRIBUTES attributes;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor);
        attributes.bInheritHandle = FALSE;
        // CreateFileMappingW returns a valid handle even when the name already exists and tells
        // the two apart only by last error. Clearing it first keeps an older code from being taken
        // for this call's.
        SetLastError(0);
        HANDLE handle = calls_.create_file_mapping(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, size,
                                                   reinterpret_cast<LPCWSTR>(name.c_str()));
        if (!handle) return Status::last_error_failure();
        last_error = GetLastError();
        mapping = reinterpret_cast<GateHandle>(handle);
        return {};
    }

    Status map_view(GateHandle mapping, std::uint32_t size, std::uint8_t*& view) override {
        void* p = calls_.map_view_of_file(as_handle(mapping), FILE_MAP_WRITE, 0, 0, size);
        if (!p) return Status::last_error_failure();
        view = static_cast<std::uint8_t*>(p);
        return {};
    }

    void unmap_view(std::uint8_t* view) override { calls_.unmap_view_of_file(view); }

    void close_handle(GateHandle handle) override { calls_.close_handle(as_handle(handle)); }

private:
    Win32GateCalls calls_;
};

}  // namespace

Win32GateCalls system_gate_calls() {
    return Win32GateCalls{OpenProcessToken,      GetTokenInformation, ConvertSidToStringSidW,
                          ConvertStringSecurityDescriptorToSecurityDescriptorW,
                          CreateFileMappingW,    MapViewOfFile,       UnmapViewOfFile,
                          CloseHandle,           LocalFree};
}

std::unique_ptr<GateSystem> make_win32_gate_system(const Win32GateCalls& calls) {
    return std::make_unique<Win32GateSystem>(calls);
}

GateSystem& default_gate_system() {
    // Built on the first call and shared by later ones.
    static Win32GateSystem system(system_gate_calls());
    return system;
}

}  // namespace orvo::mapping

// The software-device seam over SwDeviceCreate and SwDeviceClose. mingw-w64
// has no swdevice.h: the declarations below follow the documented
// signatures, and both calls are looked up in cfgmgr32.dll at run time so
// that the program still starts where they are missing.
#include <windows.h>

#include <mutex>

#include "platform/os_error.h"
#include "virtual_display/virtual_display.h"

namespace orvo::virtual_display {
namespace {

using HSWDEVICE_T = void*;

// The system reads this struct through a pointer, so the order and width of the fields must stay
// as they are. On x64, cbSize takes 4 bytes plus 4 of padding, three pointers reach offset 32,
// pContainerId 40, the flags with padding 48, and the last three pointers 72.
struct SwDeviceCreateInfo {
    ULONG cbSize;
    PCWSTR pszInstanceId;
    PCWSTR pszzHardwareIds;
    PCWSTR pszzCompatibleIds;
    const GUID* pContainerId;
    ULONG CapabilityFlags;
    PCWSTR pszDeviceDescription;
    PCWSTR pszDeviceLocation;
    const SECURITY_DESCRIPTOR* pSecurityDescriptor;
};
static_assert(sizeof(SwDeviceCreateInfo) == 72, "SW_DEVICE_CREATE_INFO is 72 bytes on x64");

using SwDeviceCreateCallback = VOID(WINAPI*)(HSWDEVICE_T, HRESULT, PVOID, PCWSTR);
using SwDeviceCreateFn = HRESULT(WINAPI*)(PCWSTR, PCWSTR, const SwDeviceCreateInfo*, ULONG, const void*,
                                          SwDeviceCreateCallback, PVOID, HSWDEVICE_T*);
using SwDeviceCloseFn = VOID(WINAPI*)(HSWDEVICE_T);

constexpr std::uint32_t kErrorProcNotFound = 127;

// Either both pointers are set, or both are null and `error` holds an HRESULT.
struct Entry {
    SwDeviceCreateFn create = nullptr;
    SwDeviceCloseFn close = nullptr;
    platform::Status error;  // why the calls could not be found
};

// The lookup runs once, on first use, and its outcome, failure included, stays for the life of the
// process. The module is not freed, because the stored pointers lead into it.
const Entry& entry_points() {
    static const Entry entry = [] {
        Entry e;
        HMODULE module = LoadLibraryExW(L"cfgmgr32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) {
            // Callers pass this code on as an HRESULT, so the Win32 code is converted here; 126,
            // for instance, becomes 0x8007007E.
            e.error = platform::Status::failure(
                platform::hresult_from_win32(platform::Status::last_error_failure().code()));
            return e;
        }
        e.create = reinterpret_cast<SwDeviceCreateFn>(reinterpret_cast<void*>(GetProcAddress(module, "SwDeviceCreate")));
        e.close = reinterpret_cast<SwDeviceCloseFn>(reinterpret_cast<void*>(GetProcAddress(module, "SwDeviceClose")));
        // A device that could be created but not closed would be of no use, so one missing call
        // clears both. That lets create() test a single pointer.
        if (!e.create || !e.close) {
            e.create = nullptr;
            e.close = nullptr;
            e.error = platform::Status::failure(platform::hresult_from_win32(kErrorProcNotFound));
        }
        return e;
    }();
    return entry;
}

VOID WINAPI creation_callback(HSWDEVICE_T device, HRESULT result, PVOID context, PCWSTR instance_id) {
    on_virtual_device_created(reinterpret_cast<std::uintptr_t>(device), static_cast<std::uint32_t>(result), context,
                              reinterpret_cast<const char16_t*>(instance_id));
}

// The pointer is valid only while `text` lives unchanged, so don't pass a temporary that ends
// before the system call does.
PCWSTR wide(const std::u16string& text) { return reinterpret_cast<PCWSTR>(text.c_str()); }

class Win32SoftwareDeviceSystem final : public SoftwareDeviceSystem {
public:
    platform::Clock& clock() override { return platform::default_clock(); }

    platform::Status create(const SwDeviceParams& params, void* context, SwDeviceHandle& handle) override {
        const Entry& entry = entry_points();
        if (!entry.create) return entry.error;
        GUID container;
        container.Data1 = params.container_id.data1;
        container.Data2 = params.container_id.data2;
        container.Data3 = params.container_id.data3;
        for (int i = 0; i < 8; ++i) container.Data4[i] = params.container_id.data4[static_cast<std::size_t>(i)];
        SwDeviceCreateInfo info{};
        info.cbSize = params.cb_size;
        info.pszInstanceId = wide(params.instance_id);
        // An empty list goes as null. A filled one must already end in two null characters, since
        // c_str() adds just one and the double null marks the end of the list.
        info.pszzHardwareIds = params.hardware_ids.empty() ? nullptr : wide(params.hardware_ids);
        info.pszzCompatibleIds = params.compatible_ids.empty() ? nullptr : wide(params.compatible_ids);
        info.pContainerId = &container;
        info.CapabilityFlags = params.capabilities;
        info.pszDeviceDescription = wide(params.description);
        info.pszDeviceLocation = wide(params.location);
        info.pSecurityDescriptor = nullptr;
        HSWDEVICE_T device = nullptr;
        // The callback may run before this call returns, so whatever `context` points to must be
        // complete by now.
        const HRESULT hr = entry.create(wide(params.enumerator), wide(params.parent), &info, 0, nullptr,
                                        creation_callback, context, &device);
        // `handle` stays untouched on failure, and the caller takes `context` back.
        if (FAILED(hr)) return platform::Status::failure(static_cast<std::uint32_t>(hr));
        handle = reinterpret_cast<std::uintptr_t>(device);
        return {};
    }

    void close(SwDeviceHandle handle) override {
        const Entry& entry = entry_points();
        if (entry.close && handle) entry.close(reinterpret_cast<HSWDEVICE_T>(static_cast<std::uintptr_t>(handle)));
    }
};

}  // namespace

SoftwareDeviceSystem& default_software_device_system() {
    static Win32SoftwareDeviceSystem system;
    return system;
}

}  // namespace orvo::virtual_display

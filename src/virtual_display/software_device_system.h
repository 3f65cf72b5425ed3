// The software-device seam: SwDeviceCreate and SwDeviceClose in this
// module's terms. The Win32 implementation loads both from cfgmgr32.dll at
// run time (mingw-w64 has no swdevice.h, and a system without them must
// still load the program); on host the simulated machine answers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/os_error.h"

namespace orvo::virtual_display {

using SwDeviceHandle = std::uint64_t;  // HSWDEVICE

struct DeviceGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

// What SwDeviceCreate is given (SW_DEVICE_CREATE_INFO and the calls' own
// arguments). Multi-strings hold their entries each ended by a NUL, plus the
// final NUL; an empty multi-string stands for none (a null pointer).
struct SwDeviceParams {
    std::u16string enumerator;
    std::u16string parent;
    std::uint32_t cb_size = 0;
    std::u16string instance_id;
    std::u16string hardware_ids;
    std::u16string compatible_ids;
    DeviceGuid container_id;
    std::uint32_t capabilities = 0;
    std::u16string description;
    std::u16string location;
};

class SoftwareDeviceSystem {
public:
    virtual ~SoftwareDeviceSystem() = default;
    // The clock the creation wait goes through.
    virtual platform::Clock& clock() = 0;
    // SwDeviceCreate with no security descriptor and no properties; the
    // system later calls on_virtual_device_created with `context` on a
    // thread of its own. Fails with the call's HRESULT; a success code of
    // the call is success.
    virtual platform::Status create(const SwDeviceParams& params, void* context, SwDeviceHandle& handle) = 0;
    // SwDeviceClose.
    virtual void close(SwDeviceHandle handle) = 0;
};

SoftwareDeviceSystem& default_software_device_system();

}  // namespace orvo::virtual_display

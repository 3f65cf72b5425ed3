// The software-device seam on the simulated machine.
#include <fmt/format.h>

#include "sim/core/sim_core.h"
#include "sim/display/display_machine.h"
#include "virtual_display/virtual_display.h"

namespace orvo::virtual_display {
namespace {

// Splits a NUL-separated list into its entries: "A", NUL, "B", NUL, NUL gives A and B, and an
// empty input gives an empty list. A last entry without its NUL is still taken.
std::vector<std::u16string> split_multi(const std::u16string& multi) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (start < multi.size()) {
        const auto end = multi.find(u'\0', start);
        const std::u16string entry = multi.substr(start, end == std::u16string::npos ? end : end - start);
        // An empty entry is the list's final NUL; whatever follows it is ignored.
        if (entry.empty()) break;
        out.push_back(entry);
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return out;
}

// Braced upper-case hex, zero-padded to fixed widths, so a data1 of 0x1A prints as 0000001A. The
// first two bytes of data4 form the fourth group, the other six the last.
std::string guid_text(const DeviceGuid& g) {
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", g.data1, g.data2,
                       g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                       g.data4[7]);
}

class SimSoftwareDeviceSystem final : public SoftwareDeviceSystem {
public:
    platform::Clock& clock() override { return sim::core().clock(); }

    platform::Status create(const SwDeviceParams& params, void* context, SwDeviceHandle& handle) override {
        sim::SimSwDeviceParams p;
        p.enumerator = params.enumerator;
        p.parent = params.parent;
        p.cb_size = params.cb_size;
        p.instance_id = params.instance_id;
        p.hardware_ids = split_multi(params.hardware_ids);
        p.compatible_ids = split_multi(params.compatible_ids);
        p.container_id = guid_text(params.container_id);
        p.capabilities = params.capabilities;
        p.description = params.description;
        p.location = params.location;
        std::uint64_t sim_handle = 0;
        const auto status = sim::displays().sw_device_create(
            p,
            [context](std::uint64_t h, std::uint32_t hresult, const std::u16string* instance_id) {
                // The context pointer is passed through untouched, so it must stay valid until
                // this callback has run. A missing instance id becomes a null pointer, not an
                // empty string.
                on_virtual_device_created(h, hresult, context, instance_id ? instance_id->c_str() : nullptr);
            },
            sim_handle);
        // Written whatever the status is, and only after the create call returns, so the callback
        // uses the handle it is given.
        handle = sim_handle;
        return status;
    }

    void close(SwDeviceHandle handle) override { sim::displays().sw_device_close(handle); }
};

}  // namespace

SoftwareDeviceSystem& default_software_device_system() {
    // Built on the first call and shared by all callers; it holds no state, as the devices live in
    // the simulated machine.
    static SimSoftwareDeviceSystem system;
    return system;
}

}  // namespace orvo::virtual_display

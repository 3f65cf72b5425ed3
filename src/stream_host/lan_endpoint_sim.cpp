// The simulated machine lists no network adapters: only injected lists
// reach the choice on host.
#include "stream_host/lan_endpoint.h"

namespace orvo::stream_host {
namespace {

class NoAdapters final : public AdapterSource {
public:
    AdapterListCall get_adapters_addresses(std::uint32_t) override { return {kErrorNoData, 0, {}}; }
};

}  // namespace

AdapterSource& default_adapter_source() {
    static NoAdapters source;
    return source;
}

}  // namespace orvo::stream_host

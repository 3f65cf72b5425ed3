// The simulated machine has one wired adapter in a home network, with a
// gateway, so a stream-only group's card shows an endpoint on host too.
#include "stream_host/lan_endpoint.h"

namespace orvo::stream_host {
namespace {

SocketAddress ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    // sockaddr_in: family (little-endian), port, address, padding.
    return SocketAddress{kAfInet, 16, {kAfInet, 0, 0, 0, a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0}};
}

class SimAdapters final : public AdapterSource {
public:
    AdapterListCall get_adapters_addresses(std::uint32_t buffer_size) override {
        constexpr std::uint32_t kListSize = 448;  // one adapter record
        if (buffer_size < kListSize) return {kErrorBufferOverflow, kListSize, {}};
        NetworkAdapter ethernet;
        ethernet.oper_status = kOperStatusUp;
        ethernet.interface_type = 6;  // ethernetCsmacd
        ethernet.ipv4_metric = 25;
        ethernet.physical_address_length = 6;
        ethernet.unicast_addresses.push_back({ipv4(192, 168, 1, 40), kDadPreferred});
        ethernet.gateways.push_back(ipv4(192, 168, 1, 1));
        return {0, kListSize, {ethernet}};
    }
};

}  // namespace

AdapterSource& default_adapter_source() {
    static SimAdapters source;
    return source;
}

}  // namespace orvo::stream_host

/*
 * Picks the IPv4 address that stands for the machine in the local network. The adapter list is
 * read by asking for its size, then for its content, with one further attempt if it grew in
 * between. Adapters are flattened into candidates, which drops unusable addresses and excluded
 * interface types, and the smallest preference key wins. Finding no address is a success holding
 * an empty optional; an error text means that the list could not be read.
 */
#include "stream_host/lan_endpoint.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "platform/os_error.h"

namespace orvo::stream_host {
namespace {

bool is_preferred_type(std::uint32_t type) {
    switch (type) {
        case 6: case 62: case 69: case 71: case 117: case 243: case 244: return true;
        default: return false;
    }
}

bool is_excluded_type(std::uint32_t type) {
    return type == 23 || type == 24 || type == 53 || type == 131;
}

// Smaller is better, field by field: a missing gateway or hardware address
// counts against a candidate first.
auto preference_key(const LanAddressCandidate& c) {
    // Flags are phrased as drawbacks because false sorts before true. Wi-Fi with a gateway at
    // metric 9000 gives (0,0,0,0,9000,…) and beats wired without one at metric 1, (1,0,0,0,1,…):
    // the metric counts only once all four flags tie.
    return std::make_tuple(!c.has_gateway, !c.has_mac, !is_preferred_type(c.interface_type), c.deprecated,
                           c.ipv4_metric, c.address.value());
}

std::string os_text(std::string_view what, std::uint32_t code) {
    return fmt::format("{}: {}", what, platform::system_error_text(code));
}

}  // namespace

std::string Ipv4Address::to_string() const {
    return fmt::format("{}.{}.{}.{}", octets[0], octets[1], octets[2], octets[3]);
}

std::optional<Ipv4Address> usable_ipv4_address(const SocketAddress& address) {
    // Bytes 0 to 3 hold family and port and 4 to 7 the address, so eight bytes must be present
    // whatever length is reported.
    if (address.family != kAfInet || address.length < 16 || address.bytes.size() < 8) return std::nullopt;
    Ipv4Address ip{{address.bytes[4], address.bytes[5], address.bytes[6], address.bytes[7]}};
    const std::uint32_t v = ip.value();
    if (v == 0 || v == 0xFFFFFFFFu) return std::nullopt;
    if (ip.octets[0] == 127) return std::nullopt;                          // loopback
    if (ip.octets[0] == 169 && ip.octets[1] == 254) return std::nullopt;   // link-local
    if (ip.octets[0] >= 224 && ip.octets[0] <= 239) return std::nullopt;   // multicast
    return ip;
}

std::vector<LanAddressCandidate> lan_address_candidates(const std::vector<NetworkAdapter>& adapters) {
    std::vector<LanAddressCandidate> candidates;
    for (const auto& adapter : adapters) {
        if (adapter.oper_status != kOperStatusUp || is_excluded_type(adapter.interface_type)) continue;
        const bool has_gateway = std::any_of(adapter.gateways.begin(), adapter.gateways.end(),
                                             [](const SocketAddress& g) { return usable_ipv4_address(g); });
        const bool has_mac = adapter.physical_address_length != 0;
        for (const auto& unicast : adapter.unicast_addresses) {
            if (unicast.dad_state != kDadPreferred && unicast.dad_state != kDadDeprecated) continue;
            const auto ip = usable_ipv4_address(unicast.address);
            if (!ip) continue;
            candidates.push_back({*ip, adapter.interface_type, adapter.ipv4_metric,
                                  unicast.dad_state == kDadDeprecated, has_gateway, has_mac});
        }
    }
    return candidates;
}

std::optional<Ipv4Address> select_lan_ipv4_address(const std::vector<NetworkAdapter>& adapters) {
    const auto candidates = lan_address_candidates(adapters);
    const LanAddressCandidate* best = nullptr;
    for (const auto& candidate : candidates) {
        // Strictly better only: at equal keys the one listed first stays.
        if (best == nullptr || preference_key(candidate) < preference_key(*best)) best = &candidate;
    }
    if (best == nullptr) return std::nullopt;
    return best->address;
}

Result<std::optional<Ipv4Address>, std::string> find_lan_ipv4_address(AdapterSource& source) {
    const AdapterListCall sizing = source.get_adapters_addresses(0);
    if ((sizing.code == 0 && sizing.size == 0) || sizing.code == kErrorNoData)
        return std::optional<Ipv4Address>();
    // Overflow is the expected answer to a call without a buffer; even code 0 with a nonzero size
    // ends here as an error.
    if (sizing.code != kErrorBufferOverflow) return fail(os_text(text::adapter_size_failed, sizing.code));
    std::uint32_t size = sizing.size;
    // Counts the sizing call as the first, so the list is read at most twice: sizes 0, 4000, 6000
    // if it grew once. A second overflow gives up instead of looping.
    for (int call = 2; call <= 3; ++call) {
        const AdapterListCall listing = source.get_adapters_addresses(size);
        if (listing.code == 0) return select_lan_ipv4_address(listing.adapters);
        if (listing.code == kErrorNoData) return std::optional<Ipv4Address>();
        if (listing.code != kErrorBufferOverflow)
            return fail(os_text(text::adapter_enumeration_failed, listing.code));
        size = listing.size;
    }
    return fail(std::string(text::adapter_list_changed));
}

Result<std::optional<Ipv4Address>, std::string> find_lan_ipv4_address() {
    return find_lan_ipv4_address(default_adapter_source());
}

}  // namespace orvo::stream_host

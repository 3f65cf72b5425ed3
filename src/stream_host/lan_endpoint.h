// The machine's address in the local network, shown as the stream hosts'
// endpoint: one IPv4 address chosen among the network adapters by a fixed
// order of preference. No state; every call reads the adapters afresh.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orvo::stream_host {

struct Ipv4Address {
    std::array<std::uint8_t, 4> octets{};
    // The first octet most significant.
    std::uint32_t value() const {
        return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
               (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
    }
    std::string to_string() const;
    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

// A socket address as the adapter list holds it: the family and length the
// system gives and the address bytes as laid out in memory (for AF_INET:
// family, port, then the address in network byte order).
struct SocketAddress {
    std::uint16_t family = 0;
    std::int32_t length = 0;
    std::vector<std::uint8_t> bytes;
};

inline constexpr std::uint16_t kAfInet = 2;
inline constexpr std::uint32_t kOperStatusUp = 1;    // IfOperStatusUp
inline constexpr std::uint32_t kDadDeprecated = 3;   // IpDadStateDeprecated
inline constexpr std::uint32_t kDadPreferred = 4;    // IpDadStatePreferred

struct AdapterUnicastAddress {
    SocketAddress address;
    std::uint32_t dad_state = 0;
};

// One adapter of the list, in the fields the choice reads.
struct NetworkAdapter {
    std::uint32_t oper_status = 0;
    std::uint32_t interface_type = 0;  // IANA ifType
    std::uint32_t ipv4_metric = 0;
    std::uint32_t physical_address_length = 0;
    std::vector<AdapterUnicastAddress> unicast_addresses;
    std::vector<SocketAddress> gateways;
};

// One call of GetAdaptersAddresses(AF_INET, 0x8E): its code, the size it
// reported, and the adapters when it filled the buffer.
struct AdapterListCall {
    std::uint32_t code = 0;
    std::uint32_t size = 0;
    std::vector<NetworkAdapter> adapters;
};

inline constexpr std::uint32_t kAdapterListFlags = 0x8E;
inline constexpr std::uint32_t kErrorBufferOverflow = 111;
inline constexpr std::uint32_t kErrorNoData = 232;

class AdapterSource {
public:
    virtual ~AdapterSource() = default;
    // buffer_size 0: no buffer, to learn the size. Otherwise a buffer of at
    // least that size, in whole adapter records, aligned for them.
    virtual AdapterListCall get_adapters_addresses(std::uint32_t buffer_size) = 0;
};

// The running system's adapters (on host: the simulated machine's one).
AdapterSource& default_adapter_source();

struct LanAddressCandidate {
    Ipv4Address address;
    std::uint32_t interface_type = 0;
    std::uint32_t ipv4_metric = 0;
    bool deprecated = false;
    bool has_gateway = false;
    bool has_mac = false;
};

namespace text {
inline constexpr std::string_view adapter_size_failed = "Couldn’t size the network adapter list";
inline constexpr std::string_view adapter_enumeration_failed = "Couldn’t enumerate network adapters";
inline constexpr std::string_view adapter_list_changed =
    "The network adapter list changed repeatedly while it was being read";
}  // namespace text

// The address of a usable IPv4 socket address: AF_INET, length at least 16,
// not unspecified, loopback, broadcast, link-local or multicast.
std::optional<Ipv4Address> usable_ipv4_address(const SocketAddress& address);
std::vector<LanAddressCandidate> lan_address_candidates(const std::vector<NetworkAdapter>& adapters);
std::optional<Ipv4Address> select_lan_ipv4_address(const std::vector<NetworkAdapter>& adapters);

Result<std::optional<Ipv4Address>, std::string> find_lan_ipv4_address(AdapterSource& source);
Result<std::optional<Ipv4Address>, std::string> find_lan_ipv4_address();

}  // namespace orvo::stream_host

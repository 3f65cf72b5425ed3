// GetAdaptersAddresses, copied into the portable adapter records.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>

#include "stream_host/lan_endpoint.h"

namespace orvo::stream_host {
namespace {

// Makes a copy that does not point into the system's buffer, which is gone once the call returns.
SocketAddress copy_socket_address(const SOCKET_ADDRESS& address) {
    SocketAddress out;
    out.length = address.iSockaddrLength;
    // Too short to hold even the family: the result keeps family 0 and no bytes, which
    // usable_ipv4_address rejects.
    if (address.lpSockaddr == nullptr || address.iSockaddrLength < static_cast<INT>(sizeof(u_short)))
        return out;
    out.family = address.lpSockaddr->sa_family;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address.lpSockaddr);
    // Caps the copy at the largest socket address; out.length still keeps the reported value.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(address.iSockaddrLength),
                                                    sizeof(SOCKADDR_STORAGE));
    out.bytes.assign(bytes, bytes + count);
    return out;
}

// Keeps nothing between calls. Retrying with a larger buffer is left to find_lan_ipv4_address.
class Win32AdapterSource final : public AdapterSource {
public:
    AdapterListCall get_adapters_addresses(std::uint32_t buffer_size) override {
        AdapterListCall call;
        ULONG size = buffer_size;
        std::vector<IP_ADAPTER_ADDRESSES> buffer;
        if (buffer_size != 0) {
            // Whole records, which also gives the records' alignment.
            buffer.resize((buffer_size + sizeof(IP_ADAPTER_ADDRESSES) - 1) / sizeof(IP_ADAPTER_ADDRESSES));
            // Passes the rounded-up size, so the system may use the whole buffer. If a record took
            // 448 bytes, a request for 4000 would become 9 records, or 4032 bytes.
            size = static_cast<ULONG>(buffer.size() * sizeof(IP_ADAPTER_ADDRESSES));
        }
        call.code = GetAdaptersAddresses(AF_INET, kAdapterListFlags, nullptr,
                                         buffer.empty() ? nullptr : buffer.data(), &size);
        // On overflow this is the size the system now needs, which the caller uses for its next
        // attempt.
        call.size = size;
        if (call.code != NO_ERROR || buffer.empty()) return call;
        // Follows the Next links instead of stepping through the vector, because the records'
        // addresses and strings lie in the same buffer between them.
        for (const IP_ADAPTER_ADDRESSES* a = buffer.data(); a != nullptr; a = a->Next) {
            NetworkAdapter adapter;
            adapter.oper_status = static_cast<std::uint32_t>(a->OperStatus);
            adapter.interface_type = a->IfType;
            adapter.ipv4_metric = a->Ipv4Metric;
            adapter.physical_address_length = a->PhysicalAddressLength;
            for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next)
                adapter.unicast_addresses.push_back(
                    {copy_socket_address(u->Address), static_cast<std::uint32_t>(u->DadState)});
            for (const IP_ADAPTER_GATEWAY_ADDRESS_LH* g = a->FirstGatewayAddress; g != nullptr; g = g->Next)
                adapter.gateways.push_back(copy_socket_address(g->Address));
            call.adapters.push_back(std::move(adapter));
        }
        return call;
    }
};

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid.
AdapterSource& default_adapter_source() {
    static Win32AdapterSource source;
    return source;
}

}  // namespace orvo::stream_host

// The adapter list as the system reports it (run under Wine).
#include "stream_host/lan_endpoint.h"

#include <gtest/gtest.h>

namespace orvo::stream_host::lan_endpoint_win32_test {
namespace {

// Runs against whatever adapters the machine has, so it checks the form of the data and not
// particular addresses, apart from loopback.
TEST(LanEndpointWin32, ReadsTheSystemAdapterList) {
    AdapterSource& source = default_adapter_source();
    const AdapterListCall sizing = source.get_adapters_addresses(0);
    if (sizing.code == kErrorNoData) GTEST_SKIP() << "no adapters";
    ASSERT_EQ(sizing.code, kErrorBufferOverflow);
    ASSERT_GT(sizing.size, 0u);

    // An odd size still gets whole records.
    const AdapterListCall listing = source.get_adapters_addresses(sizing.size + 1);
    ASSERT_EQ(listing.code, 0u);
    ASSERT_FALSE(listing.adapters.empty());
    // The source reports adapters unfiltered; loopback is dropped only later, when candidates are
    // made.
    bool saw_loopback_address = false;
    for (const auto& adapter : listing.adapters) {
        for (const auto& unicast : adapter.unicast_addresses) {
            EXPECT_EQ(unicast.address.family, kAfInet);
            EXPECT_GE(unicast.address.length, 16);
            // Stops the test here, since bytes 4 and 7 are read next.
            ASSERT_GE(unicast.address.bytes.size(), 8u);
            // Network byte order: 127.0.0.1 reads with 127 first.
            if (unicast.address.bytes[4] == 127 && unicast.address.bytes[7] == 1) saw_loopback_address = true;
        }
    }
    EXPECT_TRUE(saw_loopback_address);

    auto found = find_lan_ipv4_address();
    ASSERT_TRUE(found.ok()) << found.error();
    // No address is a valid outcome, for instance with loopback alone.
    if (*found) {
        EXPECT_NE((*found)->octets[0], 127);
        // The lookup read the list anew, so equality relies on the adapters staying unchanged
        // since the listing above.
        const auto expected = select_lan_ipv4_address(listing.adapters);
        EXPECT_EQ(*found, expected);
    }
}

}  // namespace
}  // namespace orvo::stream_host::lan_endpoint_win32_test

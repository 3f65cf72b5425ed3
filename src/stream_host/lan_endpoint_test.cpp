/*
 * Checks the address choice and the reading of the adapter list without touching the real system.
 * The first test builds adapters from short specs and passes them straight to the selection. The
 * second runs the whole lookup against a source that replays prepared answers and records the
 * buffer sizes it was asked for. Both are tables of named cases, and the name is reported with a
 * failure.
 */
#include "stream_host/lan_endpoint.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/os_error.h"

namespace orvo::stream_host::lan_endpoint_test {
namespace {

// An AF_INET socket address as the system lays it out: family (little
// endian), port, then the address in network byte order.
SocketAddress inet(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::int32_t length = 16,
                   std::uint16_t family = kAfInet) {
    // Sixteen bytes are laid out whatever length is passed, so a case with length 15 is rejected
    // for its reported length alone and not for missing bytes.
    SocketAddress s;
    s.family = family;
    s.length = length;
    s.bytes = {static_cast<std::uint8_t>(family & 0xFF), static_cast<std::uint8_t>(family >> 8), 0, 0, a, b, c, d,
               0, 0, 0, 0, 0, 0, 0, 0};
    return s;
}

// The defaults describe a good adapter: preferred type, gateway, hardware address, up. A case
// spells out only the leading fields up to the one it varies, so the order of the fields matters
// to the initializers below.
struct AdapterSpec {
    std::uint32_t type = 6;
    std::uint32_t metric = 25;
    bool gateway = true;
    bool mac = true;
    bool up = true;
};

// All addresses given here share one duplicate-detection state; a test that needs mixed states
// appends further entries afterwards.
NetworkAdapter adapter(std::vector<SocketAddress> addresses, AdapterSpec spec = {},
                       std::uint32_t dad_state = kDadPreferred) {
    NetworkAdapter a;
    // Any value other than kOperStatusUp makes the adapter drop out.
    a.oper_status = spec.up ? kOperStatusUp : 2;
    a.interface_type = spec.type;
    a.ipv4_metric = spec.metric;
    a.physical_address_length = spec.mac ? 6 : 0;
    if (spec.gateway) a.gateways.push_back(inet(192, 168, 1, 1));
    for (auto& address : addresses) a.unicast_addresses.push_back({std::move(address), dad_state});
    return a;
}

// Ruled out twice over, by its interface type 24 and by its 127.x address.
NetworkAdapter loopback() { return adapter({inet(127, 0, 0, 1)}, {24, 75, false, false}); }

TEST(LanEndpoint, SelectionTable) {
    NetworkAdapter deprecated_eth = adapter({inet(10, 0, 0, 9)}, {}, kDadDeprecated);
    NetworkAdapter zero_gateway = adapter({inet(10, 0, 0, 3)}, {6, 1, false});
    zero_gateway.gateways.push_back(inet(0, 0, 0, 0));
    NetworkAdapter mixed_dad = adapter({inet(10, 0, 0, 4)}, {6, 5}, 1);  // tentative: skipped
    mixed_dad.unicast_addresses.push_back({inet(10, 0, 0, 8), kDadDeprecated});
    struct Case {
        const char* name;
        std::vector<NetworkAdapter> adapters;
        std::optional<std::string> expected;
    };
    // In most ordering cases the expected loser is better in a later key field, such as a lower
    // metric or address, so a key with its fields swapped would pick the wrong one. The unusable
    // addresses share one adapter that is otherwise good, so accepting any one of them would fail
    // the case.
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"only loopback", {loopback()}, std::nullopt},
        {"link-local only", {loopback(), adapter({inet(169, 254, 3, 4)})}, std::nullopt},
        {"Wi-Fi with gateway beats wired without, whatever the metrics",
         {adapter({inet(10, 1, 1, 1)}, {6, 1, false}), adapter({inet(192, 168, 1, 50)}, {71, 9000})},
         "192.168.1.50"},
        {"lower metric wins", {adapter({inet(10, 0, 0, 7)}, {6, 50}), adapter({inet(192, 168, 1, 2)}, {6, 10})},
         "192.168.1.2"},
        {"equal metric: lower address, first octet most significant",
         {adapter({inet(192, 168, 1, 2)}), adapter({inet(10, 0, 0, 5)})}, "10.0.0.5"},
        {"hardware address before interface type",
         {adapter({inet(10, 0, 0, 1)}, {6, 1, true, false}), adapter({inet(10, 0, 0, 2)}, {1, 99})}, "10.0.0.2"},
        {"preferred type before metric",
         {adapter({inet(10, 0, 0, 1)}, {1, 1}), adapter({inet(10, 0, 0, 2)}, {117, 99})}, "10.0.0.2"},
        {"deprecated loses only when the rest is equal", {deprecated_eth, adapter({inet(10, 0, 0, 10)})},
         "10.0.0.10"},
        {"deprecated loses even at a lower metric", {deprecated_eth, adapter({inet(10, 0, 0, 10)}, {6, 26})},
         "10.0.0.10"},
        {"deprecated with a gateway wins", {adapter({inet(10, 0, 0, 10)}, {6, 1, false}), deprecated_eth},
         "10.0.0.9"},
        {"tunnel and PPP never count, even with a gateway",
         {adapter({inet(10, 8, 0, 2)}, {131, 1}), adapter({inet(10, 9, 0, 2)}, {23, 1}),
          adapter({inet(10, 7, 0, 2)}, {53, 1}), adapter({inet(172, 16, 0, 9)}, {6, 500, false, false})},
         "172.16.0.9"},
        {"adapter that is down", {adapter({inet(10, 0, 0, 1)}, {6, 1, true, true, false})}, std::nullopt},
        {"gateway 0.0.0.0 is no gateway",
         {zero_gateway, adapter({inet(192, 168, 5, 5)}, {6, 100})}, "192.168.5.5"},
        {"only preferred and deprecated states", {mixed_dad}, "10.0.0.8"},
        {"unusable addresses",
         {adapter({inet(0, 0, 0, 0), inet(255, 255, 255, 255), inet(224, 0, 0, 1), inet(239, 1, 1, 1),
                   inet(127, 1, 2, 3), inet(10, 0, 0, 1, 15), inet(10, 0, 0, 2, 16, 23)})},
         std::nullopt},
        {"240.0.0.0/4 stays usable", {adapter({inet(240, 0, 0, 1)})}, "240.0.0.1"},
        {"several addresses of one adapter", {adapter({inet(192, 168, 0, 9), inet(192, 168, 0, 3)})},
         "192.168.0.3"},
    };
    for (const auto& c : cases) {
        const auto chosen = select_lan_ipv4_address(c.adapters);
        // Compared as optional text, so that "no address" and a wrong address both show up as a
        // plain mismatch.
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->to_string()) : std::nullopt, c.expected) << c.name;
    }
}

// Hands out the answers in order, one for each call. A case must script at least as many answers
// as the lookup makes calls, since front() needs a non-empty queue.
class ScriptedSource final : public AdapterSource {
public:
    std::deque<AdapterListCall> answers;
    // Every requested buffer size in call order, which also shows how many calls were made.
    std::vector<std::uint32_t> sizes;
    AdapterListCall get_adapters_addresses(std::uint32_t buffer_size) override {
        sizes.push_back(buffer_size);
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
};

TEST(LanEndpoint, ReadingTheAdapterList) {
    const std::vector<NetworkAdapter> list = {adapter({inet(192, 168, 7, 7)})};
    struct Case {
        const char* name;
        std::vector<AdapterListCall> answers;
        std::vector<std::uint32_t> sizes;
        std::string expected;  // address, "none" or error text
    };
    // Codes are written as raw numbers: 111 is kErrorBufferOverflow and 232 is kErrorNoData, while
    // the others stand for arbitrary failures. In "grew once" the third request must use 6000, the
    // size from the latest overflow, not the first 4000. In "grew twice" the 8000 is never
    // requested, because the lookup stops after its third call.
    const std::vector<Case> cases = {
        {"sized then read", {{111, 4000, {}}, {0, 4000, list}}, {0, 4000}, "192.168.7.7"},
        {"no data at once", {{232, 0, {}}}, {0}, "none"},
        {"empty list at once", {{0, 0, {}}}, {0}, "none"},
        {"success with a size on the first call",
         {{0, 16, {}}},
         {0},
         "Couldn’t size the network adapter list: " + platform::system_error_text(0)},
        {"sizing fails",
         {{87, 0, {}}},
         {0},
         "Couldn’t size the network adapter list: " + platform::system_error_text(87)},
        {"grew once", {{111, 4000, {}}, {111, 6000, {}}, {0, 6000, list}}, {0, 4000, 6000}, "192.168.7.7"},
        {"no data on the second call", {{111, 4000, {}}, {232, 0, {}}}, {0, 4000}, "none"},
        {"grew twice",
         {{111, 4000, {}}, {111, 6000, {}}, {111, 8000, {}}},
         {0, 4000, 6000},
         "The network adapter list changed repeatedly while it was being read"},
        {"enumeration fails",
         {{111, 4000, {}}, {8, 0, {}}},
         {0, 4000},
         "Couldn’t enumerate network adapters: " + platform::system_error_text(8)},
        {"enumeration fails on the third call",
         {{111, 4000, {}}, {111, 6000, {}}, {31, 0, {}}},
         {0, 4000, 6000},
         "Couldn’t enumerate network adapters: " + platform::system_error_text(31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh source for each case, so neither answers nor recorded sizes carry over.
        ScriptedSource source;
        source.answers.assign(c.answers.begin(), c.answers.end());
        auto found = find_lan_ipv4_address(source);
        // Folds the three outcomes into one string: the error text, the address, or "none" for a
        // successful lookup that found nothing. The error check comes first because the value
        // exists only on success.
        const std::string got = !found.ok() ? found.error() : (*found ? (*found)->to_string() : "none");
        EXPECT_EQ(got, c.expected);
        // The result alone would not show a needless extra call or a retry with a stale size.
        EXPECT_EQ(source.sizes, c.sizes);
    }
}

}  // namespace
}  // namespace orvo::stream_host::lan_endpoint_test

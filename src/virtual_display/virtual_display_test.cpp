// The creation wait over a scripted seam (both builds), and the real
// software-device calls under Wine.
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "virtual_display/virtual_display.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvo::virtual_display::virtual_display_test {
namespace {

using namespace std::chrono_literals;

// A seam whose callback the test controls: delivered from a thread of its
// own right after the call, or kept for the test to deliver later.
class ScriptedDevices final : public SoftwareDeviceSystem {
public:
    explicit ScriptedDevices(platform::Clock& clock) : clock_(clock) {}
    // A context still held is delivered first, because the callback is what frees it. The thread
    // must be joined before the members go: it reads them, and destroying a joinable std::thread
    // ends the program.
    ~ScriptedDevices() override {
        deliver_late();
        if (thread_.joinable()) thread_.join();
    }

    platform::Clock& clock() override { return clock_; }

    // Follows the contract the creator relies on: a failed call keeps no context, since the
    // creator deletes it, while a successful one leads to one callback, now or later.
    platform::Status create(const SwDeviceParams& params, void* context, SwDeviceHandle& handle) override {
        ++creates;
        last = params;
        if (call_result != 0) return platform::Status::failure(call_result);
        handle = 0xD1;
        if (deliver) {
            // The thread reads `hresult` and `instance_id` while the creator is already waiting,
            // so a test sets them before the call. Use one delivered creation per object:
            // assigning over a joinable thread would end the program.
            thread_ = std::thread([this, context] {
                on_virtual_device_created(0xD1, hresult, context, instance_id.c_str());
            });
        } else {
            pending_ = context;
        }
        return {};
    }

    void close(SwDeviceHandle handle) override { closed.push_back(handle); }

    // The callback of a device the caller gave up on.
    void deliver_late() {
        // The callback takes ownership of the context and deletes it, so `pending_` is cleared
        // before delivery and a second call does nothing. The join makes the delivery complete by
        // the time this returns.
        if (!pending_) return;
        void* context = pending_;
        pending_ = nullptr;
        std::thread([context] { on_virtual_device_created(0xD1, 0, context, u"SWD\\ORVO\\VirtualDisplay-01"); })
            .join();
    }

    // Nonzero makes create() itself fail, whereas `hresult` below is what the callback reports
    // after a call that succeeded.
    std::uint32_t call_result = 0;
    bool deliver = true;
    std::uint32_t hresult = 0;
    std::u16string instance_id = u"SWD\\ORVO\\VirtualDisplay-01";
    int creates = 0;
    SwDeviceParams last;
    std::vector<SwDeviceHandle> closed;

private:
    platform::Clock& clock_;
    std::thread thread_;
    void* pending_ = nullptr;
};

TEST(VirtualDisplayDevice, FixedParameters) {
    const SwDeviceParams p = virtual_display_device_params();
    EXPECT_EQ(p.enumerator, u"ORVO");
    EXPECT_EQ(p.parent, u"HTREE\\ROOT\\0");
    EXPECT_EQ(p.cb_size, 72u);
    EXPECT_EQ(p.instance_id, u"VirtualDisplay-01");
    // The length is given because the constructor would otherwise stop at the first null: 20
    // characters of text plus the two terminators make 22.
    EXPECT_EQ(p.hardware_ids, std::u16string(u"ORVO\\IndirectDisplay\0\0", 22));
    EXPECT_TRUE(p.compatible_ids.empty());
    EXPECT_EQ(p.container_id.data1, 0x71D2C4B2u);
    EXPECT_EQ(p.container_id.data2, 0x0E4Eu);
    EXPECT_EQ(p.container_id.data3, 0x4A65u);
    EXPECT_EQ(p.container_id.data4, (std::array<std::uint8_t, 8>{0x93, 0xC5, 0x80, 0xC9, 0xC6, 0x16, 0xF4, 0x2C}));
    EXPECT_EQ(p.capabilities, 0xBu);
    EXPECT_EQ(p.description, u"ORVO Virtual Display");
    EXPECT_EQ(p.location, u"Software device");
}

// Success hangs on the top bit of the HRESULT: 1 has it clear and passes, 0x80070490 has it set
// and is returned unchanged. The lone surrogate 0xDC00 cannot be converted to UTF-8, so a creation
// reported as successful still ends in kHresultInvalidArg.
TEST(VirtualDisplayDevice, ReportedResultDecidesTheOutcome) {
    const struct {
        const char* what;
        std::uint32_t hresult;
        std::u16string instance_id;
        std::optional<std::uint32_t> error;
    } cases[] = {
        {"success", 0, u"SWD\\ORVO\\VirtualDisplay-01", std::nullopt},
        {"success with a warning code", 1, u"SWD\\ORVO\\VirtualDisplay-01", std::nullopt},
        {"reported failure", 0x80070490u, u"", 0x80070490u},
        {"instance id not UTF-16", 0, std::u16string(u"SWD\\ORVO\\") + char16_t(0xDC00), kHresultInvalidArg},
    };
    for (const auto& c : cases) {
        std::atomic<bool> cancel{false};
        ScriptedDevices devices(platform::default_clock());
        devices.hresult = c.hresult;
        devices.instance_id = c.instance_id;
        {
            auto result = create_virtual_display_device(devices, cancel);
            ASSERT_EQ(result.ok(), !c.error.has_value()) << c.what;
            if (c.error) {
                EXPECT_EQ(result.error().hresult, *c.error) << c.what;
                // The error path closes the device before it returns, so the close is already
                // recorded while `result` is in scope.
                EXPECT_EQ(devices.closed, (std::vector<SwDeviceHandle>{0xD1})) << c.what;
            } else {
                EXPECT_TRUE(result->is_open());
                EXPECT_TRUE(devices.closed.empty()) << c.what;
            }
        }
        // Checked after the block because a successful device closes only when `result` is
        // destroyed. For a failure it shows that the explicit close was not repeated by the
        // destructor.
        EXPECT_EQ(devices.closed.size(), 1u) << c.what << ": the handle is closed exactly once";
    }
}

TEST(VirtualDisplayDevice, FailedCallIsReturnedWithoutAClose) {
    std::atomic<bool> cancel{false};
    ScriptedDevices devices(platform::default_clock());
    devices.call_result = 0x80070005u;
    auto result = create_virtual_display_device(devices, cancel);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().hresult, 0x80070005u);
    EXPECT_TRUE(devices.closed.empty());
}

// With no callback, the virtual clock moves only by the wait's own sleeps: 200 slices of 50 ms
// make up the ten seconds, at a real cost of about a millisecond each.
TEST(VirtualDisplayDevice, TimesOutAfterTenSecondsAndSurvivesALateCallback) {
    platform::VirtualClock clock;
    std::atomic<bool> cancel{false};
    ScriptedDevices devices(clock);
    devices.deliver = false;
    auto result = create_virtual_display_device(devices, cancel);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().hresult, kHresultTimeout);
    EXPECT_GE(clock.now(), 10s);
    // The last slice is cut to the time that remains, so the overshoot stays below one slice.
    EXPECT_LT(clock.now(), 10s + 60ms);
    EXPECT_EQ(devices.closed, (std::vector<SwDeviceHandle>{0xD1}));
    devices.deliver_late();  // finds its state alive, changes nothing
    EXPECT_EQ(devices.closed.size(), 1u);
}

TEST(VirtualDisplayDevice, CancelEndsTheWaitWithinASlice) {
    std::atomic<bool> cancel{false};
    ScriptedDevices devices(platform::default_clock());
    devices.deliver = false;
    // Setting the flag does not wake the waiter; it is seen when the current slice runs out. That
    // is why the bound below allows 100 ms before the flag, 50 ms for the slice and some slack.
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    auto result = create_virtual_display_device(devices, cancel);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined ahead of the assertions, since a failing ASSERT returns from the test and would
    // destroy a thread still joinable.
    canceller.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().hresult, kHresultCancelled);
    EXPECT_LT(waited, 100ms + 50ms + 200ms);  // a slice of 50 ms, and scheduling slack
    EXPECT_EQ(devices.closed, (std::vector<SwDeviceHandle>{0xD1}));
    devices.deliver_late();
}

// The system's wording may differ by language, so only the ending is compared. The second code has
// no system message and is shown alone.
TEST(VirtualDisplayDevice, ErrorTextIsTheHresultsDisplayForm) {
    EXPECT_TRUE(WindowsError{kHresultTimeout}.message().ends_with(". (0x800705B4)"))
        << WindowsError{kHresultTimeout}.message();
    EXPECT_EQ(WindowsError{0x8007FFFFu}.message(), "0x8007FFFF");
}

#ifdef _WIN32
bool under_wine() {
    // Wine's ntdll exports this extra function and the Windows one does not, so its presence tells
    // them apart.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine has no software devices: the call must fail cleanly (the entry may
// be missing from cfgmgr32.dll), not crash or hang.
TEST(RealSoftwareDevice, FailsCleanlyWithoutSoftwareDevices) {
    if (!under_wine()) GTEST_SKIP() << "creates a real device only under Wine";
    std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    auto result = create_virtual_display_device(cancel);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().hresult, 0u);
    // The default wait of ten seconds plus one of slack, so even a call that succeeded but was
    // never reported back would fit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 11s);
    std::printf("SwDeviceCreate under Wine: %s\n", result.error().message().c_str());
}
#endif

}  // namespace
}  // namespace orvo::virtual_display::virtual_display_test

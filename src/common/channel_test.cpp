/*
 * Checks the channel's closing from either end, its timed receives and the wait of a full bounded
 * send. Single-threaded tests pin the returned statuses; the two that use a thread rely on short
 * sleeps and join it before the test ends.
 */
#include "common/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvo::channel_test {
namespace {

TEST(Channel, ClosesForTheReceiverOnlyOnceTheQueueIsDrained) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    auto copy = tx;
    EXPECT_TRUE(copy.send(2));
    tx.reset();
    copy.reset();
    EXPECT_EQ(rx.receive(), 1);
    std::optional<int> out;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::value);
    EXPECT_EQ(out, 2);
    // Both senders are gone and both values are taken, so even a receive without a limit returns
    // at once.
    EXPECT_EQ(rx.receive(), std::nullopt);
    EXPECT_EQ(rx.try_recv(out), RecvStatus::disconnected);
}

TEST(Channel, ASendFailsOnceTheReceiverIsGoneAndATimedReceiveGivesUp) {
    auto [tx, rx] = make_channel<int>();
    std::optional<int> out;
    EXPECT_EQ(rx.recv_for(out, std::chrono::milliseconds(1)), RecvStatus::timeout);
    EXPECT_EQ(rx.try_recv(out), RecvStatus::empty);
    rx.reset();
    EXPECT_FALSE(tx.send(3));
}

// A timed receive ends as a value comes or the last sender goes, not at its
// limit.
TEST(Channel, ATimedReceiveEndsAsAValueComesOrTheSendersGo) {
    using namespace std::chrono_literals;
    auto [tx, rx] = make_channel<int>();
    std::optional<int> out;
    const auto t0 = std::chrono::steady_clock::now();
    std::thread sender([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.send(7);
        std::this_thread::sleep_for(20ms);
        tx.reset();
    });
    EXPECT_EQ(rx.recv_for(out, 30s), RecvStatus::value);
    EXPECT_EQ(out, 7);
    // A receive without a value leaves `out` as it was, so the 7 must go before the check below.
    out.reset();
    EXPECT_EQ(rx.recv_for(out, 30s), RecvStatus::disconnected);
    EXPECT_EQ(out, std::nullopt);
    // The sleeps add up to 40 ms; a receive that slept through a wake-up would run to its 30 s
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    sender.join();
}

TEST(Channel, AFullBoundedChannelMakesTheSenderWait) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> second_sent{false};
    std::thread sender([&, tx = tx] {
        tx.send(2);
        second_sent = true;
    });
    // The 1 still fills the capacity of 1, so the thread cannot finish its send until the first
    // receive below takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second_sent.load());
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(rx.receive(), 2);
    sender.join();
    EXPECT_TRUE(second_sent.load());
}

}  // namespace
}  // namespace orvo::channel_test

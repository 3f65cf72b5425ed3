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

TEST(Channel, AFullBoundedChannelMakesTheSenderWait) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> second_sent{false};
    std::thread sender([&, tx = tx] {
        tx.send(2);
        second_sent = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second_sent.load());
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(rx.receive(), 2);
    sender.join();
    EXPECT_TRUE(second_sent.load());
}

}  // namespace
}  // namespace orvo::channel_test

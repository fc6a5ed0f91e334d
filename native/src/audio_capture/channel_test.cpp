#include <gtest/gtest.h>

#include <thread>

#include "audio_capture/channel.hpp"

using namespace orva::channel;

TEST(Channel, RefusesWhenFullAndNeverWaits) {
  auto [tx, rx] = bounded<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  EXPECT_FALSE(tx.try_send(3));
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_TRUE(tx.try_send(4));
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 4);
}

TEST(Channel, ClosesWithTheLastSenderAfterQueuedItemsAreRead) {
  auto [tx, rx] = bounded<int>(8);
  Sender<int> copy = tx;
  tx.try_send(1);
  tx.reset();
  copy.try_send(2);
  std::optional<int> item;
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(10), item), Receiver<int>::Wait::Item);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(rx.recv(), 2);
  // One sender is still alive: the queue is empty but open.
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(10), item), Receiver<int>::Wait::Timeout);
  std::thread dropper([c = std::move(copy)]() mutable { c.reset(); });
  EXPECT_EQ(rx.recv(), std::nullopt);
  dropper.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = bounded<int>(8);
  tx.try_send(1);
  rx.close();
  EXPECT_FALSE(tx.try_send(2));
}

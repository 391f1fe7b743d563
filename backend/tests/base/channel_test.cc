/*
 * Exercises a bounded first-in, first-out channel between threads. Senders wait or are refused
 * when it is full, and receivers wait until a value, a deadline, the end of a context or a close
 * releases them. Closing refuses new values but lets the buffered ones be received, after which a
 * receive answers with an empty optional. The threaded tests do not fix whether a thread is
 * already waiting when the close or cancel comes; the expected result is the same in either order.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zorv::base {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, KeepsOrderAndRefusesValuesPastItsBound) {
  Channel<int> channel(2);
  EXPECT_EQ(channel.capacity(), 2u);
  EXPECT_TRUE(channel.TrySend(1));
  EXPECT_TRUE(channel.Send(2));
  EXPECT_FALSE(channel.TrySend(3));
  EXPECT_EQ(channel.size(), 2u);
  EXPECT_EQ(channel.TryReceive(), 1);
  EXPECT_TRUE(channel.TrySend(3));
  EXPECT_EQ(channel.Receive(), 2);
  EXPECT_EQ(channel.Receive(), 3);
  EXPECT_EQ(channel.TryReceive(), std::nullopt);
  // The deadline has already passed, so an empty channel answers at once.
  EXPECT_EQ(channel.ReceiveUntil(std::chrono::steady_clock::now()), std::nullopt);
}

TEST(ChannelTest, ZeroCapacityStillHoldsOneValue) {
  Channel<int> channel(0);
  EXPECT_TRUE(channel.TrySend(1));
  EXPECT_FALSE(channel.TrySend(2));
}

TEST(ChannelTest, CloseRefusesSendersAndLetsReceiversDrain) {
  Channel<std::string> channel(4);
  ASSERT_TRUE(channel.Send("a"));
  ASSERT_TRUE(channel.Send("b"));
  channel.Close();
  channel.Close();  // a second close changes nothing
  EXPECT_TRUE(channel.closed());
  EXPECT_FALSE(channel.Send("c"));
  EXPECT_FALSE(channel.TrySend("c"));
  EXPECT_FALSE(channel.TrySendMerged("c", [](auto&, auto&) {
    ADD_FAILURE() << "merge runs on a closed channel";
    return true;
  }));
  EXPECT_EQ(channel.Receive(), "a");
  EXPECT_EQ(channel.Receive(ContextPtr(Context::Background())), "b");
  EXPECT_EQ(channel.Receive(), std::nullopt);
  // On a closed and drained channel the deadline must not matter; if it did, this line would wait
  // an hour.
  EXPECT_EQ(channel.ReceiveUntil(std::chrono::steady_clock::now() + 1h), std::nullopt);
}

TEST(ChannelTest, CloseAndDiscardDropsWhatIsBuffered) {
  Channel<int> channel(4);
  ASSERT_TRUE(channel.Send(1));
  channel.CloseAndDiscard();
  EXPECT_EQ(channel.size(), 0u);
  EXPECT_EQ(channel.Receive(), std::nullopt);
}

TEST(ChannelTest, CloseWakesEveryWaitingReceiver) {
  Channel<int> channel(1);
  auto ctx = Context::WithCancel(Context::Background());
  std::atomic<int> woken_empty{0};
  std::vector<std::thread> receivers;
  for (int i = 0; i < 4; ++i) {
    receivers.emplace_back([&, i] {
      // Half of the receivers wait without a context and half with one. `ctx` is not cancelled in
      // this test, so only the close can release them.
      std::optional<int> got = i % 2 == 0 ? channel.Receive() : channel.Receive(ctx);
      if (!got) ++woken_empty;
    });
  }
  channel.Close();
  for (auto& t : receivers) t.join();
  EXPECT_EQ(woken_empty, 4);
}

TEST(ChannelTest, CloseWakesEveryWaitingSenderAndKeepsTheBound) {
  Channel<int> channel(1);
  ASSERT_TRUE(channel.Send(0));
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int i = 1; i <= 4; ++i) {
    senders.emplace_back([&, i] {
      if (!channel.Send(i)) ++refused;
    });
  }
  channel.Close();
  for (auto& t : senders) t.join();
  // None of them fitted beside the value already waiting.
  EXPECT_EQ(refused, 4);
  // The value buffered before the close is still delivered; the refused ones left no trace.
  EXPECT_EQ(channel.Receive(), 0);
  EXPECT_EQ(channel.Receive(), std::nullopt);
}

TEST(ChannelTest, SendersWaitForRoomAndNothingIsLostOrReordered) {
  constexpr int kCount = 2000;
  Channel<int> channel(3);
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(channel.Send(i));
    channel.Close();
  });
  int expected = 0;
  // Ends on the empty optional, which comes only after the producer has closed the channel and all
  // values are drained.
  while (auto value = channel.Receive()) {
    EXPECT_LE(channel.size(), channel.capacity());
    ASSERT_EQ(*value, expected++);
  }
  producer.join();
  EXPECT_EQ(expected, kCount);
}

TEST(ChannelTest, ReceiveWithContextGivesUpWhenTheContextEnds) {
  Channel<int> channel(1);
  auto ctx = Context::WithCancel(Context::Background());
  std::thread canceller([&] { ctx->Cancel(); });
  EXPECT_EQ(channel.Receive(ctx), std::nullopt);
  canceller.join();
  // The context ended one receive, not the channel, which goes on accepting values.
  EXPECT_FALSE(channel.closed());

  // A value already waiting is taken even from an ended context.
  ASSERT_TRUE(channel.Send(7));
  EXPECT_EQ(channel.Receive(ctx), 7);
}

TEST(ChannelTest, ReceiveWithContextOutlivedByTheContext) {
  auto ctx = Context::WithCancel(Context::Background());
  {
    Channel<int> channel(1);
    ASSERT_TRUE(channel.Send(1));
    EXPECT_EQ(channel.Receive(ctx), 1);
  }
  // The earlier receive with `ctx` must have left nothing registered there that points to the
  // destroyed channel.
  ctx->Cancel();  // no wake-up may reach the channel that is gone
}

TEST(ChannelTest, MergedSendsFoldIntoPendingValuesOrAppend) {
  Channel<std::string> channel(2);
  // Folds a value into a pending one with the same first letter.
  auto same_letter = [](std::deque<std::string>& pending, std::string& value) {
    for (std::string& waiting : pending) {
      if (waiting[0] != value[0]) continue;
      waiting = value;
      return true;
    }
    return false;
  };
  EXPECT_TRUE(channel.TrySendMerged("a1", same_letter));
  EXPECT_TRUE(channel.TrySendMerged("b1", same_letter));
  EXPECT_TRUE(channel.TrySendMerged("a2", same_letter));  // folded although full
  EXPECT_FALSE(channel.TrySendMerged("c1", same_letter));  // to append, but full
  // "a2" overwrote "a1" where it stood, so it keeps that place in the order and comes out before
  // "b1".
  EXPECT_EQ(channel.Receive(), "a2");
  EXPECT_EQ(channel.Receive(), "b1");

  // A merge may drop what the new value supersedes and leave it to append.
  ASSERT_TRUE(channel.TrySend("old"));
  ASSERT_TRUE(channel.TrySend("older"));
  // The channel is full when this is called. The send succeeds because room is judged after the
  // merge has run, and the merge has just emptied the queue.
  EXPECT_TRUE(channel.TrySendMerged("full", [](std::deque<std::string>& pending, std::string&) {
    pending.clear();
    return false;
  }));
  EXPECT_EQ(channel.TryReceive(), "full");
  EXPECT_EQ(channel.TryReceive(), std::nullopt);
}

TEST(ChannelTest, MergedSendWakesAWaitingReceiver) {
  Channel<int> channel(1);
  // The merge function returns false, so the value is appended, and that path too has to wake a
  // receiver that may already be waiting.
  std::thread sender([&] {
    channel.TrySendMerged(5, [](std::deque<int>&, int&) { return false; });
  });
  EXPECT_EQ(channel.Receive(), 5);
  sender.join();
}

}  // namespace
}  // namespace zorv::base

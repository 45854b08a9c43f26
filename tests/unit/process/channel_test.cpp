/*
 * Tests the bounded channel that carries child events. make_child_event_channel returns senders
 * and a single receiver. A full channel blocks a sender until the receiver takes an event. The
 * receiver reports closed, an empty result, only after every sender is gone and all queued events
 * are delivered. Dropping the receiver unblocks senders, and a pending receive does not tie up a
 * pool worker. Receives go through test::receive_async, which returns a future, and each wait is
 * bounded by kHangLimit so a hang fails the test instead of stopping the run.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <asio/post.hpp>

#include "platform/process/child_event.h"
#include "test_support.h"

namespace halvane::platform {
namespace {

using test::kHangLimit;

// Builds a stdout_line event whose bytes are the given text, so tests can tell events apart by
// content.
ChildEvent line_event(std::string text) {
    return ChildEvent{ChildEvent::Kind::stdout_line, std::move(text)};
}

// With the argument 1, one send returns with no receiver present. The second sender must still be
// waiting after a pause and must finish once the first event is taken, which shows the room is one
// event.
TEST(ChildEventChannel, HoldsOneEventAndBlocksTheNextSender) {
    ChildEventChannelEnds ends = make_child_event_channel(1);
    ends.senders[0].send(line_event("first"));  // room for one: returns at once
    std::atomic<bool> second_sent{false};
    std::thread sender([&] {
        ends.senders[0].send(line_event("second"));
        second_sent = true;
    });
    // Gives the sender thread time to reach its send; had that send returned, second_sent would
    // already be true.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_sent.load());

    auto first = test::receive_async(*ends.receiver, task_pool());
    ASSERT_EQ(first.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_EQ(first.get()->bytes, "first");
    // The join can only return because the receive above freed the slot. Done earlier, it would
    // hang.
    sender.join();
    EXPECT_TRUE(second_sent.load());
    auto second = test::receive_async(*ends.receiver, task_pool());
    ASSERT_EQ(second.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_EQ(second.get()->bytes, "second");
}

// Three senders, each moved into its own thread, send 100 events apiece. The receiver must get all
// 300 and then see the channel close.
TEST(ChildEventChannel, ClosesWhenTheLastSenderIsGoneAfterDeliveringTheRest) {
    ChildEventChannelEnds ends = make_child_event_channel(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([sender = std::move(ends.senders[i]), i]() mutable {
            for (int n = 0; n < 100; ++n) {
                sender.send(line_event(std::to_string(i) + ":" + std::to_string(n)));
            }
        });
    }
    // The senders now live in the threads. Clearing the vector leaves those as the only ones, so
    // the channel closes when the last thread ends.
    ends.senders.clear();
    // Draining has to start before the joins: with a bounded channel the 300 sends cannot all
    // complete until events are taken.
    auto events = test::drain(*ends.receiver);
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->size(), 300u);
    int next[3] = {0, 0, 0};  // each sender's events in its order
    for (const ChildEvent& event : *events) {
        // Each text is "i:n", so its first character is the sender index 0 to 2. For example
        // "2:17" must be the eighteenth event seen from sender 2. Order is checked per sender,
        // while interleaving across senders is free.
        const int i = event.bytes[0] - '0';
        EXPECT_EQ(event.bytes, std::to_string(i) + ":" + std::to_string(next[i]));
        ++next[i];
    }
    // Closed stays closed.
    auto after = test::receive_async(*ends.receiver, task_pool());
    ASSERT_EQ(after.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_FALSE(after.get().has_value());
}

// Dropping the receiver while a sender is blocked on a full channel must release that send and
// every later one, so all 1000 sends finish.
TEST(ChildEventChannel, ADroppedReceiverReleasesBlockedAndLaterSenders) {
    ChildEventChannelEnds ends = make_child_event_channel(1);
    std::promise<void> all_sent;
    auto all_sent_future = all_sent.get_future();
    std::atomic<int> sent{0};
    std::thread sender([sender = std::move(ends.senders[0]), &all_sent, &sent]() mutable {
        for (int n = 0; n < 1000; ++n) {
            sender.send(line_event("x"));
            ++sent;
        }
        all_sent.set_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first send fills the only slot, so the counter stops at 1.
    EXPECT_EQ(sent.load(), 1);  // blocked on the full channel
    ends.receiver.reset();
    const bool released = all_sent_future.wait_for(kHangLimit) == std::future_status::ready;
    EXPECT_TRUE(released);
    // Joining a thread that is still blocked would hang, so in that case it is detached.
    if (released) {
        sender.join();
    } else {
        sender.detach();
    }
}

// With a pool of one worker, a task posted after a pending receive_async must still run, so the
// wait does not occupy the worker.
TEST(ChildEventChannel, AnEmptyChannelDoesNotHoldAWorker) {
    asio::thread_pool pool(1);
    ChildEventChannelEnds ends = make_child_event_channel(1);
    auto waiting = test::receive_async(*ends.receiver, pool);

    // The pool's only worker must still run other work while the receive waits.
    std::promise<void> ran;
    asio::post(pool, [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(kHangLimit), std::future_status::ready);
    // A zero-length wait: nothing was sent, so the receive must still be pending.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Sent from another thread and joined at once. With room for one event the send returns, and
    // it completes the pending receive.
    std::thread([&] { ends.senders[0].send(line_event("woken")); }).join();
    ASSERT_EQ(waiting.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_EQ(waiting.get()->bytes, "woken");

    // A receive started before the senders are dropped must finish with no value once they are
    // gone.
    auto closed = test::receive_async(*ends.receiver, pool);
    ends.senders.clear();
    ASSERT_EQ(closed.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_FALSE(closed.get().has_value());
    // Waits for the pool's work to finish before the pool is destroyed.
    pool.join();
}

}  // namespace
}  // namespace halvane::platform

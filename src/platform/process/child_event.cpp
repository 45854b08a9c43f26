/*
 * Implements a one-slot channel between blocking sender threads and one coroutine receiver on an
 * asio executor. Senders wait on a condition variable while the slot is full. When the slot is
 * empty and senders remain, the receiver parks a waiter, and the next send or the last sender_done
 * posts it back to the receiver's executor. The channel reads as closed once the sender count is
 * zero and the slot is empty. After the receiver is destroyed, every send returns at once and its
 * event is discarded.
 */
#include "platform/process/child_event.h"

#include <condition_variable>
#include <mutex>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

namespace halvane::platform {
namespace detail {

// A suspended receive, resumed on its own executor.
class ReceiveWaiter {
  public:
    virtual ~ReceiveWaiter() = default;
    virtual void resume() = 0;
};

// Keeps the completion handler together with a tracked-work copy of its executor, so the io
// context does not run out of work while the coroutine is parked.
template <typename Handler>
class ReceiveWaiterFor final : public ReceiveWaiter {
  public:
    explicit ReceiveWaiterFor(Handler handler)
        : work_(asio::prefer(asio::get_associated_executor(handler),
                             asio::execution::outstanding_work.tracked)),
          handler_(std::move(handler)) {}

    // Posting rather than calling makes the coroutine continue on its own executor, not on the
    // sender's thread.
    void resume() override { asio::post(std::move(handler_)); }

  private:
    // Keeps the executor's context alive while the receive is suspended.
    decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                          asio::execution::outstanding_work.tracked)) work_;
    Handler handler_;
};

class ChildEventChannel {
  public:
    explicit ChildEventChannel(size_t senders) : senders_(senders) {}

    void send(ChildEvent event) {
        std::unique_ptr<ReceiveWaiter> waiter;
        {
            std::unique_lock lock(mutex_);
            // try_take and receiver_done notify space_ when this condition may have become true.
            space_.wait(lock, [&] { return !slot_ || receiver_gone_; });
            if (receiver_gone_) {
                return;
            }
            slot_ = std::move(event);
            // The waiter is taken under the lock, so exactly one of send, sender_done or
            // async_wait_ready resumes it. It is resumed only after the lock is released.
            waiter = std::move(waiter_);
        }
        if (waiter) {
            waiter->resume();
        }
    }

    void sender_done() {
        std::unique_ptr<ReceiveWaiter> waiter;
        {
            std::lock_guard lock(mutex_);
            // Only the last sender wakes the receiver, which then finds senders_ at zero. An event
            // still in the slot is delivered before closure is reported.
            if (--senders_ == 0) {
                waiter = std::move(waiter_);
            }
        }
        if (waiter) {
            waiter->resume();
        }
    }

    void receiver_done() {
        std::unique_ptr<ReceiveWaiter> waiter;
        {
            std::lock_guard lock(mutex_);
            receiver_gone_ = true;
            // Discards any pending event and wakes every blocked sender, so each one sees
            // receiver_gone_ and returns.
            slot_.reset();
            waiter = std::move(waiter_);
        }
        space_.notify_all();
        // A waiter left behind belongs to a receive whose coroutine is gone; drop it.
    }

    // Takes the waiting event; nullopt with `closed` set when no sender is left.
    std::optional<ChildEvent> try_take(bool& closed) {
        std::optional<ChildEvent> event;
        {
            std::lock_guard lock(mutex_);
            closed = false;
            if (slot_) {
                event = std::move(slot_);
                slot_.reset();
            } else {
                // closed is set only when the slot is empty and no sender remains; an event sent
                // just before the last sender left is still taken first.
                closed = senders_ == 0;
            }
        }
        if (event) {
            // The slot is free again, so one blocked sender may proceed.
            space_.notify_one();
        }
        return event;
    }

    // Suspends the receiving coroutine until an event is waiting or the channel closed.
    template <typename Token>
    auto async_wait_ready(Token&& token) {
        return asio::async_initiate<Token, void()>(
            [this](auto handler) {
                using Handler = decltype(handler);
                auto waiter = std::make_unique<ReceiveWaiterFor<Handler>>(std::move(handler));
                {
                    std::lock_guard lock(mutex_);
                    // Rechecked under the same lock that send uses, so an event arriving after
                    // try_take is not missed. Either the handler resumes at once, or the waiter is
                    // stored and the next send resumes it.
                    if (!slot_ && senders_ > 0) {
                        waiter_ = std::move(waiter);
                        return;
                    }
                }
                waiter->resume();
            },
            token);
    }

  private:
    std::mutex mutex_;
    std::condition_variable space_;
    std::optional<ChildEvent> slot_;
    size_t senders_;
    bool receiver_gone_ = false;
    std::unique_ptr<ReceiveWaiter> waiter_;
};

}  // namespace detail

ChildEventReceiver::ChildEventReceiver(std::shared_ptr<detail::ChildEventChannel> channel)
    : channel_(std::move(channel)) {}

ChildEventReceiver::~ChildEventReceiver() {
    channel_->receiver_done();
}

// A resume only means something changed; each pass of the loop decides again between an event,
// closure and another wait.
asio::awaitable<std::optional<ChildEvent>> ChildEventReceiver::receive() {
    while (true) {
        bool closed = false;
        if (auto event = channel_->try_take(closed)) {
            co_return event;
        }
        if (closed) {
            co_return std::nullopt;
        }
        co_await channel_->async_wait_ready(asio::use_awaitable);
    }
}

ChildEventSender::ChildEventSender(std::shared_ptr<detail::ChildEventChannel> channel)
    : channel_(std::move(channel)) {}

ChildEventSender::~ChildEventSender() {
    // A moved-from sender has an empty channel_ and must not count as another sender leaving.
    if (channel_) {
        channel_->sender_done();
    }
}

void ChildEventSender::send(ChildEvent event) {
    channel_->send(std::move(event));
}

// All senders share one channel whose count starts at sender_count, so it closes only after every
// one of them is destroyed. With zero senders, the first receive returns nullopt.
ChildEventChannelEnds make_child_event_channel(size_t sender_count) {
    auto channel = std::make_shared<detail::ChildEventChannel>(sender_count);
    ChildEventChannelEnds ends;
    ends.receiver = std::make_unique<ChildEventReceiver>(channel);
    ends.senders.reserve(sender_count);
    for (size_t i = 0; i < sender_count; ++i) {
        ends.senders.emplace_back(channel);
    }
    return ends;
}

}  // namespace halvane::platform

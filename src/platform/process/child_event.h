#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

namespace halvane::platform {

// One event of the child-process runner for one child.
struct ChildEvent {
    enum class Kind { stdout_line, stderr_line, failure, terminated };
    Kind kind;
    std::string bytes;      // line bytes incl. terminator (stdout/stderr), or failure text
    int32_t exit_code = 0;  // terminated
};

namespace detail {
class ChildEventChannel;
}

// The single receiving end of a bounded channel of capacity 1.
class ChildEventReceiver {
  public:
    explicit ChildEventReceiver(std::shared_ptr<detail::ChildEventChannel> channel);
    ~ChildEventReceiver();  // later sends are discarded, so no sender waits for ever

    ChildEventReceiver(const ChildEventReceiver&) = delete;
    ChildEventReceiver& operator=(const ChildEventReceiver&) = delete;

    // Waits without holding a worker; nullopt once the channel is closed and empty.
    // One receive at a time.
    asio::awaitable<std::optional<ChildEvent>> receive();

  private:
    std::shared_ptr<detail::ChildEventChannel> channel_;
};

// One sending end; the channel closes when the last sender is gone.
class ChildEventSender {
  public:
    explicit ChildEventSender(std::shared_ptr<detail::ChildEventChannel> channel);
    ~ChildEventSender();
    ChildEventSender(ChildEventSender&&) noexcept = default;
    ChildEventSender& operator=(ChildEventSender&&) = delete;
    ChildEventSender(const ChildEventSender&) = delete;
    ChildEventSender& operator=(const ChildEventSender&) = delete;

    // Blocks the calling thread while the channel is full; discards the event when the
    // receiver has been dropped.
    void send(ChildEvent event);

  private:
    std::shared_ptr<detail::ChildEventChannel> channel_;
};

struct ChildEventChannelEnds {
    std::unique_ptr<ChildEventReceiver> receiver;
    std::vector<ChildEventSender> senders;
};

ChildEventChannelEnds make_child_event_channel(size_t sender_count);

}  // namespace halvane::platform

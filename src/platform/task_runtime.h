#pragma once

#include <chrono>
#include <functional>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

namespace halvane::platform {

// The asynchronous run time: a pool with one worker per logical processor,
// started on first use and never stopped before the process ends.
asio::thread_pool& task_pool();

// Starts `task` as a detached coroutine on the pool; nobody waits for it.
void spawn_detached(std::function<asio::awaitable<void>()> task);

// Pauses the calling coroutine without holding its worker.
asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

}  // namespace halvane::platform

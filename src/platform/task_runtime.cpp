/*
 * Gives the program one process-wide asio thread pool, a way to launch coroutines on it that
 * nothing waits for, and a timer-based pause for those coroutines.
 */
#include "platform/task_runtime.h"

#include <algorithm>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace halvane::platform {

// The function-local static is built once, even when first calls race. hardware_concurrency may
// return 0, so std::max keeps at least two workers.
asio::thread_pool& task_pool() {
    // Leaked on purpose: workers may still run while the process ends.
    static auto* pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

void spawn_detached(std::function<asio::awaitable<void>()> task) {
    asio::co_spawn(
        task_pool(), [task = std::move(task)]() -> asio::awaitable<void> { co_await task(); },
        asio::detached);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace halvane::platform

#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "platform/process/child_event.h"
#include "platform/task_runtime.h"

namespace halvane::platform::test {

// Generous limit that only stops a hung test; never a speed requirement.
inline constexpr std::chrono::seconds kHangLimit{30};

inline std::future<std::optional<ChildEvent>> receive_async(ChildEventReceiver& receiver,
                                                            asio::thread_pool& pool) {
    return asio::co_spawn(pool, receiver.receive(), asio::use_future);
}

// Receives until the channel closes; nullopt when that took longer than the hang limit.
inline std::optional<std::vector<ChildEvent>> drain(ChildEventReceiver& receiver) {
    auto done = asio::co_spawn(
        task_pool(),
        [&receiver]() -> asio::awaitable<std::vector<ChildEvent>> {
            std::vector<ChildEvent> events;
            while (auto event = co_await receiver.receive()) {
                events.push_back(std::move(*event));
            }
            co_return events;
        },
        asio::use_future);
    if (done.wait_for(kHangLimit) != std::future_status::ready) {
        return std::nullopt;
    }
    return done.get();
}

}  // namespace halvane::platform::test

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace halvane::platform::test {

inline std::filesystem::path data_path(const std::string& name) {
    return std::filesystem::path(HALVANE_SOURCE_DIR) / "tests" / "data" / "process" / name;
}

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvane-process-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Polls until `ready` holds; false when the hang limit passed first.
template <typename Predicate>
bool eventually(Predicate ready) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The kernel function a process sleeps in ("pipe_write", "anon_pipe_read", ...).
inline std::string wchan_of(int pid) {
    return read_file("/proc/" + std::to_string(pid) + "/wchan");
}

}  // namespace halvane::platform::test

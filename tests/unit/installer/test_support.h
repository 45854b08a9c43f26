#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "update/available_update.h"

namespace halvane::update::testing {

namespace fs = std::filesystem;

// A fresh folder below /tmp, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);
// Runs a shell command in `dir`; true when it exits with status 0.
bool run_in(const fs::path& dir, const std::string& command);

// One entry of an archive made with libzip's writer.
struct ZipEntry {
    ZipEntry(std::string entry_name, std::string entry_data,
             std::optional<std::uint32_t> entry_unix_mode = std::nullopt, bool entry_folder = false)
        : name(std::move(entry_name)),
          data(std::move(entry_data)),
          unix_mode(entry_unix_mode),
          folder(entry_folder) {}
    std::string name;
    std::string data;
    std::optional<std::uint32_t> unix_mode;  // file type and permission bits, made "on Unix"
    bool folder = false;
};
std::string make_zip(const std::vector<ZipEntry>& entries);

// The folder's entries (recursively), as paths relative to it, sorted.
std::vector<std::string> listing(const fs::path& folder);

// The offer of release 1.2.0 of Halvane, started as "/opt/halvane/halvane" without arguments.
AvailableUpdate sample_offer();

template <typename T>
T run_sync(asio::awaitable<T> task) {
    asio::io_context io;
    std::future<T> result = asio::co_spawn(io, std::move(task), asio::use_future);
    io.run();
    return result.get();
}

}  // namespace halvane::update::testing

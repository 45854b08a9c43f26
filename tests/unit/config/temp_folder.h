/*
 * TempFolder makes a folder with a random, unused name under the system temporary folder. It
 * writes files into that folder by exact bytes and removes the folder and everything in it when
 * destroyed. Copying is deleted, so only one object owns and removes the folder.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace halvane::testing {

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        // create_directory returns false when the name already exists, so the loop draws a new
        // random number until a fresh folder is made; any other failure throws.
        for (;;) {
            path_ = base / ("halvane-config-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(path_)) {
                break;
            }
        }
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Binary mode writes the bytes exactly, with no newline translation, and trunc replaces any
    // earlier content. Write errors are not reported; the path is returned either way.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        const auto file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace halvane::testing

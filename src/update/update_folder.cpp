/*
 * Creates the private temporary folders and files an update is placed into. make_update_folder
 * builds names of the form app-version-updater-suffix under the system's temporary folder and
 * retries with new random suffixes while a name is taken. write_installer_file creates such a
 * folder and writes the installer into a new file there through write_new_file, which removes the
 * file again on any failure. Errors carry the OS text and the quoted path, built by path_error and
 * message_at_path.
 */
#include "update/update_folder.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/os_error.h"
#include "platform/utf8.h"

namespace halvane::update {
namespace {

// 26 upper-case letters, 26 lower-case letters and 10 digits give 62 characters.
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// This is the number of taken names make_update_folder accepts before giving up.
constexpr int kFolderAttempts = 65536;

// The system's temporary folder, absolute. When the library rejects every candidate, the first
// one set is used anyway, so that the folder's creation reports what is wrong with it.
std::filesystem::path temporary_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        // "/tmp" is used only when none of the variables below holds a non-empty value; the first
        // non-empty one in this order wins.
        folder = "/tmp";
        for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') {
                folder = value;
                break;
            }
        }
    }
    if (folder.is_relative()) {
        // If absolute() fails, the relative path is kept as it is.
        std::filesystem::path absolute = std::filesystem::absolute(folder, error);
        if (!error) {
            folder = std::move(absolute);
        }
    }
    return folder;
}

UpdateError message_at_path(std::string message, const std::filesystem::path& path) {
    return UpdateError{std::move(message) + " at path " + quoted_path_text(path)};
}

}  // namespace

std::string random_update_folder_suffix() {
    // Each thread has one engine, seeded once from random_device, so concurrent callers never
    // share its state. Six picks from 62 characters allow 62^6, about 5.7e10, suffixes.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kNameCharacters[pick(engine)];
    }
    return suffix;
}

std::string quoted_path_text(const std::filesystem::path& path) {
    std::string text = platform::utf8_lossy(path.native());
    std::string quoted = "\"";
    for (char c : text) {
        // Backslashes are doubled, so a\b is shown as "a\\b" including the surrounding quotes.
        if (c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

UpdateError path_error(int code, const std::filesystem::path& path) {
    return message_at_path(platform::os_error_text(code), path);
}

std::expected<std::filesystem::path, UpdateError> make_update_folder(
    std::string_view app_name, std::string_view version, const RandomSuffix& random_suffix) {
    std::filesystem::path base = temporary_folder();
    std::string prefix = std::string(app_name) + "-" + std::string(version) + "-updater-";
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::filesystem::path folder = base / (prefix + random_suffix());
        // mkdir fails with EEXIST when the name exists, so a folder is never reused; mode 0700,
        // less the umask, keeps the folder to its owner.
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder;
        }
        // Any error other than EEXIST, such as a missing base folder, ends the search at once.
        if (errno != EEXIST) {
            return std::unexpected(path_error(errno, folder));
        }
    }
    // Reached only after 65536 suffixes in a row hit existing names.
    return std::unexpected(message_at_path("too many temporary files exist", base));
}

std::expected<void, UpdateError> write_new_file(const std::filesystem::path& file,
                                                std::string_view payload, mode_t mode,
                                                const WriteFunction& write) {
    // O_EXCL makes the call fail when the file already exists, so nothing is overwritten;
    // O_CLOEXEC keeps the descriptor from being inherited by started programs.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return std::unexpected(path_error(errno, file));
    }
    // Closes the descriptor and removes the partial file, so a failed write leaves nothing behind.
    const auto give_up = [&](UpdateError error) {
        ::close(fd);
        ::unlink(file.c_str());
        return std::unexpected(std::move(error));
    };
    const char* data = payload.data();
    std::size_t left = payload.size();
    while (left > 0) {
        // A given `write` replaces ::write. A short write continues where it stopped: with 10
        // bytes and 4 written, the next call gets the remaining 6.
        ssize_t written = write ? write(fd, data, left) : ::write(fd, data, left);
        if (written < 0) {
            // An interrupted write is retried with the same data.
            if (errno == EINTR) {
                continue;
            }
            return give_up(path_error(errno, file));
        }
        // A zero-byte write would make the loop spin without progress, so it is treated as a
        // failure.
        if (written == 0) {
            return give_up(message_at_path("failed to write whole buffer", file));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // A failing close can mean the data never reached the disk.
    if (::close(fd) != 0 && errno != EINTR) {
        // errno is saved before unlink can change it; an EINTR from close counts as success.
        int code = errno;
        ::unlink(file.c_str());
        return std::unexpected(path_error(code, file));
    }
    return {};
}

std::expected<std::filesystem::path, UpdateError> write_installer_file(
    std::string_view payload, std::string_view app_name, std::string_view version,
    std::string_view extension, const RandomSuffix& random_suffix, const WriteFunction& write) {
    auto folder = make_update_folder(app_name, version, random_suffix);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    // App "App", version "1.2.0" and ".msi" give "App-1.2.0-installer.msi" inside the new folder.
    std::filesystem::path file = *folder / (std::string(app_name) + "-" + std::string(version) +
                                            "-installer" + std::string(extension));
    // An .exe is a program where it is meant to run; give it the execute bits the umask allows.
    mode_t mode = extension == ".exe" ? 0777 : 0666;
    auto written = write_new_file(file, payload, mode, write);
    if (!written) {
        return std::unexpected(written.error());
    }
    return file;
}

}  // namespace halvane::update

/*
 * Finds the per-user folders from the XDG environment variables, with fallbacks under the home
 * folder. It also finds the executable's path and creates or checks a private runtime folder. Each
 * lookup returns a failure in place of a path when it cannot find an answer.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace halvane::platform {
namespace {

Result<std::filesystem::path> home_folder() {
    // An empty HOME is treated as unset and falls back to the password-database entry of the real
    // user ID.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return std::filesystem::path(entry->pw_dir);
    }
    return fail("unknown path");
}

Result<std::filesystem::path> xdg_folder(const char* variable, std::string_view fallback) {
    // A relative value is invalid by the base-directory rules and is ignored.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    auto home = home_folder();
    if (!home) {
        return home;
    }
    return *home / fallback;
}

}  // namespace

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

Result<std::filesystem::path> roaming_data_folder() {
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path> local_data_folder() {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> runtime_folder() {
    // Without an absolute XDG_RUNTIME_DIR, a per-user folder named with the numeric user ID is
    // created under the temporary folder.
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return fail(ec.message());
    }
    auto folder = temp / ("halvane-runtime-" + std::to_string(::getuid()));
    // An existing folder is accepted here and checked below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(os_error_text(errno));
    }
    // Someone else's folder, or one others can enter, must not hold our socket.
    struct stat info {};
    // lstat does not follow links, so a symbolic link in that place fails the directory test.
    if (::lstat(folder.c_str(), &info) != 0) {
        return fail(os_error_text(errno));
    }
    // The folder must be a directory owned by this user, with every group and other permission bit
    // clear.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        return fail("runtime folder " + folder.string() + " is not private to this user");
    }
    return folder;
}

Result<std::filesystem::path> current_executable_path() {
    // The kernel's link already names the resolved, absolute file.
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return fail(os_error_text(ec.value()));
    }
    return path;
}

// Joins as text, unlike operator/, which would discard base when tail is absolute. So "/a" with
// "/b" gives "/a//b", and an empty base gives "/" followed by tail.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view tail) {
    std::string text = base.native();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    text += tail;
    return std::filesystem::path(text);
}

}  // namespace halvane::platform

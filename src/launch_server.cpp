/*
 * Starts the bundled Node server. It finds node beside the executable, builds the child's
 * environment from the current one plus config entries and fixed variables, and spawns node with
 * the script path as its only argument. Each failing step returns its own error unchanged, and
 * success hands back the child's event receiver and handle.
 */
#include "launch_server.h"

#include "main_window.h"
#include "platform/folders.h"
#include "platform/utf8.h"

namespace halvane {
namespace {

std::string path_text(const std::filesystem::path& path) {
    // Path bytes that are not valid UTF-8 become U+FFFD in the text.
    return platform::utf8_lossy(path.native());
}

}  // namespace

platform::Result<std::filesystem::path> node_program_path(const std::filesystem::path& executable) {
    if (!executable.has_parent_path()) {
        return platform::fail("current executable path has no parent");
    }
    std::filesystem::path folder = executable.parent_path();
    // An executable inside a "deps" folder uses node from the folder above: /app/deps/halvane
    // gives /app/node.
    if (folder.filename() == "deps") {
        folder = folder.parent_path();
    }
#ifdef _WIN32
    return platform::join_path(folder, "node.exe");
#else
    return platform::join_path(folder, "node");
#endif
}

platform::EnvironmentList server_environment_entries(const ConfigEnv& config,
                                                     const std::filesystem::path& web_folder,
                                                     const std::filesystem::path& data_folder) {
    // A PORT key in config.json still appears in the list, ahead of the fixed PORT entry added
    // below.
    platform::EnvironmentList entries(config.begin(), config.end());
    entries.emplace_back("PORT", std::to_string(kServerPort));
    entries.emplace_back("WEB_DIR", path_text(web_folder));
    entries.emplace_back("DATA_DIR", path_text(data_folder));
    entries.emplace_back("APP_VERSION", kAppVersion);
    return entries;
}

platform::Result<LaunchedServer> launch_server(const std::filesystem::path& script,
                                               const std::filesystem::path& web_folder,
                                               const std::filesystem::path& data_folder,
                                               ConfigEnv config) {
    auto executable = platform::current_executable_path();
    if (!executable) {
        return std::unexpected(executable.error());
    }
    auto program = node_program_path(*executable);
    if (!program) {
        return std::unexpected(program.error());
    }
    platform::Command command;
    command.program = *program;
    // The script is the only argument, so node receives no further options.
    command.args = {path_text(script)};
    command.env = platform::merge_environment_posix(
        platform::current_environment(),
        server_environment_entries(config, web_folder, data_folder));
    auto started = platform::spawn_child(command);
    if (!started) {
        return std::unexpected(started.error());
    }
    // Both parts are moved out of the spawn result, which is not used again.
    return LaunchedServer{std::move(started->first), std::move(started->second)};
}

}  // namespace halvane

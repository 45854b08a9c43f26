#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "config_env.h"
#include "platform/error.h"
#include "platform/process/child_process.h"

namespace halvane {

inline constexpr const char* kAppVersion = "1.1.5";

struct LaunchedServer {
    std::unique_ptr<platform::ChildEventReceiver> events;
    std::unique_ptr<platform::ChildHandle> child;
};

// node beside the executable (or beside its "deps" folder's parent).
platform::Result<std::filesystem::path> node_program_path(const std::filesystem::path& executable);

// The entries set on top of the shell's own environment, in order: config first,
// then the fixed variables, so config.json can never replace those.
platform::EnvironmentList server_environment_entries(const ConfigEnv& config,
                                                     const std::filesystem::path& web_folder,
                                                     const std::filesystem::path& data_folder);

platform::Result<LaunchedServer> launch_server(const std::filesystem::path& script,
                                               const std::filesystem::path& web_folder,
                                               const std::filesystem::path& data_folder,
                                               ConfigEnv config);

}  // namespace halvane

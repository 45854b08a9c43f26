#pragma once

// The client of one update check: what to ask, whom, and what an offer carries along.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/package_identity.h"
#include "app_context/updater_settings.h"
#include "platform/app.h"
#include "platform/app_builder.h"
#include "platform/error.h"
#include "platform/semver/semver.h"
#include "update/available_update.h"
#include "update/bundle_type.h"
#include "update/update_error.h"

namespace halvane::update {

// Names the update component in the User-Agent of every request it makes.
inline constexpr std::string_view kUpdaterUserAgent = "halvane-updater/1.1.5";

// The typed updater settings, as read from the "updater" section when the application is built.
struct UpdaterConfig {
    std::vector<std::string> endpoints;  // URL templates with {{current_version}} etc.
    InstallerSettings installer;
    RequestOptions request_options;
};

// What the updater keeps in the application's state store for every check to read.
struct UpdaterSetup {
    UpdaterConfig config;
    std::string product_name;
    platform::SemVer current_version;
    HeaderList headers;  // extra request headers given when the updater was registered
};

// The setup from the typed settings and the package identity; the dangerous switches
// become the request options' accept switches.
UpdaterSetup make_updater_setup(const app_context::UpdaterSettings& settings,
                                const app_context::PackageIdentity& package,
                                HeaderList headers = {});

// The updater as a facility of the application: its init checks the settings (the refusal
// fails the build of the application) and stores the UpdaterSetup in the state store.
platform::Facility make_updater_facility(app_context::UpdaterSettings settings,
                                         app_context::PackageIdentity package,
                                         HeaderList headers = {});

// The build's own identity in the update protocol.
struct BuildIdentity {
    std::string target;  // "windows", "linux"
    std::string arch;    // "x86_64", ...
    std::optional<BundleType> bundle;
};

// This program's values: build_target(), build_arch(), current_bundle_type().
BuildIdentity current_build_identity();

// Built per check and dropped with it.
struct UpdateClient {
    std::vector<std::string> endpoints;
    platform::SemVer current_version;
    BuildIdentity build;
    HeaderList headers;
    RequestOptions request_options;
    InstallerSettings installer;
    std::string product_name;
    std::vector<std::string> arguments;  // the process's arguments, program path first
    std::filesystem::path executable_path;
    std::filesystem::path extract_path;  // the executable's folder
    std::function<void()> before_exit_hook;
};

// Fails with "Updater does not have any endpoints set." for an empty endpoint list, with the
// lookup's text when `executable_path` holds an error, and with "Failed to determine updater
// package extract path." when the path has no parent folder.
std::expected<UpdateClient, UpdateError> build_update_client(
    const UpdaterSetup& setup, std::vector<std::string> arguments,
    std::function<void()> before_exit_hook,
    const platform::Result<std::filesystem::path>& executable_path,
    BuildIdentity build = current_build_identity());

// The client for a check of the running application: the UpdaterSetup from its state store
// (none stored: treated as no endpoints), its arguments, its executable's path, and a
// before_exit_hook that runs its clean-up before exit.
std::expected<UpdateClient, UpdateError> build_update_client(
    const platform::ApplicationHandle& app);

}  // namespace halvane::update

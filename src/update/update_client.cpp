/*
 * Turns the application's updater settings into the data one update check needs.
 * make_updater_setup copies the typed settings and the package identity into an UpdaterSetup.
 * make_updater_facility builds that setup once; when the application is built, its init validates
 * the settings and stores a copy in the state store. build_update_client later reads the stored
 * setup back from the running application and adds the arguments, the executable's folder, the
 * build identity and a clean-up hook. It refuses when there are no endpoints or no usable
 * executable folder.
 */
#include "update/update_client.h"

#include <memory>
#include <utility>

namespace halvane::update {

namespace {

// Each mode maps to its namesake; the return after the switch turns a value outside the enum into
// passive.
InstallMode to_install_mode(app_context::InstallMode mode) {
    switch (mode) {
        case app_context::InstallMode::basicUi:
            return InstallMode::basic_ui;
        case app_context::InstallMode::quiet:
            return InstallMode::quiet;
        case app_context::InstallMode::passive:
            return InstallMode::passive;
    }
    return InstallMode::passive;
}

}  // namespace

UpdaterSetup make_updater_setup(const app_context::UpdaterSettings& settings,
                                const app_context::PackageIdentity& package, HeaderList headers) {
    UpdaterSetup setup;
    setup.config.endpoints = settings.endpoints;
    setup.config.installer.pubkey = settings.pubkey;
    setup.config.installer.install_mode = to_install_mode(settings.install_mode);
    setup.config.installer.installer_args = settings.installer_args;
    setup.config.request_options.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
    setup.config.request_options.accept_invalid_hostnames =
        settings.dangerous_accept_invalid_hostnames;
    setup.product_name = package.app_name;
    setup.current_version = package.app_version;
    setup.headers = std::move(headers);
    return setup;
}

platform::Facility make_updater_facility(app_context::UpdaterSettings settings,
                                         app_context::PackageIdentity package, HeaderList headers) {
    // The setup is built once, outside init; init only validates the settings and copies the setup
    // into the store, so each run of init stores its own UpdaterSetup.
    auto setup = std::make_shared<const UpdaterSetup>(
        make_updater_setup(settings, package, std::move(headers)));
    platform::Facility facility;
    facility.name = "updater";
    facility.init = [settings = std::move(settings),
                     setup](const platform::ApplicationHandle& app) -> platform::Status {
        // A refusal returns before anything is stored, so failed validation leaves no UpdaterSetup
        // in the state store.
        if (auto ok = app_context::validate_updater_settings(settings); !ok) {
            return ok;
        }
        app->state().manage(std::make_shared<UpdaterSetup>(*setup));
        return {};
    };
    return facility;
}

BuildIdentity current_build_identity() {
    return BuildIdentity{std::string(build_target()), std::string(build_arch()),
                         current_bundle_type()};
}

std::expected<UpdateClient, UpdateError> build_update_client(
    const UpdaterSetup& setup, std::vector<std::string> arguments,
    std::function<void()> before_exit_hook,
    const platform::Result<std::filesystem::path>& executable_path, BuildIdentity build) {
    // This is checked first, so an empty setup (nothing stored) reports the missing endpoints and
    // never the path.
    if (setup.config.endpoints.empty()) {
        return update_failure("Updater does not have any endpoints set.");
    }
    if (!executable_path) {
        return update_failure(executable_path.error().message);
    }
    const std::filesystem::path& exe = *executable_path;
    // For "/opt/x/app" the folder is "/opt/x"; a bare "app" gives an empty parent, and "/" gives
    // itself.
    std::filesystem::path folder = exe.parent_path();
    // A root or a bare file name has no folder to extract into.
    if (folder.empty() || folder == exe) {
        return update_failure("Failed to determine updater package extract path.");
    }

    UpdateClient client;
    client.endpoints = setup.config.endpoints;
    client.current_version = setup.current_version;
    client.build = std::move(build);
    client.headers = setup.headers;
    client.request_options = setup.config.request_options;
    client.installer = setup.config.installer;
    client.product_name = setup.product_name;
    client.arguments = std::move(arguments);
    client.executable_path = exe;
    client.extract_path = std::move(folder);
    client.before_exit_hook = std::move(before_exit_hook);
    return client;
}

std::expected<UpdateClient, UpdateError> build_update_client(
    const platform::ApplicationHandle& app) {
    auto stored = platform::try_managed_state<UpdaterSetup>(app);
    // With no stored setup, the empty one fails the endpoint check in the overload called below.
    UpdaterSetup setup = stored ? *stored : UpdaterSetup{};
    // The hook keeps the application alive until the hand-over has run it.
    platform::ApplicationHandle hook_app = platform::clone_app_handle(app);
    // The build identity comes from the overload's default, current_build_identity().
    return build_update_client(
        setup, app->arguments(), [hook_app] { hook_app->cleanup_before_exit(); },
        app->executable_path());
}

}  // namespace halvane::update

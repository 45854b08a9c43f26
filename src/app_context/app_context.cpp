/*
 * Builds the application context from compile-time constants around an asset table the caller
 * supplies. Each part comes from its own builder: settings, package identity, permission catalog
 * and command grants. build_app_context gathers these parts into one aggregate, which nothing in
 * this code changes afterwards.
 */
#include "app_context/app_context.h"

#include <utility>

#include "app_context/build_settings.h"
#include "app_context/updater_settings.h"

namespace halvane::app_context {

namespace {

nlohmann::json updater_section() {
    // The updater's section takes its endpoint list and its key from build_settings, which each
    // executable defines for itself.
    return nlohmann::json{
        {"endpoints", nlohmann::json::array({std::string(build_settings::kUpdateEndpoint)})},
        {"pubkey", std::string(build_settings::kUpdatePubkey)},
        {"windows", {{"installMode", "passive"}}},
    };
}

}  // namespace

AppSettings make_app_settings() {
    AppSettings settings;
    settings.product_name = std::string(kProductName);
    settings.product_version = std::string(kAppVersionText);
    settings.identifier = std::string(kAppIdentifier);
    settings.frontend_folder = "frontend";
    settings.bundle_icons = {"icons/icon.ico"};
    settings.side_programs = {"binaries/node"};
    // plugins is a map, so this is its only section; a second emplace under the same name would
    // keep the first value.
    settings.plugins.emplace(std::string(kUpdaterSection), updater_section());
    return settings;
}

PackageIdentity make_package_identity() {
    return PackageIdentity{
        .app_name = std::string(kProductName),
        // A literal that is a valid version: value() cannot throw.
        .app_version = platform::parse_semver(kAppVersionText).value(),
        .authors = kAppAuthors,
        .description = kAppDescription,
        .package_name = kPackageName,
    };
}

// The application icon and the page scripts stay empty, and the window icon comes from
// default_window_icon(). create_app_context only forwards here, passing the table, which holds
// nothing but three views, by value.
AppContext build_app_context(AssetTable assets) {
    return AppContext{
        .settings = make_app_settings(),
        .assets = AssetProvider(assets),
        .default_window_icon = default_window_icon(),
        .app_icon = std::nullopt,
        .package = make_package_identity(),
        .permissions = build_permission_catalog(),
        .grants = build_command_grant_table(),
        .page_api_scripts = std::nullopt,
    };
}

AppContext create_app_context(AssetTable assets) {
    return build_app_context(assets);
}

}  // namespace halvane::app_context

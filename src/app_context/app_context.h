#pragma once

// The application context: everything the application is built from, made once from
// constants and immutable afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_settings.h"
#include "app_context/asset_provider.h"
#include "app_context/asset_table.h"
#include "app_context/command_grants.h"
#include "app_context/package_identity.h"
#include "app_context/permission_catalog.h"
#include "app_context/window_icon.h"

namespace halvane::app_context {

inline constexpr std::string_view kAppIdentifier = "com.quellon.halvane";
inline constexpr std::string_view kProductName = "Halvane";
inline constexpr std::string_view kAppVersionText = "1.1.5";
inline constexpr std::string_view kAppDescription = "Halvane operator desktop shell";
inline constexpr std::string_view kPackageName = "halvane-desktop";
inline constexpr std::string_view kAppAuthors = "";

struct AppContext {
    AppSettings settings;
    AssetProvider assets;
    std::optional<RgbaImage> default_window_icon;
    std::optional<std::vector<uint8_t>> app_icon;
    PackageIdentity package;
    PermissionCatalog permissions;
    CommandGrantTable grants;
    std::optional<std::vector<std::string>> page_api_scripts;
};

// The complete context around the filled asset table; forwards to build_app_context.
AppContext create_app_context(AssetTable assets);

AppContext build_app_context(AssetTable assets);

// The settings record alone, as the context holds it.
AppSettings make_app_settings();

PackageIdentity make_package_identity();

}  // namespace halvane::app_context

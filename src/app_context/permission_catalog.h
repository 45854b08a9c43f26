#pragma once

// The catalog of the named permissions that the framework's core and the registered plugins
// offer. Carried as a description: no decision at run time reads it.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::app_context {

struct CatalogSet {
    std::string identifier;
    std::string description;
    // A permission identifier of the set's own key, or "<key>:<set>" naming a set of another
    // key ("core:path:default").
    std::vector<std::string> members;
};

struct CatalogPermission {
    std::string identifier;
    std::vector<std::string> allowed_commands;  // command names, "_" between words
    std::vector<std::string> denied_commands;
};

struct CatalogGroup {
    CatalogSet default_set;
    std::map<std::string, CatalogPermission, std::less<>> permissions;
    std::vector<CatalogSet> sets;
    std::optional<nlohmann::json> scope_schema;
};

struct PermissionCatalog {
    // "core", "core:<plugin>" for the plugins of the framework's core, or a plugin's own name.
    std::map<std::string, CatalogGroup, std::less<>> groups;

    std::size_t permission_count() const;
};

// A set member that names a set of another key, split at its last colon; none for a plain
// permission identifier.
struct SetReference {
    std::string key;
    std::string set;
};
std::optional<SetReference> parse_set_reference(std::string_view member);

PermissionCatalog build_permission_catalog();

}  // namespace halvane::app_context

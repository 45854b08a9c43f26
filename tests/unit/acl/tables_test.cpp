/*
 * Checks the two built-in access tables against each other: the command grant table from
 * build_command_grant_table and the permission catalog from build_permission_catalog. The grant
 * tests pin the table's size, the shape of each grant (one local-origin grant for the windows
 * "main" and "splash", with no scope), and the form, order and per-plugin counts of its
 * identifiers. The catalog tests pin the group keys and permission counts, the allow/deny pairing
 * per command with the dialog exceptions, and the default sets and how their references resolve.
 * The cross-check rebuilds the expected identifiers from the catalog's default sets through
 * collect_default and requires the grant table to hold exactly those.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_context/command_grants.h"
#include "app_context/permission_catalog.h"

namespace halvane::app_context {
namespace {

TEST(CommandGrantTable, HoldsOneLocalGrantForMainAndSplashPerCommand) {
    const CommandGrantTable table = build_command_grant_table();
    // The table holds 100 identifiers. This equals the sum of the per-plugin counts checked below
    // (8+4+5+22+8+2+1+2+12+4+4+28) and the size of the derived set in the cross-check.
    ASSERT_EQ(table.allowed.size(), 100u);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.command_scopes.empty());
    EXPECT_TRUE(table.global_scopes.empty());
    EXPECT_FALSE(table.own_commands_checked);
    for (const auto& [identifier, grants] : table.allowed) {
        SCOPED_TRACE(identifier);
        ASSERT_EQ(grants.size(), 1u);
        const CommandGrant& grant = grants.front();
        // Vector order is compared, so "main" must come first and "splash" second.
        ASSERT_EQ(grant.window_patterns.size(), 2u);
        EXPECT_EQ(grant.window_patterns[0].text(), "main");
        EXPECT_EQ(grant.window_patterns[1].text(), "splash");
        EXPECT_TRUE(grant.webview_patterns.empty());
        EXPECT_EQ(grant.origin.kind, RequestOrigin::Kind::local);
        EXPECT_FALSE(grant.origin.url_pattern.has_value());
        EXPECT_FALSE(grant.scope.has_value());
    }
}

TEST(CommandGrantTable, IdentifiersArePluginCommandsInByteOrder) {
    const CommandGrantTable table = build_command_grant_table();
    std::map<std::string, int> per_plugin;
    std::string previous;
    for (const auto& [identifier, grants] : table.allowed) {
        SCOPED_TRACE(identifier);
        // previous starts empty, so the first identifier passes. A strict less-than also rules out
        // duplicates, and std::string comparison follows byte order.
        EXPECT_LT(previous, identifier);
        previous = identifier;
        ASSERT_TRUE(identifier.starts_with("plugin:"));
        // Exactly one '|' separates the plugin name from the command name.
        const std::size_t bar = identifier.find('|');
        ASSERT_NE(bar, std::string::npos);
        EXPECT_EQ(identifier.find('|', bar + 1), std::string::npos);
        const std::string command = identifier.substr(bar + 1);
        ASSERT_FALSE(command.empty());
        EXPECT_TRUE(std::all_of(command.begin(), command.end(),
                                [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }));
        // 7 is the length of "plugin:". For example, "plugin:menu|new" has bar at 11, so substr(7,
        // 4) gives "menu".
        ++per_plugin[identifier.substr(7, bar - 7)];
    }
    const std::map<std::string, int> expected = {
        {"app", 8},   {"event", 4},   {"image", 5},     {"menu", 22},
        {"path", 8},  {"process", 2}, {"resources", 1}, {"shell", 2},
        {"tray", 12}, {"updater", 4}, {"webview", 4},   {"window", 28},
    };
    EXPECT_EQ(per_plugin, expected);
    // The catalog defines permissions for these three commands, yet they must stay out of the
    // grant table.
    EXPECT_FALSE(table.allowed.contains("plugin:shell|open"));
    EXPECT_FALSE(table.allowed.contains("plugin:dialog|message"));
    EXPECT_FALSE(table.allowed.contains("plugin:dialog|confirm"));
}

TEST(PermissionCatalog, KeysAndPermissionCounts) {
    const PermissionCatalog catalog = build_permission_catalog();
    // "core" holds no permissions of its own, only a default set that references other keys. The
    // counts are all even because permissions come in allow/deny pairs, and they add up to the 358
    // that permission_count must report.
    const std::map<std::string, std::size_t> expected = {
        {"core", 0},          {"core:app", 30},     {"core:event", 8},     {"core:image", 10},
        {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},
        {"core:webview", 36}, {"core:window", 156}, {"dialog", 10},        {"process", 4},
        {"shell", 10},        {"updater", 8},
    };
    std::map<std::string, std::size_t> actual;
    for (const auto& [key, group] : catalog.groups) {
        actual[key] = group.permissions.size();
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(catalog.groups.size(), 14u);
    EXPECT_EQ(catalog.permission_count(), 358u);
}

TEST(PermissionCatalog, PermissionsComeInAllowDenyPairsPerCommand) {
    const PermissionCatalog catalog = build_permission_catalog();
    for (const auto& [key, group] : catalog.groups) {
        SCOPED_TRACE(key);
        EXPECT_EQ(group.default_set.identifier, "default");
        EXPECT_TRUE(group.default_set.description.empty());
        EXPECT_TRUE(group.sets.empty());
        EXPECT_FALSE(group.scope_schema.has_value());
        for (const auto& [id, permission] : group.permissions) {
            SCOPED_TRACE(id);
            EXPECT_EQ(permission.identifier, id);
            const bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-"));
            // 6 and 5 are the lengths of "allow-" and "deny-". Hyphens then become underscores, so
            // "allow-bundle-type" names the command "bundle_type".
            const std::string stem = id.substr(allow ? 6 : 5);
            std::string command = stem;
            std::replace(command.begin(), command.end(), '-', '_');
            // In the dialog group the stems "ask" and "confirm" both map to the command "message",
            // so three stem pairs name that same command.
            if (key == "dialog" && (stem == "ask" || stem == "confirm")) {
                command = "message";
            }
            const std::vector<std::string> one = {command};
            // An allow permission lists its one command only in allowed_commands, and a deny
            // permission lists it only in denied_commands.
            EXPECT_EQ(permission.allowed_commands, allow ? one : std::vector<std::string>{});
            EXPECT_EQ(permission.denied_commands, allow ? std::vector<std::string>{} : one);
            // Every permission has its partner.
            EXPECT_TRUE(group.permissions.contains((allow ? "deny-" : "allow-") + stem));
        }
    }
}

TEST(PermissionCatalog, SpecialCasesOfTheCatalog) {
    const PermissionCatalog catalog = build_permission_catalog();
    const CatalogGroup& dialog = catalog.groups.at("dialog");
    EXPECT_EQ(dialog.permissions.at("allow-ask").allowed_commands,
              std::vector<std::string>{"message"});
    EXPECT_EQ(dialog.permissions.at("deny-confirm").denied_commands,
              std::vector<std::string>{"message"});
    EXPECT_EQ(dialog.permissions.at("allow-save").allowed_commands,
              std::vector<std::string>{"save"});
    EXPECT_EQ(catalog.groups.at("core:app").permissions.at("allow-bundle-type").allowed_commands,
              std::vector<std::string>{"bundle_type"});

    // Vector equality is compared, so the order of these references is part of what is pinned.
    const std::vector<std::string> core_default = {
        "core:path:default",      "core:event:default", "core:window:default",
        "core:webview:default",   "core:app:default",   "core:image:default",
        "core:resources:default", "core:menu:default",  "core:tray:default"};
    EXPECT_EQ(catalog.groups.at("core").default_set.members, core_default);
    EXPECT_EQ(catalog.groups.at("shell").default_set.members,
              std::vector<std::string>{"allow-open"});
    const std::vector<std::string> updater_default = {
        "allow-check", "allow-download", "allow-install", "allow-download-and-install"};
    EXPECT_EQ(catalog.groups.at("updater").default_set.members, updater_default);
    const auto& window_default = catalog.groups.at("core:window").default_set.members;
    // The window default set has 28 members, matching the 28 window identifiers counted in the
    // grant table.
    ASSERT_EQ(window_default.size(), 28u);
    EXPECT_EQ(window_default.front(), "allow-get-all-windows");
    EXPECT_EQ(window_default.back(), "allow-internal-toggle-maximize");
}

// Every default-set member names something that exists.
TEST(PermissionCatalog, DefaultSetMembersResolve) {
    const PermissionCatalog catalog = build_permission_catalog();
    for (const auto& [key, group] : catalog.groups) {
        for (const std::string& member : group.default_set.members) {
            SCOPED_TRACE(key + " -> " + member);
            // A member is either a reference to another group's default set or the id of a
            // permission in the same group.
            if (auto ref = parse_set_reference(member)) {
                ASSERT_TRUE(catalog.groups.contains(ref->key));
                EXPECT_EQ(ref->set, "default");
                // No group's default set may reference its own key. This keeps collect_default
                // from recursing on the same group.
                EXPECT_NE(ref->key, key);
            } else {
                EXPECT_TRUE(group.permissions.contains(member));
            }
        }
    }
}

// The commands a default set allows, following references to other keys' sets; each command
// named as the identifier a page sends.
void collect_default(const PermissionCatalog& catalog, const std::string& key,
                     std::set<std::string>& out, int depth = 0) {
    // An ASSERT in a void function returns only from this call. A reference cycle therefore ends
    // at depth 4 with a recorded failure instead of recursing without end.
    ASSERT_LT(depth, 4);
    const CatalogGroup& group = catalog.groups.at(key);
    for (const std::string& member : group.default_set.members) {
        if (auto ref = parse_set_reference(member)) {
            collect_default(catalog, ref->key, out, depth + 1);
            continue;
        }
        // "core:window" becomes the plugin name "window", giving identifiers such as
        // "plugin:window|…". Keys without the "core:" prefix, such as "process", are used as they
        // are.
        const std::string plugin = key.starts_with("core:") ? key.substr(5) : key;
        // permissions.at throws if the member is not a permission of this group.
        // DefaultSetMembersResolve is the test that pins that every member resolves.
        for (const std::string& command : group.permissions.at(member).allowed_commands) {
            out.insert("plugin:" + plugin + "|" + command);
        }
    }
}

TEST(CommandGrantTable, GrantsExactlyTheDefaultSetsOfCoreProcessAndUpdaterPlusShellRunners) {
    const PermissionCatalog catalog = build_permission_catalog();
    std::set<std::string> derived;
    // Each string literal is copied into a std::string, because collect_default takes its key as
    // const std::string&.
    for (const std::string key : {"core", "process", "updater"}) {
        collect_default(catalog, key, derived);
    }
    // The shell plugin's runners are granted on their own; its default "open" is not.
    for (const std::string stem : {"execute", "spawn"}) {
        const auto& permission = catalog.groups.at("shell").permissions.at("allow-" + stem);
        for (const std::string& command : permission.allowed_commands) {
            derived.insert("plugin:shell|" + command);
        }
    }
    std::set<std::string> granted;
    for (const auto& [identifier, grants] : build_command_grant_table().allowed) {
        granted.insert(identifier);
    }
    EXPECT_EQ(derived.size(), 100u);
    // Set equality requires the derived identifiers and the granted ones to match in both
    // directions.
    EXPECT_EQ(granted, derived);
}

// In these cases the set name is the text after the final colon, and the key is everything before
// it. A text without a colon, or with an empty key or an empty set name, is not a reference.
TEST(PermissionCatalog, SetReferenceParsing) {
    auto ref = parse_set_reference("core:path:default");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->key, "core:path");
    EXPECT_EQ(ref->set, "default");
    ref = parse_set_reference("shell:default");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->key, "shell");
    EXPECT_FALSE(parse_set_reference("allow-open"));
    EXPECT_FALSE(parse_set_reference(":default"));
    EXPECT_FALSE(parse_set_reference("core:"));
}

}  // namespace
}  // namespace halvane::app_context

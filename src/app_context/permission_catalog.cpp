/*
 * Builds the permission catalog from a literal table of groups. Each group lists its commands in
 * hyphenated form and the members of its default set. For every command, build_permission_catalog
 * adds an allow- and a deny- permission that grant or withhold the command under its underscored
 * name. parse_set_reference splits a "group:set" reference at its last colon, and permission_count
 * totals the generated permissions across groups.
 */
#include "app_context/permission_catalog.h"

#include <initializer_list>

namespace halvane::app_context {

namespace {

struct GroupLiteral {
    std::string_view key;
    // Commands as they stand in permission identifiers ("-" between words).
    std::initializer_list<std::string_view> commands;
    // Members are permission names of the same group. In the command-less "core" group, they are
    // instead references of the form "group:default" to other groups' default sets.
    std::initializer_list<std::string_view> default_set;
};

// clang-format off
const GroupLiteral kGroups[] = {
    {"core", {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {"app-hide", "app-show", "bundle-type", "default-window-icon", "fetch-data-store-identifiers",
      "identifier", "morva-version", "name", "register-listener", "remove-data-store",
      "remove-listener", "set-app-theme", "set-dock-visibility", "supports-multiple-windows",
      "version"},
     {"allow-version", "allow-name", "allow-morva-version", "allow-identifier",
      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
      "allow-supports-multiple-windows"}},
    {"core:event",
     {"emit", "emit-to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {"from-bytes", "from-path", "new", "rgba", "size"},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append", "create-default", "get", "insert", "is-checked", "is-enabled", "items", "new",
      "popup", "prepend", "remove", "remove-at", "set-accelerator", "set-as-app-menu",
      "set-as-help-menu-for-nsapp", "set-as-window-menu", "set-as-windows-menu-for-nsapp",
      "set-checked", "set-enabled", "set-icon", "set-text", "text"},
     {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
      "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
      "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
      "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
      "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is-absolute", "join", "normalize", "resolve",
      "resolve-directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
      "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources",
     {"close"},
     {"allow-close"}},
    {"core:tray",
     {"get-by-id", "new", "remove-by-id", "set-icon", "set-icon-as-template",
      "set-icon-with-as-template", "set-menu", "set-show-menu-on-left-click", "set-temp-dir-path",
      "set-title", "set-tooltip", "set-visible"},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-icon-with-as-template",
      "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear-all-browsing-data", "create-webview", "create-webview-window", "get-all-webviews",
      "internal-toggle-devtools", "print", "reparent", "set-webview-auto-resize",
      "set-webview-background-color", "set-webview-focus", "set-webview-position",
      "set-webview-size", "set-webview-zoom", "webview-close", "webview-hide",
      "webview-position", "webview-show", "webview-size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window",
     {"activity-name", "available-monitors", "center", "close", "create", "current-monitor",
      "cursor-position", "destroy", "get-all-windows", "hide", "inner-position", "inner-size",
      "internal-toggle-maximize", "is-always-on-top", "is-closable", "is-decorated", "is-enabled",
      "is-focused", "is-fullscreen", "is-maximizable", "is-maximized", "is-minimizable",
      "is-minimized", "is-resizable", "is-visible", "maximize", "minimize", "monitor-from-point",
      "outer-position", "outer-size", "primary-monitor", "request-user-attention",
      "scale-factor", "scene-identifier", "set-always-on-bottom", "set-always-on-top",
      "set-background-color", "set-badge-count", "set-badge-label", "set-closable",
      "set-content-protected", "set-cursor-grab", "set-cursor-icon", "set-cursor-position",
      "set-cursor-visible", "set-decorations", "set-effects", "set-enabled", "set-focus",
      "set-focusable", "set-fullscreen", "set-icon", "set-ignore-cursor-events", "set-max-size",
      "set-maximizable", "set-min-size", "set-minimizable", "set-overlay-icon", "set-position",
      "set-progress-bar", "set-resizable", "set-shadow", "set-simple-fullscreen", "set-size",
      "set-size-constraints", "set-skip-taskbar", "set-theme", "set-title",
      "set-title-bar-style", "set-visible-on-all-workspaces", "show", "start-dragging",
      "start-resize-dragging", "theme", "title", "toggle-maximize", "unmaximize", "unminimize"},
     {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
      "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
      "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
      "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
      "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
      "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
      "allow-scene-identifier", "allow-internal-toggle-maximize"}},
    {"dialog",
     {"ask", "confirm", "message", "open", "save"},
     {"allow-message", "allow-save", "allow-open"}},
    {"process",
     {"exit", "restart"},
     {"allow-exit", "allow-restart"}},
    {"shell",
     {"execute", "kill", "open", "spawn", "stdin-write"},
     {"allow-open"}},
    {"updater",
     {"check", "download", "download-and-install", "install"},
     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
};
// clang-format on

std::string command_name(std::string_view key, std::string_view command) {
    // The dialog plugin shows questions and confirmations through its one message command.
    if (key == "dialog" && (command == "ask" || command == "confirm")) {
        return "message";
    }
    // Hyphens become underscores, so "remove-at" is served by the command "remove_at".
    std::string name(command);
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
}

}  // namespace

// Only the generated permissions count, not default sets. A group with n distinct commands adds
// 2n, so "process" adds 4 and "core" adds 0.
std::size_t PermissionCatalog::permission_count() const {
    std::size_t count = 0;
    for (const auto& [key, group] : groups) {
        count += group.permissions.size();
    }
    return count;
}

std::optional<SetReference> parse_set_reference(std::string_view member) {
    // Splits at the last colon, so a group key may itself contain colons: "core:path:default"
    // yields group "core:path" and set "default".
    const std::size_t colon = member.rfind(':');
    // A member with no colon, or with nothing before or after its last colon (":x" or "core:"), is
    // not a set reference.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == member.size()) {
        return std::nullopt;
    }
    return SetReference{std::string(member.substr(0, colon)),
                        std::string(member.substr(colon + 1))};
}

PermissionCatalog build_permission_catalog() {
    PermissionCatalog catalog;
    for (const GroupLiteral& literal : kGroups) {
        CatalogGroup group;
        // Every group's default set is named "default". Its members are copied as written and are
        // not checked against the group's permissions.
        group.default_set.identifier = "default";
        for (std::string_view member : literal.default_set) {
            group.default_set.members.emplace_back(member);
        }
        for (std::string_view command : literal.commands) {
            const std::string name = command_name(literal.key, command);
            // The identifier keeps the hyphenated command while the granted name is underscored.
            // So "allow-remove-at" names "remove_at", and in "dialog" both "allow-ask" and
            // "allow-confirm" name "message".
            const std::string allow = "allow-" + std::string(command);
            const std::string deny = "deny-" + std::string(command);
            // The command name goes in the first list for the allow- entry and in the second for
            // the deny- entry. If a command were listed twice in a group, emplace would keep the
            // first entry.
            group.permissions.emplace(allow, CatalogPermission{allow, {name}, {}});
            group.permissions.emplace(deny, CatalogPermission{deny, {}, {name}});
        }
        // Groups are keyed by the literal key; with a repeated key, emplace would keep the first
        // group.
        catalog.groups.emplace(std::string(literal.key), std::move(group));
    }
    return catalog;
}

}  // namespace halvane::app_context

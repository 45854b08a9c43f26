/*
 * Exercises the command gate end to end. classify_origin sorts a page address into local or remote
 * against an AssetOrigin. resolve_grants picks the grants in a CommandGrantTable that admit a
 * command for a window, a webview and an origin. check_command_request chains both with a
 * PluginRegistry to run or refuse a command. FakeHost stands in for the window and process side,
 * recording flag queries, exit codes and restarts, so tests can show that a refused request
 * reaches nothing. Parameterised tables pair each input with its exact result or rejection text,
 * so a change in wording or in the order of checks fails here.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app_context/command_grants.h"
#include "command_check.h"
#include "platform/url/url.h"

namespace halvane {
namespace {

using app_context::CommandGrant;
using app_context::CommandGrantTable;
using app_context::GrantOrigin;
using app_context::LabelPattern;
using app_context::RequestOrigin;
using nlohmann::json;

// Page under the custom scheme that custom_scheme_asset_origin("halvane") accepts; the case tables
// expect it to reach the granted plugin commands.
constexpr const char* kSplashPage = "halvane://localhost/index.html";
// Page on the local server; it classifies as remote, so every ACL-guarded command sent from it is
// refused.
constexpr const char* kServerPage = "http://localhost:8910/";

// Parses a fixture address and records a non-fatal failure naming the input if parsing fails, then
// returns a default Url so the test keeps running; deliberately unparsable pages are sent as raw
// text through check_command_request instead.
platform::Url parse(const std::string& text) {
    auto url = platform::parse_url(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(platform::Url{});
}

// ---- classify_origin ----

struct OriginCase {
    std::string page;
    // Expected verdict: true means RequestOrigin::local(), false means RequestOrigin::remote
    // carrying the page's href.
    bool local;
};

// Lets gtest print the page address rather than raw struct bytes when a parameterised case fails.
void PrintTo(const OriginCase& c, std::ostream* os) {
    *os << c.page;
}

class LinuxOriginTest : public testing::TestWithParam<OriginCase> {};

// Per the table, the custom scheme with host localhost or halvane.localhost is local whatever the
// port, path, query or fragment; an uppercase host, other hosts, IP literals, host-less forms and
// every other scheme are remote.
TEST_P(LinuxOriginTest, Classifies) {
    const AssetOrigin asset = custom_scheme_asset_origin("halvane");
    const platform::Url page = parse(GetParam().page);
    const RequestOrigin origin = classify_origin(page, asset);
    if (GetParam().local) {
        EXPECT_EQ(origin, RequestOrigin::local());
    } else {
        // A remote origin carries the full href, so this equality also checks the address that
        // remote grants later match against.
        EXPECT_EQ(origin, RequestOrigin::remote(page.href()));
    }
}

// The cases without "//" ("halvane:/index.html", "halvane:localhost") have no host, so they fail
// even though their scheme matches.
INSTANTIATE_TEST_SUITE_P(
    CustomScheme, LinuxOriginTest,
    testing::Values(
        OriginCase{"halvane://localhost/index.html", true},
        OriginCase{"halvane://localhost/", true},
        OriginCase{"halvane://localhost/logo.png?x#y", true},
        OriginCase{"halvane://localhost:5/", true},
        OriginCase{"halvane://halvane.localhost/", true},
        OriginCase{"http://localhost:8910/", false}, OriginCase{"http://localhost/", false},
        OriginCase{"https://localhost/", false}, OriginCase{"halvane://other/", false},
        OriginCase{"halvane://LOCALHOST/", false}, OriginCase{"halvane://localhost.evil/", false},
        OriginCase{"halvane://evil.localhost/", false}, OriginCase{"halvane:/index.html", false},
        OriginCase{"halvane:localhost", false}, OriginCase{"halvane://[::1]/", false},
        OriginCase{"halvane://127.0.0.1/", false}, OriginCase{"http://halvane.localhost/", false},
        OriginCase{"about:blank", false}, OriginCase{"data:text/html,hi", false},
        OriginCase{"file:///etc/passwd", false}, OriginCase{"file://localhost/etc", false}));

class SubdomainOriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(SubdomainOriginTest, Classifies) {
    AssetOrigin asset = localhost_subdomain_asset_origin("halvane");
    // Each extra custom scheme name becomes one more accepted subdomain of localhost, which is why
    // ipc.localhost counts as local in the table below.
    asset.custom_schemes.push_back("ipc");
    const platform::Url page = parse(GetParam().page);
    const RequestOrigin origin = classify_origin(page, asset);
    if (GetParam().local) {
        EXPECT_EQ(origin, RequestOrigin::local());
    } else {
        EXPECT_EQ(origin, RequestOrigin::remote(page.href()));
    }
}

// Only the exact subdomains pass; a deeper subdomain, a lookalike under another domain, ftp or ws,
// bare localhost, the custom scheme and IP addresses are all remote.
INSTANTIATE_TEST_SUITE_P(LocalhostSubdomain, SubdomainOriginTest,
                         testing::Values(OriginCase{"http://halvane.localhost/index.html", true},
                                         OriginCase{"https://halvane.localhost/", true},
                                         OriginCase{"HTTP://HALVANE.LOCALHOST/", true},
                                         OriginCase{"http://halvane.localhost:8080/", true},
                                         OriginCase{"http://ipc.localhost/", true},
                                         OriginCase{"https://ipc.localhost/x", true},
                                         OriginCase{"http://localhost:8910/", false},
                                         OriginCase{"http://localhost/", false},
                                         OriginCase{"http://evil.halvane.localhost/", false},
                                         OriginCase{"http://halvane.localhost.evil.com/", false},
                                         OriginCase{"http://other.localhost/", false},
                                         OriginCase{"ftp://halvane.localhost/", false},
                                         OriginCase{"ws://halvane.localhost/", false},
                                         OriginCase{"halvane://localhost/", false},
                                         OriginCase{"http://127.0.0.1/", false},
                                         OriginCase{"http://[::1]/", false}));

TEST(ClassifyOrigin, IpHostNeverMatchesByDomainButFrontendBaseStillApplies) {
    // A reference host that is an address: no domain to compare, yet the page lies under the
    // frontend base (same scheme, host and port).
    AssetOrigin asset;
    asset.scheme = "http";
    asset.host = "127.0.0.1";
    asset.port = 9000;
    EXPECT_EQ(classify_origin(parse("http://127.0.0.1:9000/x"), asset), RequestOrigin::local());
    // Port 9001 and the default port both differ from 9000, so neither page lies under the base.
    EXPECT_FALSE(classify_origin(parse("http://127.0.0.1:9001/x"), asset).is_local());
    EXPECT_FALSE(classify_origin(parse("http://127.0.0.1/x"), asset).is_local());
}

// ---- resolve_grants ----

CommandGrant grant_for(std::vector<std::string> windows, std::vector<std::string> webviews,
                       GrantOrigin origin, std::optional<uint64_t> scope = std::nullopt) {
    // Builds a grant from label glob texts compiled with LabelPattern::compile; scope is only a
    // tag that the table tests read back to see which grants came out and in what order.
    CommandGrant grant;
    for (const auto& w : windows) {
        grant.window_patterns.push_back(LabelPattern::compile(w));
    }
    for (const auto& w : webviews) {
        grant.webview_patterns.push_back(LabelPattern::compile(w));
    }
    grant.origin = std::move(origin);
    grant.scope = scope;
    return grant;
}

// For every identifier in the shipped table, windows main and splash each get exactly one grant
// for a local page with an empty webview label, and none when the page is remote.
TEST(ResolveGrants, ShippedTableAdmitsOnlyLocalPagesInMainAndSplash) {
    const CommandGrantTable table = app_context::build_command_grant_table();
    const auto local = RequestOrigin::local();
    const auto remote = RequestOrigin::remote("http://localhost:8910/");
    for (const auto& [identifier, _] : table.allowed) {
        SCOPED_TRACE(identifier);
        for (const char* window : {"main", "splash"}) {
            auto grants = resolve_grants(table, identifier, window, "", local);
            ASSERT_TRUE(grants);
            EXPECT_EQ(grants->size(), 1u);
            // Passing the window label as the webview label as well shows that a matching label
            // does not rescue a remote origin.
            EXPECT_FALSE(resolve_grants(table, identifier, window, window, remote));
        }
        // Window labels match exactly: changed case, a suffix, surrounding spaces, an empty label
        // and a prefix all fail.
        for (const char* window : {"Main", "SPLASH", "splash2", "main ", " main", "", "mai"}) {
            EXPECT_FALSE(resolve_grants(table, identifier, window, "main", local)) << window;
        }
    }
    // Lookups of identifiers are exact: an ungranted plugin command, an extra bar segment,
    // different case and a trailing space find no entry.
    EXPECT_FALSE(resolve_grants(table, "plugin:shell|open", "main", "main", local));
    EXPECT_FALSE(resolve_grants(table, "plugin:window|title|extra", "main", "main", local));
    EXPECT_FALSE(resolve_grants(table, "plugin:Window|title", "main", "main", local));
    EXPECT_FALSE(resolve_grants(table, "plugin:window|title ", "main", "main", local));
}

// A grant admits a request when its origin admits it and either its window or its webview patterns
// match. All admitting grants come back in table order. One admitting denied entry refuses the
// whole request.
TEST(ResolveGrants, FollowsOriginLabelsDeniedAndTableOrder) {
    CommandGrantTable table;
    table.allowed["plugin:x|run"] = {
        grant_for({"win-*"}, {}, GrantOrigin::local(), 1),
        grant_for({}, {"view"}, GrantOrigin::local(), 2),
        grant_for({"main"}, {}, GrantOrigin::remote("http://localhost:8910/*"), 3),
        grant_for({"win-a"}, {}, GrantOrigin::local(), 4),
    };
    const auto local = RequestOrigin::local();

    // Traced: win-a matches win-* (scope 1) and win-a (scope 4), view matches grant 2, and grant 3
    // is remote-only, so the scopes come out as 1, 2, 4.
    auto grants = resolve_grants(table, "plugin:x|run", "win-a", "view", local);
    ASSERT_TRUE(grants);
    std::vector<uint64_t> scopes;
    for (const auto& g : *grants) {
        scopes.push_back(*g.scope);
    }
    EXPECT_EQ(scopes, (std::vector<uint64_t>{1, 2, 4}));

    // A webview pattern alone admits; a window pattern alone admits.
    grants = resolve_grants(table, "plugin:x|run", "other", "view", local);
    ASSERT_TRUE(grants);
    EXPECT_EQ(grants->size(), 1u);
    EXPECT_EQ(*grants->front().scope, 2u);
    // Neither "other" label matches any pattern, so there is no grant.
    EXPECT_FALSE(resolve_grants(table, "plugin:x|run", "other", "other", local));

    // Remote grants need a matching address.
    grants = resolve_grants(table, "plugin:x|run", "main", "",
                            RequestOrigin::remote("http://localhost:8910/page"));
    ASSERT_TRUE(grants);
    EXPECT_EQ(*grants->front().scope, 3u);
    EXPECT_FALSE(resolve_grants(table, "plugin:x|run", "main", "",
                                RequestOrigin::remote("http://localhost:8911/page")));
    // A local request does not satisfy a grant whose origin is remote.
    EXPECT_FALSE(resolve_grants(table, "plugin:x|run", "main", "", local));

    // A denied entry wins whenever its origin admits the request, whatever its labels.
    table.denied["plugin:x|run"] = {grant_for({"nobody"}, {}, GrantOrigin::remote("*"))};
    // The remote("*") denial leaves local requests through but blocks the remote one, even though
    // no window is labelled nobody.
    EXPECT_TRUE(resolve_grants(table, "plugin:x|run", "win-a", "", local));
    EXPECT_FALSE(resolve_grants(table, "plugin:x|run", "main", "",
                                RequestOrigin::remote("http://localhost:8910/page")));
    // With the denial's origin switched to local, the same label-less entry now blocks the local
    // request.
    table.denied["plugin:x|run"] = {grant_for({"nobody"}, {}, GrantOrigin::local())};
    EXPECT_FALSE(resolve_grants(table, "plugin:x|run", "win-a", "", local));
}

// ---- check_command_request ----

struct FakeHost final : CommandHost {
    // Known windows; a label outside this map makes both queries return nullopt, which the title
    // command reports as "window not found".
    std::map<std::string, std::string> titles = {{"main", "Main Title"}, {"splash", "Halvane"}};
    // One entry per answered flag query, formatted label:flag, in call order.
    std::vector<std::string> flag_queries;
    // Set only by exit_app; stays empty when a request is refused.
    std::optional<int> exit_code;
    int restarts = 0;

    std::optional<std::string> window_title(std::string_view label) override {
        auto it = titles.find(std::string(label));
        if (it == titles.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    std::optional<bool> window_flag(std::string_view label, std::string_view which) override {
        // The unknown-window check comes first, so flag_queries records queries for known windows
        // only.
        if (!titles.contains(std::string(label))) {
            return std::nullopt;
        }
        flag_queries.push_back(std::string(label) + ":" + std::string(which));
        // Only is_visible answers true and every other flag answers false, which the IsVisible and
        // IsMinimized cases rely on.
        return which == "is_visible";
    }
    void exit_app(int code) override { exit_code = code; }
    void restart_app() override { ++restarts; }
};

AppIdentity identity() {
    // The test values map, in order, to name, version, identifier, bundle type and framework
    // version, as the plugin:app cases read them back; the bundle type is nullopt, so bundle_type
    // answers null.
    return {"Halvane", "1.1.5", "com.quellon.halvane", std::nullopt, "1.0.0"};
}

struct CheckCase {
    std::string name;
    std::string identifier;
    // May be unparsable or empty text; both cases below expect such a page to be treated as
    // remote.
    std::string page;
    std::string window;
    json args;
    std::optional<json> value;  // expected success
    std::string error;          // expected rejection text otherwise
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckCommandTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckCommandTest, Answers) {
    const CheckCase& c = GetParam();
    FakeHost host;
    const PluginRegistry plugins = make_plugin_registry(host, identity());
    const CommandGrantTable table = app_context::build_command_grant_table();
    // The window label is passed as both the window and the webview label, so a grant can match
    // through either.
    const CommandRequest request{c.identifier, c.page, c.window, c.window, c.args};
    const CommandResult result =
        check_command_request(request, table, plugins, custom_scheme_asset_origin("halvane"));
    if (c.value) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, *c.value);
    } else {
        ASSERT_FALSE(result.has_value()) << result->dump();
        EXPECT_EQ(result.error(), c.error);
    }
    if (!result) {
        // A refused request touches nothing.
        EXPECT_FALSE(host.exit_code);
        EXPECT_EQ(host.restarts, 0);
    }
}

// The empty-object form of args; the ArgsNullIsEmpty case shows that null is accepted the same
// way, while an array fails the object check.
const json kNoArgs = json::object();

// Each case is named through the trailing lambda. The cases show the order of checks: an ACL
// refusal quotes the full identifier; a granted command that no plugin implements reports not
// found with only the part after the bar; own commands are refused from the server page but not
// found from a local one; argument errors name the key and the command; shell refuses every
// program; the fetch-channel command returns null from any page or window.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCommandTest,
    testing::Values(
        // The local server's pages are remote: every command is refused.
        CheckCase{"ServerPageUpdaterCheck",
                  "plugin:updater|check",
                  kServerPage,
                  "main",
                  kNoArgs,
                  {},
                  "Command plugin:updater|check not allowed by ACL"},
        CheckCase{"ServerPageOwnCommand",
                  "greet",
                  kServerPage,
                  "main",
                  kNoArgs,
                  {},
                  "Command greet not allowed by ACL"},
        CheckCase{"ServerPageWindowTitle",
                  "plugin:window|title",
                  kServerPage,
                  "main",
                  kNoArgs,
                  {},
                  "Command plugin:window|title not allowed by ACL"},
        CheckCase{"ServerPageOtherPath",
                  "plugin:app|version",
                  "http://localhost:8910/any/path?q=1",
                  "main",
                  kNoArgs,
                  {},
                  "Command plugin:app|version not allowed by ACL"},
        CheckCase{"UnparsablePageIsRemote",
                  "plugin:app|version",
                  "not a url",
                  "splash",
                  kNoArgs,
                  {},
                  "Command plugin:app|version not allowed by ACL"},
        CheckCase{"EmptyPageIsRemote",
                  "plugin:app|version",
                  "",
                  "splash",
                  kNoArgs,
                  {},
                  "Command plugin:app|version not allowed by ACL"},
        // The splash page in its window.
        CheckCase{"SplashWindowTitle", "plugin:window|title", kSplashPage, "splash", kNoArgs,
                  json("Halvane"), ""},
        CheckCase{"SplashAsksMainTitle", "plugin:window|title", kSplashPage, "splash",
                  json{{"label", "main"}}, json("Main Title"), ""},
        CheckCase{"UnknownWindow",
                  "plugin:window|title",
                  kSplashPage,
                  "splash",
                  json{{"label", "ghost"}},
                  {},
                  "window not found"},
        CheckCase{"LabelNotText",
                  "plugin:window|title",
                  kSplashPage,
                  "splash",
                  json{{"label", 5}},
                  {},
                  "invalid args `label` for command `title`: expected a string"},
        CheckCase{"IsVisible", "plugin:window|is_visible", kSplashPage, "splash", kNoArgs,
                  json(true), ""},
        CheckCase{"IsMinimized", "plugin:window|is_minimized", kSplashPage, "main", kNoArgs,
                  json(false), ""},
        CheckCase{"ShellOpenRefused",
                  "plugin:shell|open",
                  kSplashPage,
                  "splash",
                  json{{"path", "https://example.com/"}},
                  {},
                  "Command plugin:shell|open not allowed by ACL"},
        CheckCase{"LocalOwnCommandNotFound",
                  "greet",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command greet not found"},
        CheckCase{"LocalOwnCommandWithBar",
                  "greet|x",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command greet|x not found"},
        CheckCase{"UnknownPluginRefused",
                  "plugin:nosuch|thing",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command plugin:nosuch|thing not allowed by ACL"},
        CheckCase{"SecondBarRefused",
                  "plugin:window|title|extra",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command plugin:window|title|extra not allowed by ACL"},
        CheckCase{"BarePrefixRefused",
                  "plugin:",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command plugin: not allowed by ACL"},
        CheckCase{"NoBarRefused",
                  "plugin:window",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command plugin:window not allowed by ACL"},
        CheckCase{"WindowLabelCase",
                  "plugin:window|title",
                  kSplashPage,
                  "Main",
                  kNoArgs,
                  {},
                  "Command plugin:window|title not allowed by ACL"},
        CheckCase{"WindowLabelSuffix",
                  "plugin:window|title",
                  kSplashPage,
                  "splash2",
                  kNoArgs,
                  {},
                  "Command plugin:window|title not allowed by ACL"},
        CheckCase{"WindowLabelEmpty",
                  "plugin:window|title",
                  kSplashPage,
                  "",
                  kNoArgs,
                  {},
                  "Command plugin:window|title not allowed by ACL"},
        CheckCase{"DialogMessageLocal",
                  "plugin:dialog|message",
                  kSplashPage,
                  "splash",
                  json{{"message", "hi"}},
                  {},
                  "Command plugin:dialog|message not allowed by ACL"},
        CheckCase{"DialogConfirmLocal",
                  "plugin:dialog|confirm",
                  kSplashPage,
                  "main",
                  json{{"message", "sure?"}},
                  {},
                  "Command plugin:dialog|confirm not allowed by ACL"},
        CheckCase{"DialogConfirmRemote",
                  "plugin:dialog|confirm",
                  kServerPage,
                  "main",
                  json{{"message", "sure?"}},
                  {},
                  "Command plugin:dialog|confirm not allowed by ACL"},
        // The app plugin.
        CheckCase{"AppVersion", "plugin:app|version", kSplashPage, "splash", kNoArgs, json("1.1.5"),
                  ""},
        CheckCase{"AppName", "plugin:app|name", kSplashPage, "main", kNoArgs, json("Halvane"), ""},
        CheckCase{"AppIdentifier", "plugin:app|identifier", kSplashPage, "splash", kNoArgs,
                  json("com.quellon.halvane"), ""},
        CheckCase{"AppBundleTypeUnknown", "plugin:app|bundle_type", kSplashPage, "splash", kNoArgs,
                  json(nullptr), ""},
        CheckCase{"FrameworkVersion", "plugin:app|morva_version", kSplashPage, "splash", kNoArgs,
                  json("1.0.0"), ""},
        // Granted, but no plugin implements them.
        CheckCase{"GrantedUnimplementedApp",
                  "plugin:app|supports_multiple_windows",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command supports_multiple_windows not found"},
        CheckCase{"GrantedUnimplementedPath",
                  "plugin:path|join",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command join not found"},
        CheckCase{"GrantedUnimplementedUpdater",
                  "plugin:updater|check",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command check not found"},
        CheckCase{"GrantedUnimplementedWindow",
                  "plugin:window|inner_size",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "Command inner_size not found"},
        // The shell plugin runs nothing.
        CheckCase{"ShellExecute",
                  "plugin:shell|execute",
                  kSplashPage,
                  "splash",
                  json{{"program", "sh"}, {"args", {"-c", "true"}}},
                  {},
                  "program not allowed on the configured shell scope: sh"},
        CheckCase{"ShellSpawn",
                  "plugin:shell|spawn",
                  kSplashPage,
                  "main",
                  json{{"program", "/usr/bin/env"}},
                  {},
                  "program not allowed on the configured shell scope: /usr/bin/env"},
        CheckCase{"ShellNoProgram",
                  "plugin:shell|execute",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "invalid args `program` for command `execute`: missing required key program"},
        CheckCase{"ShellProgramNotText",
                  "plugin:shell|spawn",
                  kSplashPage,
                  "splash",
                  json{{"program", json::array()}},
                  {},
                  "invalid args `program` for command `spawn`: expected a string"},
        // Process exit arguments.
        CheckCase{"ExitCodeMissing",
                  "plugin:process|exit",
                  kSplashPage,
                  "splash",
                  kNoArgs,
                  {},
                  "invalid args `code` for command `exit`: missing required key code"},
        CheckCase{"ExitCodeText",
                  "plugin:process|exit",
                  kSplashPage,
                  "splash",
                  json{{"code", "1"}},
                  {},
                  "invalid args `code` for command `exit`: expected an integer of 32 bits"},
        CheckCase{"ExitCodeTooLarge",
                  "plugin:process|exit",
                  kSplashPage,
                  "splash",
                  json{{"code", 1LL << 40}},
                  {},
                  "invalid args `code` for command `exit`: expected an integer of 32 bits"},
        CheckCase{"ExitCodeFraction",
                  "plugin:process|exit",
                  kSplashPage,
                  "splash",
                  json{{"code", 1.5}},
                  {},
                  "invalid args `code` for command `exit`: expected an integer of 32 bits"},
        CheckCase{"ArgsNotObject",
                  "plugin:app|version",
                  kSplashPage,
                  "splash",
                  json::array({1}),
                  {},
                  "invalid args for command `version`: expected an object"},
        CheckCase{"ArgsNullIsEmpty", "plugin:app|version", kSplashPage, "splash", json(nullptr),
                  json("1.1.5"), ""},
        // The bridge's channel fetch is never refused and hands out nothing.
        CheckCase{"FetchChannelRemote", std::string(kFetchChannelCommand), kServerPage, "main",
                  json{{"id", 1}}, json(nullptr), ""},
        CheckCase{"FetchChannelLocal", std::string(kFetchChannelCommand), kSplashPage, "other",
                  kNoArgs, json(nullptr), ""}),
    [](const testing::TestParamInfo<CheckCase>& param) { return param.param.name; });

// One of the cases where a command reaches the host: exit passes its code through and restart
// counts once, while the same exit from the server page is refused and leaves exit_code empty.
TEST(CheckCommand, ProcessExitAndRestartReachTheHost) {
    FakeHost host;
    const PluginRegistry plugins = make_plugin_registry(host, identity());
    const CommandGrantTable table = app_context::build_command_grant_table();
    const AssetOrigin asset = custom_scheme_asset_origin("halvane");

    auto result = check_command_request(
        {"plugin:process|exit", kSplashPage, "splash", "splash", json{{"code", -3}}}, table,
        plugins, asset);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(host.exit_code, -3);

    result = check_command_request({"plugin:process|restart", kSplashPage, "main", "main", {}},
                                   table, plugins, asset);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(host.restarts, 1);

    // The server's pages cannot end the program.
    host.exit_code.reset();
    result = check_command_request(
        {"plugin:process|exit", kServerPage, "main", "main", json{{"code", 0}}}, table, plugins,
        asset);
    EXPECT_EQ(result.error(), "Command plugin:process|exit not allowed by ACL");
    EXPECT_FALSE(host.exit_code);
}

TEST(CheckCommand, WindowFlagQueriesNameTheWindowAndTheFlag) {
    FakeHost host;
    const PluginRegistry plugins = make_plugin_registry(host, identity());
    const CommandGrantTable table = app_context::build_command_grant_table();
    const AssetOrigin asset = custom_scheme_asset_origin("halvane");
    // Every flag is asked about main, taken from the label argument, not about the calling splash
    // window.
    for (const char* flag : {"is_minimized", "is_maximized", "is_visible", "is_focused",
                             "is_decorated", "is_resizable", "is_fullscreen", "is_maximizable",
                             "is_minimizable", "is_closable", "is_enabled", "is_always_on_top"}) {
        auto result = check_command_request({std::string("plugin:window|") + flag, kSplashPage,
                                             "splash", "splash", json{{"label", "main"}}},
                                            table, plugins, asset);
        ASSERT_TRUE(result) << flag << ": " << result.error();
        EXPECT_TRUE(result->is_boolean());
    }
    // Twelve queries, one per flag and in loop order; the first and last entries confirm both the
    // label:flag format and the order.
    ASSERT_EQ(host.flag_queries.size(), 12u);
    EXPECT_EQ(host.flag_queries.front(), "main:is_minimized");
    EXPECT_EQ(host.flag_queries.back(), "main:is_always_on_top");
}

// A bundle type given in the identity comes back unchanged from plugin:app|bundle_type.
TEST(CheckCommand, BundleTypeIsPassedIn) {
    FakeHost host;
    AppIdentity id = identity();
    id.bundle_type = "nsis";
    const PluginRegistry plugins = make_plugin_registry(host, id);
    auto result = check_command_request(
        {"plugin:app|bundle_type", kSplashPage, "splash", "splash", {}},
        app_context::build_command_grant_table(), plugins, custom_scheme_asset_origin("halvane"));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, json("nsis"));
}

TEST(CheckCommand, GrantedCommandOfAnUnregisteredPluginIsNotFound) {
    FakeHost host;
    // With no plugins registered, a command the table grants still fails, reported as not found
    // under only the part after the bar.
    const PluginRegistry empty;
    auto result = check_command_request(
        {"plugin:window|title", kSplashPage, "splash", "splash", {}},
        app_context::build_command_grant_table(), empty, custom_scheme_asset_origin("halvane"));
    EXPECT_EQ(result.error(), "Command title not found");
}

TEST(CheckCommand, OwnCommandsCheckedWhenTheTableSaysSo) {
    FakeHost host;
    const PluginRegistry plugins = make_plugin_registry(host, identity());
    CommandGrantTable table = app_context::build_command_grant_table();
    // Sends own commands through the ACL; the shipped table grants none, while the fetch-channel
    // command still passes.
    table.own_commands_checked = true;
    const AssetOrigin asset = custom_scheme_asset_origin("halvane");
    auto result = check_command_request({"greet", kSplashPage, "splash", "splash", {}}, table,
                                        plugins, asset);
    EXPECT_EQ(result.error(), "Command greet not allowed by ACL");
    result = check_command_request(
        {std::string(kFetchChannelCommand), kSplashPage, "splash", "splash", {}}, table, plugins,
        asset);
    EXPECT_TRUE(result);
}

// Under the localhost-subdomain asset origin the subdomain page is local and gets the app name,
// while the custom-scheme splash page turns remote and is refused.
TEST(CheckCommand, WindowsFormOfTheAssetOrigin) {
    FakeHost host;
    const PluginRegistry plugins = make_plugin_registry(host, identity());
    const CommandGrantTable table = app_context::build_command_grant_table();
    const AssetOrigin asset = localhost_subdomain_asset_origin("halvane");
    auto result = check_command_request(
        {"plugin:app|name", "http://halvane.localhost/index.html", "splash", "splash", {}}, table,
        plugins, asset);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, json("Halvane"));
    result = check_command_request({"plugin:app|name", kSplashPage, "splash", "splash", {}}, table,
                                   plugins, asset);
    EXPECT_EQ(result.error(), "Command plugin:app|name not allowed by ACL");
}

}  // namespace
}  // namespace halvane

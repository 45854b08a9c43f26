// The pure parts of the check: request URL, headers, candidate keys, build identity and the
// update client.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_application.h"
#include "update/bundle_type.h"
#include "update/check_for_update.h"
#include "update/update_client.h"

namespace halvane::update {
namespace {

// Parses a version literal and unwraps it with value(); every caller in this file passes
// well-formed text, so no failure path is handled here.
platform::SemVer version(std::string_view text) {
    return platform::parse_semver(text).value();
}

// The table shows which bytes encode_version_for_url rewrites. '+' becomes %2B. Bytes below 0x20,
// 0x7F and bytes from 0x80 up become %XX with uppercase hex. Space, '~', '%', braces and the URL
// delimiters '/', '?', '#', '&' and '=' pass through unchanged. For example, "1.1.5+7" comes out
// as "1.1.5%2B7".
TEST(VersionEncoding, PercentEncodesOnlyTheListedBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The NUL case is built with the (pointer, length) constructor because a plain literal would
    // end at the NUL; the expected "a%00b" shows the byte survives and is encoded.
    const std::vector<Case> cases = {
        {"1.1.5", "1.1.5"},
        {"1.1.5+7", "1.1.5%2B7"},
        {"1.1.5-rc.1+a.b", "1.1.5-rc.1%2Ba.b"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x1f\x20\x7e\x7f", "%1F ~%7F"},
        {"\x80\xff", "%80%FF"},
        {"%{}/?#&=", "%{}/?#&="},
    };
    for (const auto& c : cases) {
        // Streaming c.in into the failure message identifies which row failed, since the loop has
        // no SCOPED_TRACE.
        EXPECT_EQ(encode_version_for_url(c.in), c.out) << c.in;
    }
}

// One row for build_request_url: an endpoint template with {{...}} placeholders, the current
// version text, the target, arch and bundle values to substitute, and the exact URL expected back.
struct UrlCase {
    std::string name;
    std::string endpoint;
    std::string current;
    std::string target;
    std::string arch;
    std::string bundle;
    std::string expected;
};

// Placeholders are filled in a fixed order, target before arch. In "later placeholders fill
// earlier values", the target value "{{arch}}" is written into ?t= and is then replaced by x86_64.
// In the reverse case, the arch value "{{target}}" arrives after the target pass and stays
// literal. The result is re-serialised by the URL parser, which lowercases the scheme and host and
// drops the default port 443. Path placeholders are still filled even though the parser
// percent-encodes braces there.
TEST(RequestUrl, FillsThePlaceholders) {
    const std::vector<UrlCase> cases = {
        {"the configured query form",
         "https://updates.example.test/portal/update.php?target={{target}}&arch={{arch}}&current="
         "{{current_version}}",
         "1.1.5", "windows", "x86_64", "nsis",
         "https://updates.example.test/portal/update.php?target=windows&arch=x86_64&current=1.1.5"},
        {"build metadata in the query",
         "https://updates.example.test/portal/update.php?target={{target}}&current="
         "{{current_version}}",
         "1.1.5+7", "windows", "x86_64", "nsis",
         "https://updates.example.test/portal/update.php?target=windows&current=1.1.5%2B7"},
        {"placeholders in the path (braces encoded by the parser)",
         "https://updates.example.test/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}",
         "1.1.5+7", "windows", "x86_64", "nsis",
         "https://updates.example.test/windows/x86_64/1.1.5%2B7/nsis"},
        {"unrecognised bundle", "https://u.example.test/u?b={{bundle_type}}", "1.1.5", "linux",
         "x86_64", "unknown", "https://u.example.test/u?b=unknown"},
        {"every occurrence", "https://u.example.test/{{target}}?a={{target}}&b={{target}}", "1.1.5",
         "windows", "x86_64", "nsis", "https://u.example.test/windows?a=windows&b=windows"},
        {"host and default port normalised",
         "HTTPS://Updates.EXAMPLE.test:443/p?current={{current_version}}", "1.1.5", "windows",
         "x86_64", "nsis", "https://updates.example.test/p?current=1.1.5"},
        {"later placeholders fill earlier values", "https://u.example.test/?t={{target}}", "1.1.5",
         "{{arch}}", "x86_64", "nsis", "https://u.example.test/?t=x86_64"},
        {"earlier placeholders do not fill later values", "https://u.example.test/?a={{arch}}",
         "1.1.5", "windows", "{{target}}", "nsis", "https://u.example.test/?a={{target}}"},
        {"no placeholders", "https://u.example.test/latest.json", "1.1.5", "windows", "x86_64",
         "nsis", "https://u.example.test/latest.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current version goes through version() and then through the same encoding as
        // encode_version_for_url, which is why 1.1.5+7 appears as 1.1.5%2B7.
        auto url = build_request_url(c.endpoint, version(c.current), c.target, c.arch, c.bundle);
        ASSERT_TRUE(url.has_value()) << url.error().message;
        EXPECT_EQ(*url, c.expected);
    }
}

// A relative endpoint is rejected with the message "invalid URL". For the bad host, the template
// itself is valid, but substituting "a b" into the host makes the second parse fail; only the
// failure is checked here, not its text.
TEST(RequestUrl, RefusesWhatTheUrlParserRefuses) {
    auto relative =
        build_request_url("/portal/update.php", version("1.1.5"), "windows", "x86_64", "nsis");
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().message, "invalid URL");

    // A filled-in value that breaks the host fails the second parse.
    auto bad_host = build_request_url("https://{{target}}.example.test/", version("1.1.5"), "a b",
                                      "x86_64", "nsis");
    ASSERT_FALSE(bad_host.has_value());
}

// An Accept: application/json header is appended at the end only when no header is named Accept.
// The name comparison ignores case but covers the whole name, so "ACCEPT" and "aCcEpT" count as
// Accept and "Accept-Language" does not. Existing headers keep their order and values.
TEST(RequestHeaders, AddsAcceptOnlyWhenMissing) {
    EXPECT_EQ(check_request_headers({}), (HeaderList{{"Accept", "application/json"}}));
    EXPECT_EQ(check_request_headers({{"X-Client", "1"}}),
              (HeaderList{{"X-Client", "1"}, {"Accept", "application/json"}}));
    EXPECT_EQ(check_request_headers({{"ACCEPT", "text/plain"}}),
              (HeaderList{{"ACCEPT", "text/plain"}}));
    EXPECT_EQ(check_request_headers({{"X-Client", "1"}, {"aCcEpT", "*/*"}}),
              (HeaderList{{"X-Client", "1"}, {"aCcEpT", "*/*"}}));
    // A name that only starts like Accept is another header.
    EXPECT_EQ(check_request_headers({{"Accept-Language", "de"}}),
              (HeaderList{{"Accept-Language", "de"}, {"Accept", "application/json"}}));
}

// With a bundle type the keys are "target-arch-bundle" followed by the "target-arch" fallback;
// without one, only the fallback is produced. format_candidate_list renders the keys quoted,
// comma-and-space separated, inside brackets.
TEST(PlatformKeys, CandidatesInOrder) {
    EXPECT_EQ(platform_candidate_keys("windows", "x86_64", BundleType::nsis),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(platform_candidate_keys("linux", "x86_64", BundleType::appimage),
              (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
    EXPECT_EQ(platform_candidate_keys("linux", "x86_64", std::nullopt),
              (std::vector<std::string>{"linux-x86_64"}));
    EXPECT_EQ(format_candidate_list({"windows-x86_64-nsis", "windows-x86_64"}),
              "[\"windows-x86_64-nsis\", \"windows-x86_64\"]");
    EXPECT_EQ(format_candidate_list({"linux-x86_64"}), "[\"linux-x86_64\"]");
}

// Only the full prefix followed by exactly DEB, RPM, APP, MSI or NSS maps to a bundle type. The
// match is case-sensitive and covers the whole length, so a lowercase suffix, a shorter or longer
// suffix, a changed prefix, UNK and the empty string all give nullopt. bundle_name_for_url spells
// nullopt as "unknown", the same value the "unrecognised bundle" URL case substitutes.
TEST(BundleMarker, RecognisesOnlyExactMarkers) {
    struct Case {
        std::string marker;
        std::optional<BundleType> type;
    };
    const std::vector<Case> cases = {
        {"HALVANE_BUNDLE_TYPE_VAR_DEB", BundleType::deb},
        {"HALVANE_BUNDLE_TYPE_VAR_RPM", BundleType::rpm},
        {"HALVANE_BUNDLE_TYPE_VAR_APP", BundleType::appimage},
        {"HALVANE_BUNDLE_TYPE_VAR_MSI", BundleType::msi},
        {"HALVANE_BUNDLE_TYPE_VAR_NSS", BundleType::nsis},
        {"HALVANE_BUNDLE_TYPE_VAR_UNK", std::nullopt},
        {"HALVANE_BUNDLE_TYPE_VAR_nss", std::nullopt},
        {"HALVANE_BUNDLE_TYPE_VAR_NS", std::nullopt},
        {"HALVANE_BUNDLE_TYPE_VAR_NSSX", std::nullopt},
        {"XALVANE_BUNDLE_TYPE_VAR_NSS", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle_type_from_marker(c.marker), c.type) << c.marker;
    }
    EXPECT_EQ(bundle_name_for_url(BundleType::nsis), "nsis");
    EXPECT_EQ(bundle_name_for_url(BundleType::appimage), "appimage");
    EXPECT_EQ(bundle_name_for_url(std::nullopt), "unknown");
}

TEST(BundleMarker, ThisBuildsMarker) {
    // The build's own marker is read as a C string; its length must equal kBundleMarkerSize and it
    // must begin with kBundleMarkerPrefix.
    const char* marker = const_cast<const char*>(halvane_bundle_type_marker);
    EXPECT_EQ(std::strlen(marker), kBundleMarkerSize);
    EXPECT_TRUE(std::string_view(marker).starts_with(kBundleMarkerPrefix));
#if defined(_WIN32)
    // On Windows this test binary is expected to carry the NSIS marker; on other systems it is a
    // plain build with no recognised bundle.
    EXPECT_EQ(current_bundle_type(), BundleType::nsis);
    EXPECT_EQ(build_target(), "windows");
#else
    EXPECT_EQ(current_bundle_type(), std::nullopt);  // a plain build, not packaged
    EXPECT_EQ(build_target(), "linux");
#endif
#if defined(__x86_64__)
    // The arch is asserted only for x86_64 builds; other architectures are not checked.
    EXPECT_EQ(build_arch(), "x86_64");
#endif
}

// The baseline setup: one endpoint, installer settings, a product name, version 1.1.5 and one
// extra header. It is returned by value, so each caller gets its own copy to modify.
UpdaterSetup sample_setup() {
    UpdaterSetup setup;
    setup.config.endpoints = {"https://u.example.test/?v={{current_version}}"};
    setup.config.installer.pubkey = "cHVia2V5";
    setup.config.installer.install_mode = InstallMode::quiet;
    setup.config.installer.installer_args = {"/D=x"};
    setup.product_name = "Halvane";
    setup.current_version = version("1.1.5");
    setup.headers = {{"X-Channel", "stable"}};
    return setup;
}

// Passing the build identity explicitly keeps the client's target, arch and bundle fields
// independent of the platform the test runs on.
const BuildIdentity kWindows{"windows", "x86_64", BundleType::nsis};

TEST(UpdateClientBuild, CopiesEverything) {
    int hook_runs = 0;
    // The executable path is passed as a success value. The arguments and hook are given
    // separately and are expected back unchanged.
    auto client = build_update_client(
        sample_setup(), {"C:\\Halvane\\halvane.exe", "--open"}, [&] { ++hook_runs; },
        std::filesystem::path("/opt/halvane/halvane"), kWindows);
    ASSERT_TRUE(client.has_value()) << client.error().message;
    EXPECT_EQ(client->endpoints, sample_setup().config.endpoints);
    EXPECT_EQ(client->current_version.to_string(), "1.1.5");
    EXPECT_EQ(client->build.target, "windows");
    EXPECT_EQ(client->build.arch, "x86_64");
    EXPECT_EQ(client->build.bundle, BundleType::nsis);
    EXPECT_EQ(client->headers, (HeaderList{{"X-Channel", "stable"}}));
    EXPECT_EQ(client->installer.pubkey, "cHVia2V5");
    EXPECT_EQ(client->installer.install_mode, InstallMode::quiet);
    EXPECT_EQ(client->installer.installer_args, std::vector<std::string>{"/D=x"});
    EXPECT_EQ(client->product_name, "Halvane");
    EXPECT_EQ(client->arguments, (std::vector<std::string>{"C:\\Halvane\\halvane.exe", "--open"}));
    EXPECT_EQ(client->executable_path, "/opt/halvane/halvane");
    // extract_path is the folder that contains the executable, "/opt/halvane/halvane" giving
    // "/opt/halvane".
    EXPECT_EQ(client->extract_path, "/opt/halvane");
    ASSERT_TRUE(client->before_exit_hook);
    // hook_runs reaches exactly 1 after this single call, which shows that building the client did
    // not run the hook.
    client->before_exit_hook();
    EXPECT_EQ(hook_runs, 1);
}

// The checks run in a fixed order. An empty endpoint list is reported first, even when the
// executable lookup also failed. Next, a lookup error is passed through with its message
// unchanged. Last, a path with no usable parent folder is rejected: "/", a bare file name and an
// empty path all fail the same way.
TEST(UpdateClientBuild, FailuresInOrder) {
    UpdaterSetup no_endpoints = sample_setup();
    no_endpoints.config.endpoints.clear();
    const platform::Result<std::filesystem::path> lookup_failed =
        platform::fail("No such file or directory (os error 2)");

    struct Case {
        std::string name;
        UpdaterSetup setup;
        platform::Result<std::filesystem::path> exe;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no endpoints wins over a failed lookup", no_endpoints, lookup_failed,
         "Updater does not have any endpoints set."},
        {"no endpoints", no_endpoints, std::filesystem::path("/opt/h/h"),
         "Updater does not have any endpoints set."},
        {"failed lookup", sample_setup(), lookup_failed, "No such file or directory (os error 2)"},
        {"root has no folder", sample_setup(), std::filesystem::path("/"),
         "Failed to determine updater package extract path."},
        {"bare name has no folder", sample_setup(), std::filesystem::path("halvane"),
         "Failed to determine updater package extract path."},
        {"empty path", sample_setup(), std::filesystem::path(),
         "Failed to determine updater package extract path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty arguments and an empty hook are enough here, because every case fails before
        // either would be used.
        auto client = build_update_client(c.setup, {}, {}, c.exe, kWindows);
        ASSERT_FALSE(client.has_value());
        EXPECT_EQ(client.error().message, c.error);
    }
}

TEST(UpdateClientBuild, FromTheApplication) {
    auto app = std::make_shared<fakes::FakeApplication>();
    app->set_arguments({"/opt/halvane/halvane", "--flag"});

    // With no UpdaterSetup managed in the application's state, the client builder reports the same
    // message as an empty endpoint list.
    auto none = build_update_client(app);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "Updater does not have any endpoints set.");

    // Once a setup is managed, the arguments and executable path come from the application, and
    // the build identity comes from build_target and current_bundle_type.
    app->state().manage(std::make_shared<UpdaterSetup>(sample_setup()));
    auto client = build_update_client(app);
    ASSERT_TRUE(client.has_value()) << client.error().message;
    EXPECT_EQ(client->arguments, (std::vector<std::string>{"/opt/halvane/halvane", "--flag"}));
    EXPECT_EQ(client->extract_path, "/opt/halvane");
    EXPECT_EQ(client->build.target, build_target());
    EXPECT_EQ(client->build.bundle, current_bundle_type());
    // The hook is the application's clean-up before exit, and runs only when called.
    EXPECT_EQ(app->cleanups(), 0);
    client->before_exit_hook();
    EXPECT_EQ(app->cleanups(), 1);

    // A failed executable-path lookup on the application surfaces with its own message.
    app->set_executable_path(platform::fail("readlink failed: Permission denied"));
    auto failed = build_update_client(app);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "readlink failed: Permission denied");
}

// make_updater_setup copies the endpoints and installer fields. It maps basicUi to basic_ui and
// dangerous_accept_invalid_certs to accept_invalid_certs. accept_invalid_hostnames stays false, no
// timeout is set and no headers are added. The product name and version come from the package
// identity.
TEST(UpdaterSetupFromSettings, MapsTheTypedSettings) {
    app_context::UpdaterSettings settings;
    settings.endpoints = {"https://u.example.test/?c={{current_version}}"};
    settings.pubkey = "a2V5";
    settings.install_mode = app_context::InstallMode::basicUi;
    settings.installer_args = {"/x"};
    settings.dangerous_accept_invalid_certs = true;
    app_context::PackageIdentity package{"Halvane", version("1.1.5"), "", "d", "p"};

    UpdaterSetup setup = make_updater_setup(settings, package);
    EXPECT_EQ(setup.config.endpoints, settings.endpoints);
    EXPECT_EQ(setup.config.installer.pubkey, "a2V5");
    EXPECT_EQ(setup.config.installer.install_mode, InstallMode::basic_ui);
    EXPECT_EQ(setup.config.installer.installer_args, std::vector<std::string>{"/x"});
    EXPECT_TRUE(setup.config.request_options.accept_invalid_certs);
    EXPECT_FALSE(setup.config.request_options.accept_invalid_hostnames);
    EXPECT_FALSE(setup.config.request_options.timeout.has_value());
    EXPECT_EQ(setup.product_name, "Halvane");
    EXPECT_EQ(setup.current_version.to_string(), "1.1.5");
    EXPECT_TRUE(setup.headers.empty());
}

// The facility is named "updater". Its init validates the settings and stores an UpdaterSetup in
// the application's state only on success. An http endpoint is refused with the secure-protocol
// message, and nothing is stored for that application.
TEST(UpdaterFacility, StoresTheSetupOrRefusesTheSettings) {
    app_context::PackageIdentity package{"Halvane", version("1.1.5"), "", "d", "p"};
    app_context::UpdaterSettings good;
    good.endpoints = {"https://u.example.test/?c={{current_version}}"};
    good.pubkey = "a2V5";

    auto app = std::make_shared<fakes::FakeApplication>();
    platform::Facility facility = make_updater_facility(good, package);
    EXPECT_EQ(facility.name, "updater");
    ASSERT_TRUE(facility.init);
    ASSERT_TRUE(facility.init(app).has_value());
    auto stored = platform::try_managed_state<UpdaterSetup>(app);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->config.endpoints, good.endpoints);

    app_context::UpdaterSettings insecure = good;
    insecure.endpoints = {"http://u.example.test/"};
    auto other = std::make_shared<fakes::FakeApplication>();
    auto refused = make_updater_facility(insecure, package).init(other);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "The configured updater endpoint must use a secure protocol like `https`.");
    EXPECT_EQ(platform::try_managed_state<UpdaterSetup>(other), nullptr);
}

}  // namespace
}  // namespace halvane::update

/*
 * Tests the update check end to end against a scripted HTTP transport. The transport replays one
 * outcome per request and records what was sent. windows_client builds an UpdateClient the way the
 * program does on Windows, and check runs check_for_update to completion. The tests cover what an
 * offer carries over from the client and how the running version is percent-encoded into endpoint
 * templates. They also cover which offered versions count as newer, how the platforms key is
 * chosen from target, arch and bundle, and how the endpoint loop stops, moves on or remembers
 * errors. Each CheckResult is an error, no update (an empty inner optional), or an offer.
 */
#include "update/check_for_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace halvane::update {
namespace {

using test::http_failure;
using test::json_body;
using test::ScriptedTransport;
using test::send_failure;
using test::status_only;

// Endpoint templates with placeholders. kRequestA and kRequestB are what they expand to for a
// Windows x86_64 client running 1.1.5.
constexpr const char* kEndpointA =
    "https://updates.example.test/portal/update.php?target={{target}}&arch={{arch}}&current="
    "{{current_version}}";
constexpr const char* kEndpointB = "https://mirror.example.test/{{target}}/{{current_version}}";
constexpr const char* kRequestA =
    "https://updates.example.test/portal/update.php?target=windows&arch=x86_64&current=1.1.5";
constexpr const char* kRequestB = "https://mirror.example.test/windows/1.1.5";

// A client as this program builds it on Windows, with `endpoints`.
UpdateClient windows_client(std::vector<std::string> endpoints, std::string_view current = "1.1.5",
                            std::optional<BundleType> bundle = BundleType::nsis) {
    UpdaterSetup setup;
    setup.config.endpoints = std::move(endpoints);
    setup.config.installer.pubkey = "cHVia2V5";
    setup.product_name = "Halvane";
    setup.current_version = platform::parse_semver(current).value();
    // Passes the installer arguments, an empty exit hook, the executable path and the build
    // identity. The first test expects the offer's extract_path to be that executable's parent
    // folder.
    auto client = build_update_client(
        setup, {"C:\\Program Files\\Halvane\\halvane.exe"}, [] {},
        std::filesystem::path("/opt/halvane/halvane.exe"),
        BuildIdentity{"windows", "x86_64", bundle});
    // ASSERT_* cannot be used in a function returning a value, so a failed build is reported
    // through EXPECT.
    EXPECT_TRUE(client.has_value());
    return std::move(client.value());
}

// Builds a document with a top-level url and signature and no platforms map. The tests show that
// such a document is used whatever the platform is.
std::string flat_doc(std::string_view version) {
    return std::string(R"({"version": ")") + std::string(version) +
           R"(", "url": "https://dl.example.test/flat.exe", "signature": "ZmxhdA=="})";
}

std::string platforms_doc(std::string_view version, std::string_view platforms) {
    return std::string(R"({"version": ")") + std::string(version) + R"(", "platforms": {)" +
           std::string(platforms) + "}}";
}

// Builds one platforms entry whose url ends in `file` and whose signature is `file` followed by
// -sig, so a result shows which entry was chosen.
std::string entry(std::string_view key, std::string_view file) {
    return "\"" + std::string(key) + R"(": {"url": "https://dl.example.test/)" + std::string(file) +
           R"(", "signature": ")" + std::string(file) + "-sig\"}";
}

// Takes the client by value and moves it in, so every check needs a freshly built client.
CheckResult check(UpdateClient client, ScriptedTransport& transport) {
    return test::run_to_end(check_for_update(std::move(client), transport.transport()));
}

TEST(CheckForUpdate, OffersANewerReleaseWithEverythingTheInstallationNeeds) {
    ScriptedTransport transport({json_body(test::read_test_data("release_platforms.json"))});
    UpdateClient client = windows_client({kEndpointA});
    int hook_runs = 0;
    // The hook and headers set on the client after it is built are expected to reach both the
    // offer and the request.
    client.before_exit_hook = [&] { ++hook_runs; };
    client.headers = {{"X-Channel", "stable"}};

    CheckResult result = check(std::move(client), transport);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_TRUE(result->has_value());
    // The outer value means the check did not fail; the inner one means an update is offered.
    const AvailableUpdate& offer = **result;
    EXPECT_EQ(offer.version, "2.0.0");  // "v2.0.0" in the document
    EXPECT_EQ(offer.current_version, "1.1.5");
    EXPECT_EQ(offer.target, "windows");
    EXPECT_EQ(offer.download_url,
              "https://downloads.example.test/halvane/2.0.0/Halvane_2.0.0_x64-setup.nsis.zip");
    EXPECT_EQ(offer.signature, "dW50cnVzdGVkIGNvbW1lbnQ6IG5zaXMgZW50cnkK");
    EXPECT_EQ(offer.notes, "Faster start-up and a new settings page.");
    ASSERT_TRUE(offer.pub_date.has_value());
    EXPECT_EQ(offer.pub_date->to_string(), "2025-04-01T09:30:00Z");
    // The offer keeps the whole parsed document as raw_json.
    EXPECT_EQ(offer.raw_json,
              nlohmann::json::parse(test::read_test_data("release_platforms.json")));
    EXPECT_EQ(offer.product_name, "Halvane");
    EXPECT_EQ(offer.headers, (HeaderList{{"X-Channel", "stable"}}));
    EXPECT_EQ(offer.settings.pubkey, "cHVia2V5");
    // Passive install mode is expected although the setup sets only the public key.
    EXPECT_EQ(offer.settings.install_mode, InstallMode::passive);
    EXPECT_EQ(offer.arguments, std::vector<std::string>{"C:\\Program Files\\Halvane\\halvane.exe"});
    EXPECT_EQ(offer.extract_path, "/opt/halvane");
    ASSERT_TRUE(offer.before_exit_hook);
    // The offer's hook is the client's own, so calling it bumps the counter captured above.
    offer.before_exit_hook();
    EXPECT_EQ(hook_runs, 1);

    auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, kRequestA);
    EXPECT_EQ(requests[0].user_agent, "halvane-updater/1.1.5");
    // The client's headers go first, and an Accept header for JSON is appended because the client
    // set none. No timeout is sent unless one is configured.
    EXPECT_EQ(requests[0].headers,
              (HeaderList{{"X-Channel", "stable"}, {"Accept", "application/json"}}));
    EXPECT_FALSE(requests[0].timeout.has_value());
}

TEST(CheckForUpdate, KeepsAnAcceptHeaderOfItsOwnAndPassesTheTimeLimit) {
    ScriptedTransport transport({status_only(204)});
    UpdateClient client = windows_client({kEndpointA});
    client.headers = {{"accept", "application/vnd.halvane+json"}};
    client.request_options.timeout = std::chrono::milliseconds(1500);
    ASSERT_TRUE(check(std::move(client), transport).has_value());
    auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A client header named accept, in any letter case, stops the default Accept header from being
    // added. The configured timeout passes through unchanged.
    EXPECT_EQ(requests[0].headers, (HeaderList{{"accept", "application/vnd.halvane+json"}}));
    EXPECT_EQ(requests[0].timeout, std::chrono::milliseconds(1500));
}

TEST(CheckForUpdate, SendsTheRunningVersionEncoded) {
    ScriptedTransport transport({status_only(204), status_only(204)});
    ASSERT_TRUE(check(windows_client({kEndpointA}, "1.1.5+7"), transport).has_value());
    ScriptedTransport path_transport({status_only(204)});
    ASSERT_TRUE(check(windows_client({kEndpointB}, "1.1.5+7"), path_transport).has_value());
    // The plus sign of the build metadata is encoded as %2B, both in a query value and in a path
    // segment.
    EXPECT_EQ(transport.requests().at(0).url,
              "https://updates.example.test/portal/update.php?target=windows&arch=x86_64&current="
              "1.1.5%2B7");
    EXPECT_EQ(path_transport.requests().at(0).url, "https://mirror.example.test/windows/1.1.5%2B7");
}

// What the check gives for one version offered by the service against the running 1.1.5.
TEST(CheckForUpdate, NewerTest) {
    struct Case {
        std::string offered;
        std::optional<std::string> offer;  // none: no update
    };
    // Equal versions and a pre-release of the running version are not offered. Build metadata
    // alone makes 1.1.5+1 newer than 1.1.5, and any number of leading v letters is stripped before
    // the comparison.
    const std::vector<Case> cases = {
        {"1.1.5", std::nullopt},
        {"v1.1.5", std::nullopt},
        {"1.1.4", std::nullopt},
        {"0.9.0", std::nullopt},
        {"1.1.5-rc.1", std::nullopt},
        {"1.1.5+1", "1.1.5+1"},
        {"1.1.6-beta.1", "1.1.6-beta.1"},
        {"1.2.0-beta.1+build.5", "1.2.0-beta.1+build.5"},
        {"vv2.0.0", "2.0.0"},
        {"1.10.0", "1.10.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        ScriptedTransport transport({json_body(flat_doc(c.offered))});
        CheckResult result = check(windows_client({kEndpointA}), transport);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        // The inner optional must be empty exactly for the rows whose offer is nullopt.
        ASSERT_EQ(result->has_value(), c.offer.has_value());
        if (c.offer) {
            EXPECT_EQ((*result)->version, *c.offer);
            EXPECT_EQ((*result)->download_url, "https://dl.example.test/flat.exe");
            EXPECT_EQ((*result)->signature, "ZmxhdA==");
        }
    }
}

TEST(CheckForUpdate, RunningPreReleaseAndBuildVersions) {
    ScriptedTransport transport({json_body(flat_doc("1.1.5"))});
    // A running pre-release is older than its release, so 1.1.5 is offered to 1.1.5-rc.2.
    CheckResult result = check(windows_client({kEndpointA}, "1.1.5-rc.2"), transport);
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ((*result)->current_version, "1.1.5-rc.2");

    ScriptedTransport older({json_body(flat_doc("1.1.5+1"))});
    // Build metadata is compared rather than ignored: an offered +1 is not newer than a running +2
    // of the same version.
    CheckResult none = check(windows_client({kEndpointA}, "1.1.5+2"), older);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST(CheckForUpdate, InstallerSelection) {
    struct Case {
        std::string name;
        std::string doc;
        std::optional<BundleType> bundle;
        std::string expected;  // the selected file, or the error text
        bool fails;
    };
    // Both the plain key and the nsis key for Windows x86_64 are present, to see which one wins.
    const std::string both =
        entry("windows-x86_64", "generic.exe") + ", " + entry("windows-x86_64-nsis", "nsis.exe");
    // Lists the keys tried, in order: target-arch-bundle first, then target-arch.
    const std::string fallback_error_nsis =
        "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
        "found in the response `platforms` object";
    // With a platforms map, the bundle key is tried before the plain key, and an unrecognised
    // bundle drops the bundle key from the list. Keys match case-sensitively, and a missing entry
    // is an error even when the offered version is not newer. The top-level url is used only when
    // there is no platforms map.
    const std::vector<Case> cases = {
        {"bundle-specific key first", platforms_doc("2.0.0", both), BundleType::nsis, "nsis.exe",
         false},
        {"plain key as fallback",
         platforms_doc("2.0.0", entry("windows-x86_64", "generic.exe") + ", " +
                                    entry("windows-x86_64-msi", "msi.exe")),
         BundleType::nsis, "generic.exe", false},
        {"unrecognised bundle skips the bundle key", platforms_doc("2.0.0", both), std::nullopt,
         "generic.exe", false},
        {"keys match case-sensitively",
         platforms_doc("2.0.0", entry("Windows-x86_64", "a.exe") + ", " +
                                    entry("windows-X86_64-nsis", "b.exe")),
         BundleType::nsis, fallback_error_nsis, true},
        {"no entry fails even for an older version",
         platforms_doc("0.9.0", entry("linux-x86_64", "a.AppImage")), BundleType::nsis,
         fallback_error_nsis, true},
        {"no entry fails for the same version", platforms_doc("1.1.5", ""), BundleType::nsis,
         fallback_error_nsis, true},
        {"unrecognised bundle lists one key",
         platforms_doc("2.0.0", entry("windows-x86_64-nsis", "nsis.exe")), std::nullopt,
         "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response "
         "`platforms` object",
         true},
        {"top-level url without platforms, whatever the platform",
         R"({"version": "2.0.0", "url": "https://dl.example.test/top.exe", "signature": "top.exe-sig"})",
         BundleType::nsis, "top.exe", false},
        {"top-level url ignored beside platforms",
         R"({"version": "2.0.0", "url": "https://dl.example.test/top.exe", "signature": "t",)"
         R"( "platforms": {)" +
             entry("windows-x86_64", "generic.exe") + "}}",
         BundleType::nsis, "generic.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport transport({json_body(c.doc)});
        // Each row builds its client with its own bundle type; nullopt stands for an unrecognised
        // bundle.
        CheckResult result = check(windows_client({kEndpointA}, "1.1.5", c.bundle), transport);
        // For failing rows, `expected` holds the error text rather than a file name.
        if (c.fails) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.expected);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message;
        ASSERT_TRUE(result->has_value());
        // The chosen entry is recognised by its url suffix and its derived signature.
        EXPECT_EQ((*result)->download_url, "https://dl.example.test/" + c.expected);
        EXPECT_EQ((*result)->signature, c.expected + "-sig");
    }
}

// The endpoint loop: each row scripts the answers of the endpoints in order and says what
// the check gives and how many endpoints were asked.
TEST(CheckForUpdate, EndpointLoop) {
    using platform::HttpErrorKind;
    const std::string good = flat_doc("2.0.0");
    // Lacks url and signature, so reading it fails with bad_doc_error.
    const std::string bad_doc = R"({"version": "2.0.0"})";
    const std::string bad_doc_error = "the `url` field was not set on the updater response";
    // The text a send failure at the first endpoint produces; it names the expanded request URL.
    const std::string send_a = "error sending request for url (" + std::string(kRequestA) + ")";
    // Returned when every endpoint was tried, none gave a usable answer, and no other error was
    // remembered.
    const std::string fetch_error = "Could not fetch a valid release JSON from the remote";

    struct Case {
        std::string name;
        std::vector<test::HttpOutcome> script;
        std::string result;  // "offer", "none", or the error text
        size_t calls;
        // How many of the two endpoints the client gets. Rows set 1 to test a lone endpoint.
        size_t endpoints = 2;
    };
    // A 204 means no update at once, whatever its body, and any other 2xx is read as a document.
    // Other statuses move on to the next endpoint without being remembered. A send or redirect
    // failure, or a document error, is remembered, and a later one of these replaces it. Body read
    // failures, builder failures and undecodable JSON end the check at once. The first valid
    // document ends the loop whether or not it is newer.
    const std::vector<Case> cases = {
        {"send failure, then a valid document",
         {send_failure(kRequestA), json_body(good)},
         "offer",
         2},
        {"send failure, then 204", {send_failure(kRequestA), status_only(204)}, "none", 2},
        {"204 ends at once", {status_only(204), json_body(good)}, "none", 1},
        {"204 with a body is still no update",
         {status_only(204, "not json"), json_body(good)},
         "none",
         1},
        {"404 from the only endpoint", {status_only(404)}, fetch_error, 1, 1},
        {"500 from the only endpoint", {status_only(500)}, fetch_error, 1, 1},
        {"404 and 500", {status_only(404), status_only(500)}, fetch_error, 2},
        {"1xx and 3xx are skipped too", {status_only(199), status_only(304)}, fetch_error, 2},
        {"404, then a valid document", {status_only(404), json_body(good)}, "offer", 2},
        {"other 2xx read like 200", {status_only(203, good)}, "offer", 1},
        {"206 read like 200", {status_only(206, good)}, "offer", 1},
        {"non-JSON 200 ends at once",
         {json_body("<html>oops</html>"), json_body(good)},
         "error decoding response body",
         1},
        {"empty 200 ends at once",
         {json_body(""), json_body(good)},
         "error decoding response body",
         1},
        {"body read failure ends at once",
         {http_failure(HttpErrorKind::body, "error decoding response body for url (x)"),
          json_body(good)},
         "error decoding response body for url (x)",
         1},
        {"client build failure ends at once",
         {http_failure(HttpErrorKind::builder, "builder error"), json_body(good)},
         "builder error",
         1},
        {"redirect failure is remembered",
         {http_failure(HttpErrorKind::redirect, "error following redirect for url (y)"),
          status_only(404)},
         "error following redirect for url (y)",
         2},
        {"send failure at the only endpoint", {send_failure(kRequestA)}, send_a, 1, 1},
        {"send failure survives a later 404",
         {send_failure(kRequestA), status_only(404)},
         send_a,
         2},
        {"document error remembered", {json_body(bad_doc), status_only(500)}, bad_doc_error, 2},
        {"document error replaces a send failure",
         {send_failure(kRequestA), json_body(bad_doc)},
         bad_doc_error,
         2},
        {"send failure replaces a document error",
         {json_body(bad_doc), send_failure(kRequestB)},
         "error sending request for url (" + std::string(kRequestB) + ")",
         2},
        {"document error, then a valid document",
         {json_body(bad_doc), json_body(good)},
         "offer",
         2},
        {"valid document, later endpoints not asked",
         {json_body(good), json_body(good)},
         "offer",
         1},
        {"valid but not newer, later endpoints not asked",
         {json_body(flat_doc("1.0.0")), json_body(good)},
         "none",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport transport(c.script);
        std::vector<std::string> endpoints = {kEndpointA, kEndpointB};
        // Keeps only the first c.endpoints entries.
        endpoints.resize(c.endpoints);
        CheckResult result = check(windows_client(endpoints), transport);
        // calls() counts the requests actually made, which shows where the loop stopped.
        EXPECT_EQ(transport.calls(), c.calls);
        if (c.result == "offer") {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            ASSERT_TRUE(result->has_value());
            EXPECT_EQ((*result)->version, "2.0.0");
        } else if (c.result == "none") {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_FALSE(result->has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.result);
        }
    }
}

TEST(CheckForUpdate, AsksTheEndpointsInListOrder) {
    // Both endpoints answer 500, so the loop asks each in turn; only the order of the recorded
    // URLs matters here.
    ScriptedTransport transport({status_only(500), status_only(500)});
    (void)check(windows_client({kEndpointA, kEndpointB}), transport);
    auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, kRequestA);
    EXPECT_EQ(requests[1].url, kRequestB);
}

TEST(CheckForUpdate, ABadEndpointEndsTheCheckBeforeAnyRequest) {
    ScriptedTransport transport({json_body(flat_doc("2.0.0"))});
    // An endpoint that is not an absolute URL fails the whole check with invalid URL, before any
    // request and despite a later endpoint that would answer.
    CheckResult result = check(windows_client({"not a url", kEndpointA}), transport);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "invalid URL");
    EXPECT_EQ(transport.calls(), 0u);

    // The same at the second endpoint, after a first one that gave nothing.
    ScriptedTransport second({status_only(404), json_body(flat_doc("2.0.0"))});
    // The first endpoint is asked and answers 404; the relative second endpoint then ends the
    // check without a second request.
    CheckResult later = check(windows_client({kEndpointA, "relative/path"}), second);
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().message, "invalid URL");
    EXPECT_EQ(second.calls(), 1u);
}

TEST(CheckForUpdate, DocumentErrorsReachTheCaller) {
    // Errors from reading the release document reach the caller with their text unchanged. The
    // rows cover a duplicate version through the name alias, a version parse error, a pub_date
    // error, a missing signature, null platforms without a url, and a document that is not an
    // object.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"version": "1.2.0", "name": "1.2.0", "url": "https://a.test/", "signature": "s"})",
         "duplicate field `version`"},
        {R"({"version": "V1.2.0", "url": "https://a.test/", "signature": "s"})",
         "unexpected character 'V' while parsing major version number"},
        {R"({"version": "1.2.0", "pub_date": "soon", "url": "https://a.test/", "signature": "s"})",
         "invalid value for `pub_date`: expected 4-digit year"},
        {R"({"version": "1.2.0", "url": "https://a.test/"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.2.0", "platforms": null})",
         "the `url` field was not set on the updater response"},
        {"[]", "invalid type: sequence, expected a release document object"},
    };
    for (const auto& [doc, error] : cases) {
        SCOPED_TRACE(doc);
        ScriptedTransport transport({json_body(doc)});
        CheckResult result = check(windows_client({kEndpointA}), transport);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, error);
    }
}

TEST(CheckForUpdate, ARepeatedKeyCountsWithItsLastValue) {
    ScriptedTransport transport({json_body(
        R"({"version": "9.0.0", "version": "1.0.0", "url": "https://a.test/", "signature": "s"})")});
    CheckResult result = check(windows_client({kEndpointA}), transport);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_FALSE(result->has_value());
}

}  // namespace
}  // namespace halvane::update

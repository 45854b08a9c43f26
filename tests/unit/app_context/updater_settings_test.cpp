/*
 * Tests the two updater-settings functions. read_updater_settings turns a JSON section, or the
 * AppSettings holding one, into UpdaterSettings, and validate_updater_settings checks that every
 * endpoint is an absolute URL with a secure scheme unless insecure transport is allowed. A refused
 * endpoint yields either the fixed secure-protocol text or the URL parser's own message, so the
 * expected parser messages are obtained by calling platform::parse_url directly. The reading tests
 * cover defaults, every recognised key, values of the wrong type and a missing section.
 */
#include "app_context/updater_settings.h"

#include <gtest/gtest.h>

#include "app_context/build_settings.h"
#include "platform/url/url.h"

namespace halvane::app_context {
namespace {

// This message is compared word for word against the validation error.
constexpr std::string_view kSecureText =
    "The configured updater endpoint must use a secure protocol like `https`.";

// This section matches the product's own updater section. Tests change a copy of it one key at a
// time.
nlohmann::json product_section() {
    return {{"endpoints", {std::string(build_settings::kUpdateEndpoint)}},
            {"pubkey", std::string(build_settings::kUpdatePubkey)},
            {"windows", {{"installMode", "passive"}}}};
}

// Yields the parser's own message for an input it must refuse, so the expected texts follow the
// parser. If the input unexpectedly parses, a failure is recorded and the empty string is
// returned.
std::string parser_text(std::string_view input) {
    auto parsed = platform::parse_url(input);
    EXPECT_FALSE(parsed.has_value()) << input;
    return parsed ? std::string() : parsed.error().message;
}

TEST(ValidateUpdaterSettings, EndpointsMustBeAbsoluteHttpsUrls) {
    struct Case {
        std::string endpoint;
        bool insecure_allowed;
        std::optional<std::string> error;  // none: accepted
    };
    const std::string secure(kSecureText);
    // The scheme is matched without regard to case, so "HTTPS" passes and "HTTP" is refused. Of
    // the schemes tried, only https passes without the insecure flag. A relative endpoint is
    // expected to fail with the message for its path alone, so the parser's message must not
    // depend on the query.
    const Case cases[] = {
        {std::string(build_settings::kUpdateEndpoint), false, std::nullopt},
        {"https://updates.example.com/portal/update.php?target={{target}}", false, std::nullopt},
        {"HTTPS://UPDATES.EXAMPLE.COM/x", false, std::nullopt},
        {"https://127.0.0.1:8443/update", false, std::nullopt},
        {"http://updates.example.com/portal/update.php", false, secure},
        {"HTTP://updates.example.com/", false, secure},
        {"ftp://updates.example.com/update", false, secure},
        {"file:///srv/update.json", false, secure},
        {"wss://updates.example.com/", false, secure},
        {"/portal/update.php?target={{target}}", false, parser_text("/portal/update.php")},
        {"updates.example.com/portal", false, parser_text("updates.example.com/portal")},
        {"not a url at all", false, parser_text("not a url at all")},
        {"", false, parser_text("")},
        {"https://", false, parser_text("https://")},
        {"https://exa mple.com/", false, parser_text("https://exa mple.com/")},
        // With insecure transport allowed, any absolute URL passes; unparsable ones still fail.
        {"http://updates.example.com/portal/update.php", true, std::nullopt},
        {"ftp://updates.example.com/update", true, std::nullopt},
        {"/relative", true, parser_text("/relative")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint + (c.insecure_allowed ? " (insecure allowed)" : ""));
        UpdaterSettings settings;
        settings.endpoints = {c.endpoint};
        settings.dangerous_insecure_transport_protocol = c.insecure_allowed;
        auto result = validate_updater_settings(settings);
        // The message expression is evaluated only when the check fails, which is the only time
        // error() holds a value.
        if (!c.error) {
            EXPECT_TRUE(result.has_value()) << result.error().message;
        } else {
            ASSERT_FALSE(result.has_value());
            // This guards against parser_text having returned empty for an input that parsed,
            // which would otherwise let an empty message match.
            EXPECT_FALSE(c.error->empty());
            EXPECT_EQ(result.error().message, *c.error);
        }
    }
}

TEST(ValidateUpdaterSettings, EveryEndpointIsChecked) {
    UpdaterSettings settings;
    // The second endpoint fails although the first passes, so validation checks every endpoint. An
    // empty list passes.
    settings.endpoints = {"https://a.example.com/u", "http://b.example.com/u"};
    auto result = validate_updater_settings(settings);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kSecureText);

    settings.endpoints = {};
    EXPECT_TRUE(validate_updater_settings(settings).has_value());
}

// When installMode is missing, or the whole "windows" object is missing, the mode falls back to
// passive and the installer arguments are left empty.
TEST(ReadUpdaterSettings, InstallModeDefaultsToPassive) {
    auto section = product_section();
    section["windows"].erase("installMode");
    auto without_key = read_updater_settings(section);
    ASSERT_TRUE(without_key.has_value()) << without_key.error().message;
    EXPECT_EQ(without_key->install_mode, InstallMode::passive);

    section.erase("windows");
    auto without_windows = read_updater_settings(section);
    ASSERT_TRUE(without_windows.has_value()) << without_windows.error().message;
    EXPECT_EQ(without_windows->install_mode, InstallMode::passive);
    EXPECT_TRUE(without_windows->installer_args.empty());
}

TEST(ReadUpdaterSettings, EveryKeyRead) {
    // The unknown key "somethingNew" is ignored rather than refused.
    nlohmann::json section = {
        {"endpoints", {"https://a.example.com/1", "https://b.example.com/2"}},
        {"pubkey", "cHVia2V5"},
        {"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=C:\\x", "/S"}}}},
        {"dangerousInsecureTransportProtocol", true},
        {"dangerousAcceptInvalidCerts", true},
        {"dangerousAcceptInvalidHostnames", true},
        {"somethingNew", 1},
    };
    auto s = read_updater_settings(section);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    EXPECT_EQ(s->endpoints,
              (std::vector<std::string>{"https://a.example.com/1", "https://b.example.com/2"}));
    EXPECT_EQ(s->pubkey, "cHVia2V5");
    EXPECT_EQ(s->install_mode, InstallMode::quiet);
    EXPECT_EQ(s->installer_args, (std::vector<std::string>{"/D=C:\\x", "/S"}));
    EXPECT_TRUE(s->dangerous_insecure_transport_protocol);
    EXPECT_TRUE(s->dangerous_accept_invalid_certs);
    EXPECT_TRUE(s->dangerous_accept_invalid_hostnames);

    section["windows"]["installMode"] = "basicUi";
    // The result is dereferenced without a check. "basicUi" is the third accepted mode name, and
    // the names are case-sensitive, as the refused "Passive" case below shows.
    EXPECT_EQ(read_updater_settings(section)->install_mode, InstallMode::basicUi);
}

TEST(ReadUpdaterSettings, RefusesValuesOfTheWrongKind) {
    struct Case {
        const char* name;
        nlohmann::json section;
    };
    auto with = [](const char* key, nlohmann::json value) {
        auto s = product_section();
        s[key] = std::move(value);
        return s;
    };
    auto with_windows = [](const char* key, nlohmann::json value) {
        auto s = product_section();
        s["windows"][key] = std::move(value);
        return s;
    };
    auto without_pubkey = product_section();
    without_pubkey.erase("pubkey");
    // Each case changes one thing in an otherwise valid section, so each refusal comes from that
    // one change.
    const Case cases[] = {
        {"not an object", nlohmann::json::array({1, 2})},
        {"endpoints not an array", with("endpoints", "https://a.example.com/")},
        {"an endpoint not a string", with("endpoints", {1})},
        {"pubkey missing", without_pubkey},
        {"pubkey not a string", with("pubkey", 5)},
        {"windows not an object", with("windows", "passive")},
        {"unknown install mode", with_windows("installMode", "Passive")},
        {"install mode not a string", with_windows("installMode", 2)},
        {"installer args not an array", with_windows("installerArgs", "/S")},
        {"flag not a boolean", with("dangerousAcceptInvalidCerts", "true")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read_updater_settings(c.section);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().message.starts_with("invalid updater settings: "))
            << result.error().message;
    }
}

TEST(ReadUpdaterSettings, NeedsTheSection) {
    // A default-constructed AppSettings holds no plugin sections, so reading must fail with the
    // exact "no section" message.
    AppSettings settings;
    auto result = read_updater_settings(settings);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "invalid updater settings: there is no section \"updater\"");
}

}  // namespace
}  // namespace halvane::app_context

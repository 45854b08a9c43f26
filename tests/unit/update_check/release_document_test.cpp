/*
 * Tests read_release_document, which turns a parsed JSON value into a ReleaseDocument, and
 * describe_json_value, which renders a JSON value for type-error messages. read_text runs the
 * platform JSON parser first, so each case exercises only the reading of the release document. The
 * tables fix which documents are accepted and the exact error text for each refused one. They also
 * fix which check reports first when several faults appear together. URLs are stored in their
 * normalised, serialised form.
 */
#include "update/release_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json.h"
#include "test_support.h"

namespace halvane::update {
namespace {

std::expected<ReleaseDocument, UpdateError> read_text(std::string_view text) {
    auto value = platform::parse_json_document(text);
    EXPECT_TRUE(value.has_value()) << text;
    if (!value) {
        // A text that is not JSON is reported through the expectation and also returned as an
        // UpdateError, so the caller sees a failure rather than a document.
        return update_failure("test document is not JSON");
    }
    return read_release_document(*value);
}

constexpr const char* kUrl = "https://dl.example.test/Halvane-setup.exe";

TEST(ReleaseDocument, ReadsThePlatformsFixture) {
    auto doc = read_text(test::read_test_data("release_platforms.json"));
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(doc->version.to_string(), "2.0.0");
    EXPECT_EQ(doc->notes, "Faster start-up and a new settings page.");
    ASSERT_TRUE(doc->pub_date.has_value());
    EXPECT_EQ(doc->pub_date->to_string(), "2025-04-01T09:30:00Z");
    ASSERT_TRUE(doc->platforms.has_value());
    // The fixture has four platform entries. With platforms present, the top-level url and
    // signature are absent.
    EXPECT_EQ(doc->platforms->size(), 4u);
    const auto& nsis = doc->platforms->at("windows-x86_64-nsis");
    EXPECT_EQ(nsis.url,
              "https://downloads.example.test/halvane/2.0.0/Halvane_2.0.0_x64-setup.nsis.zip");
    EXPECT_EQ(nsis.signature, "dW50cnVzdGVkIGNvbW1lbnQ6IG5zaXMgZW50cnkK");
    EXPECT_FALSE(doc->url.has_value());
    EXPECT_FALSE(doc->signature.has_value());
}

TEST(ReleaseDocument, ReadsTheFlatFixtureThroughTheNameAlias) {
    auto doc = read_text(test::read_test_data("release_flat.json"));
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(doc->version.to_string(), "1.2.0-beta.1+build.5");
    EXPECT_FALSE(doc->notes.has_value());  // null counts as absent
    ASSERT_TRUE(doc->pub_date.has_value());
    // An offset_minutes of 60 is a +01:00 offset, and 250000000 nanoseconds is a quarter of a
    // second.
    EXPECT_EQ(doc->pub_date->offset_minutes, 60);
    EXPECT_EQ(doc->pub_date->nanosecond, 250000000u);
    EXPECT_FALSE(doc->platforms.has_value());
    EXPECT_EQ(doc->url, "https://downloads.example.test/halvane/1.2.0-beta.1/Halvane-setup.exe");
    EXPECT_EQ(doc->signature, "dW50cnVzdGVkIGNvbW1lbnQ6IGZsYXQK");
}

// One accepted row: the version text expected after reading and whether a platforms map was read.
struct Accepted {
    std::string name;
    std::string json;
    std::string version;
    bool has_platforms;
};

TEST(ReleaseDocument, AcceptedDocuments) {
    const std::string flat = std::string(R"("url": ")") + kUrl + R"(", "signature": "c2ln")";
    // A null value counts as absent for every field, so a null name beside version is no
    // duplicate, and null platforms falls back to the top-level url. Key matching is exact, so
    // Version and URL are unknown keys and are ignored. An empty platforms map is enough without a
    // top-level url or signature.
    const std::vector<Accepted> cases = {
        {"one leading v", R"({"version": "v1.2.0", )" + flat + "}", "1.2.0", false},
        {"every leading v", R"({"version": "vv1.2.0", )" + flat + "}", "1.2.0", false},
        {"name alias", R"({"name": "1.2.0", )" + flat + "}", "1.2.0", false},
        {"null name beside version", R"({"name": null, "version": "1.2.0", )" + flat + "}", "1.2.0",
         false},
        {"repeated key: last wins", R"({"version": "9.9.9", "version": "1.3.0", )" + flat + "}",
         "1.3.0", false},
        {"null platforms means none", R"({"version": "1.2.0", "platforms": null, )" + flat + "}",
         "1.2.0", false},
        {"null optional fields",
         R"({"version": "1.2.0", "notes": null, "pub_date": null, )" + flat + "}", "1.2.0", false},
        {"unknown keys of any type",
         std::string(R"({"version": "1.2.0", "extra": [1, {"a": null}], )") +
             R"("Version": 5, "URL": false, )" + flat + "}",
         "1.2.0", false},
        {"platforms without top-level url or signature", R"({"version": "1.2.0", "platforms": {}})",
         "1.2.0", true},
        {"top-level url and signature beside platforms",
         R"({"version": "1.2.0", "platforms": {}, )" + flat + "}", "1.2.0", true},
        {"pre-release and build kept",
         R"({"version": "v1.2.0-rc.1+exp.sha.5114f85", )" + flat + "}",
         "1.2.0-rc.1+exp.sha.5114f85", false},
        {"entry with extra keys and null ones",
         R"({"version": "1.2.0", "platforms": {"k": {"url": "https://a.test/x", "signature": "s",)"
         R"( "size": 5, "sha": null}}})",
         "1.2.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = read_text(c.json);
        ASSERT_TRUE(doc.has_value()) << doc.error().message;
        EXPECT_EQ(doc->version.to_string(), c.version);
        EXPECT_EQ(doc->platforms.has_value(), c.has_platforms);
    }
}

TEST(ReleaseDocument, UrlsAreKeptSerialised) {
    auto doc = read_text(
        R"({"version": "1.2.0", "url": "HTTPS://DL.Example.TEST:443/a b/Setup.exe", "signature": "s",)"
        R"( "platforms": {"windows-x86_64": {"url": "https://dl.example.test:8443/./x/../y.exe",)"
        R"( "signature": "t"}}})");
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    // URLs are parsed and re-serialised. The scheme and host are lowercased, the default port 443
    // is dropped, a space becomes %20 and dot segments are resolved, while a non-default port such
    // as 8443 is kept.
    EXPECT_EQ(doc->url, "https://dl.example.test/a%20b/Setup.exe");
    EXPECT_EQ(doc->platforms->at("windows-x86_64").url, "https://dl.example.test:8443/y.exe");
}

// One refused row: the document and the exact error text it must produce.
struct Refused {
    std::string name;
    std::string json;
    std::string error;
};

TEST(ReleaseDocument, RefusedDocumentsAndTheirTexts) {
    const std::string flat = std::string(R"("url": ")") + kUrl + R"(", "signature": "c2ln")";
    const std::string entry = R"({"url": "https://a.test/x", "signature": "s"})";
    // Because name is an alias, a version and a name together are a duplicate version. Leading
    // lowercase v letters are stripped, but an uppercase V or a space is not, and a version of
    // only v letters is empty. A pub_date needs a four-digit year, Z or a numeric offset, and a
    // real calendar day.
    const std::vector<Refused> cases = {
        {"not an object", "[1, 2]", "invalid type: sequence, expected a release document object"},
        {"string document", R"("1.2.0")",
         "invalid type: string \"1.2.0\", expected a release document object"},
        {"version and name", R"({"version": "1.2.0", "name": "1.2.0", )" + flat + "}",
         "duplicate field `version`"},
        {"no version", "{" + flat + "}", "missing field `version`"},
        {"null version", R"({"version": null, )" + flat + "}", "missing field `version`"},
        {"uppercase V", R"({"version": "V1.2.0", )" + flat + "}",
         "unexpected character 'V' while parsing major version number"},
        {"leading zero", R"({"version": "01.2.0", )" + flat + "}",
         "invalid leading zero in major version number"},
        {"space not trimmed", R"({"version": " 1.2.0", )" + flat + "}",
         "unexpected character ' ' while parsing major version number"},
        {"trailing space", R"({"version": "1.2.0 ", )" + flat + "}",
         "unexpected character ' ' after patch version number"},
        {"only v", R"({"version": "vvv", )" + flat + "}",
         "empty string, expected a semantic version"},
        {"two parts", R"({"version": "1.2", )" + flat + "}",
         "unexpected end of input after minor version number"},
        {"integer version", R"({"version": 1, )" + flat + "}",
         "invalid type: integer `1`, expected a string"},
        {"float name", R"({"name": 1.5, )" + flat + "}",
         "invalid type: floating point `1.5`, expected a string"},
        {"boolean notes", R"({"version": "1.2.0", "notes": true, )" + flat + "}",
         "invalid type: boolean `true`, expected a string"},
        {"object pub_date", R"({"version": "1.2.0", "pub_date": {}, )" + flat + "}",
         "invalid type: map, expected a string"},
        {"bad pub_date", R"({"version": "1.2.0", "pub_date": "yesterday", )" + flat + "}",
         "invalid value for `pub_date`: expected 4-digit year"},
        {"pub_date without offset",
         R"({"version": "1.2.0", "pub_date": "2025-04-01T09:30:00", )" + flat + "}",
         "invalid value for `pub_date`: expected 'Z' or a numeric offset"},
        {"pub_date of an impossible day",
         R"({"version": "1.2.0", "pub_date": "2025-02-29T09:30:00Z", )" + flat + "}",
         "invalid value for `pub_date`: day out of range for month"},
        {"no url", R"({"version": "1.2.0", "signature": "c2ln"})",
         "the `url` field was not set on the updater response"},
        {"null url", R"({"version": "1.2.0", "url": null, "signature": "c2ln"})",
         "the `url` field was not set on the updater response"},
        {"no signature", R"({"version": "1.2.0", "url": "https://a.test/x"})",
         "the `signature` field was not set on the updater response"},
        {"null platforms and no url", R"({"version": "1.2.0", "platforms": null})",
         "the `url` field was not set on the updater response"},
        {"relative url", R"({"version": "1.2.0", "url": "/x.exe", "signature": "s"})",
         "invalid URL"},
        {"numeric signature", R"({"version": "1.2.0", "url": "https://a.test/x", "signature": 7})",
         "invalid type: integer `7`, expected a string"},
        {"top-level url still type-checked beside platforms",
         R"({"version": "1.2.0", "url": 5, "platforms": {}})",
         "invalid type: integer `5`, expected a string"},
        {"platforms as a list", R"({"version": "1.2.0", "platforms": []})",
         "invalid type: sequence, expected a map of platform entries"},
        {"entry not an object", R"({"version": "1.2.0", "platforms": {"k": "x"}})",
         "invalid type: string \"x\", expected a platform entry object"},
        {"null entry", R"({"version": "1.2.0", "platforms": {"k": null}})",
         "invalid type: null, expected a platform entry object"},
        {"entry without url", R"({"version": "1.2.0", "platforms": {"k": {"signature": "s"}}})",
         "missing field `url`"},
        {"entry without signature",
         R"({"version": "1.2.0", "platforms": {"k": {"url": "https://a.test/x"}}})",
         "missing field `signature`"},
        {"entry with a relative url",
         R"({"version": "1.2.0", "platforms": {"k": {"url": "x.exe", "signature": "s"}}})",
         "invalid URL"},
        {"entry with a numeric signature",
         R"({"version": "1.2.0", "platforms": {"k": {"url": "https://a.test/x", "signature": 1}}})",
         "invalid type: integer `1`, expected a string"},
        // Order of the checks: types and the version first, then pub_date, then url, signature.
        {"type error before bad version", R"({"version": "V1", "notes": 3, )" + flat + "}",
         "invalid type: integer `3`, expected a string"},
        {"type error before bad pub_date",
         R"({"version": "1.2.0", "pub_date": "x", "url": 1, "signature": "s"})",
         "invalid type: integer `1`, expected a string"},
        {"bad version before bad pub_date", R"({"version": "x", "pub_date": "x", )" + flat + "}",
         "unexpected character 'x' while parsing major version number"},
        {"bad pub_date before missing url", R"({"version": "1.2.0", "pub_date": "x"})",
         "invalid value for `pub_date`: expected 4-digit year"},
        {"missing version before missing url", R"({"pub_date": "x"})", "missing field `version`"},
        {"url before signature", R"({"version": "1.2.0"})",
         "the `url` field was not set on the updater response"},
        {"bad entry beside a good one",
         R"({"version": "1.2.0", "platforms": {"a": )" + entry + R"(, "b": {"url": 1}}})",
         "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = read_text(c.json);
        // On an unexpected success, the streamed message shows the version that was read.
        ASSERT_FALSE(doc.has_value()) << doc->version.to_string();
        EXPECT_EQ(doc.error().message, c.error);
    }
}

TEST(ReleaseDocument, DescribesJsonValues) {
    using nlohmann::json;
    EXPECT_EQ(describe_json_value(json(nullptr)), "null");
    EXPECT_EQ(describe_json_value(json(false)), "boolean `false`");
    EXPECT_EQ(describe_json_value(json(-3)), "integer `-3`");
    // The largest unsigned 64-bit value is printed in full as an integer.
    EXPECT_EQ(describe_json_value(json(18446744073709551615ull)), "integer `18446744073709551615`");
    EXPECT_EQ(describe_json_value(json(0.25)), "floating point `0.25`");
    // Strings are shown in double quotes, with inner quotes escaped.
    EXPECT_EQ(describe_json_value(json("a\"b")), "string \"a\\\"b\"");
    EXPECT_EQ(describe_json_value(json::array()), "sequence");
    // Arrays are named sequence and objects map, without their contents.
    EXPECT_EQ(describe_json_value(json::object()), "map");
    // Not valid UTF-8: must not throw.
    EXPECT_EQ(describe_json_value(json(std::string("\xff"))), "string \"\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace halvane::update

/*
 * Reads the update service's JSON answer into a ReleaseDocument and reports the first problem as
 * an UpdateError. read_release_document walks the top-level members and sends each known key to a
 * reader. read_string handles plain text, read_url normalises addresses through the URL parser,
 * read_version handles semantic versions, and read_platforms builds each target's PlatformEntry
 * with read_platform_entry. Type errors come from invalid_type, which names the offending value
 * with describe_json_value. After the walk, the version is required, pub_date is parsed, and a
 * document without platforms must carry its own url and signature.
 */
#include "update/release_document.h"

#include <string_view>
#include <utility>

#include "platform/url/url.h"

namespace halvane::update {
namespace {

using json = nlohmann::json;

// For 5 where text is needed this gives "invalid type: integer `5`, expected a string".
std::unexpected<UpdateError> invalid_type(const json& value, std::string_view expected) {
    return update_failure("invalid type: " + describe_json_value(value) + ", expected " +
                          std::string(expected));
}

std::expected<std::string, UpdateError> read_string(const json& value) {
    if (!value.is_string()) {
        return invalid_type(value, "a string");
    }
    return value.get<std::string>();
}

// An absolute URL, kept in its serialised form.
std::expected<std::string, UpdateError> read_url(const json& value) {
    auto text = read_string(value);
    if (!text) {
        return std::unexpected(text.error());
    }
    // A relative or malformed URL fails here with the parser's own message.
    auto url = platform::parse_url(*text);
    if (!url) {
        return update_failure(url.error().message);
    }
    // The stored value is the parser's href, not the input text, so the document holds the
    // serialised form.
    return url->href();
}

std::expected<platform::SemVer, UpdateError> read_version(const json& value) {
    auto text = read_string(value);
    if (!text) {
        return std::unexpected(text.error());
    }
    // Every leading lowercase "v" is removed, not only one: "vv1.2.3" reads as 1.2.3, and "V1.2.3"
    // is passed to the parser unchanged.
    std::string_view rest = *text;
    while (rest.starts_with('v')) {
        rest.remove_prefix(1);
    }
    auto version = platform::parse_semver(rest);
    if (!version) {
        return update_failure(version.error().message);
    }
    return std::move(*version);
}

std::expected<PlatformEntry, UpdateError> read_platform_entry(const json& value) {
    if (!value.is_object()) {
        return invalid_type(value, "a platform entry object");
    }
    std::optional<std::string> url;
    std::optional<std::string> signature;
    // Null members are skipped, so "url": null counts as missing; keys other than url and
    // signature are ignored.
    for (const auto& [key, member] : value.items()) {
        if (member.is_null()) {
            continue;
        }
        if (key == "url") {
            auto u = read_url(member);
            if (!u) {
                return std::unexpected(u.error());
            }
            url = std::move(*u);
        } else if (key == "signature") {
            auto s = read_string(member);
            if (!s) {
                return std::unexpected(s.error());
            }
            signature = std::move(*s);
        }
    }
    // url is checked before signature, so an entry lacking both reports the missing url.
    if (!url) {
        return update_failure("missing field `url`");
    }
    if (!signature) {
        return update_failure("missing field `signature`");
    }
    return PlatformEntry{std::move(*url), std::move(*signature)};
}

std::expected<std::map<std::string, PlatformEntry>, UpdateError> read_platforms(const json& value) {
    if (!value.is_object()) {
        return invalid_type(value, "a map of platform entries");
    }
    std::map<std::string, PlatformEntry> out;
    // The first bad entry aborts the whole map and returns that entry's error, which does not name
    // the platform key.
    for (const auto& [key, member] : value.items()) {
        auto entry = read_platform_entry(member);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        out.emplace(key, std::move(*entry));
    }
    return out;
}

}  // namespace

// dump() gives the JSON text, so a boolean shows as boolean `true` and a string keeps its quotes.
std::string describe_json_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case json::value_t::string:
            // The replace handler swaps invalid UTF-8 for the replacement character, where the
            // default handler would throw while building an error message.
            return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        case json::value_t::binary:
        // These two kinds have no name of their own and fall through to "value".
        case json::value_t::discarded:
            break;
    }
    return "value";
}

std::expected<ReleaseDocument, UpdateError> read_release_document(const json& value) {
    if (!value.is_object()) {
        return invalid_type(value, "a release document object");
    }
    ReleaseDocument doc;
    // have_version also catches the alias: a document with both "name" and "version" fails as a
    // duplicate on whichever of the two comes second.
    bool have_version = false;
    std::optional<std::string> pub_date_text;

    // The object's members come in key order; each listed key is type-checked as it comes.
    for (const auto& [key, member] : value.items()) {
        if (member.is_null()) {
            continue;
        }
        // Both keys go through the same version reader, so "name": "v2.0.0" sets version to 2.0.0.
        if (key == "version" || key == "name") {
            if (have_version) {
                return update_failure("duplicate field `version`");
            }
            auto v = read_version(member);
            if (!v) {
                return std::unexpected(v.error());
            }
            doc.version = std::move(*v);
            have_version = true;
        } else if (key == "notes") {
            auto s = read_string(member);
            if (!s) {
                return std::unexpected(s.error());
            }
            doc.notes = std::move(*s);
        } else if (key == "pub_date") {
            auto s = read_string(member);
            if (!s) {
                return std::unexpected(s.error());
            }
            // The date is kept as text and parsed only after the loop, so a bad date is reported
            // after every type error and after a missing version.
            pub_date_text = std::move(*s);
        } else if (key == "platforms") {
            auto p = read_platforms(member);
            if (!p) {
                return std::unexpected(p.error());
            }
            doc.platforms = std::move(*p);
        } else if (key == "url") {
            auto u = read_url(member);
            if (!u) {
                return std::unexpected(u.error());
            }
            // The top-level url and signature are kept even when platforms is also present.
            doc.url = std::move(*u);
        } else if (key == "signature") {
            auto s = read_string(member);
            if (!s) {
                return std::unexpected(s.error());
            }
            doc.signature = std::move(*s);
        }
    }
    // Checked before pub_date, so a document with no version and a bad date reports the version.
    if (!have_version) {
        return update_failure("missing field `version`");
    }
    if (pub_date_text) {
        auto date = platform::parse_rfc3339(*pub_date_text);
        if (!date) {
            return update_failure("invalid value for `pub_date`: " + date.error().message);
        }
        doc.pub_date = *date;
    }
    // An empty platforms object still counts as present, which makes the top-level url and
    // signature optional.
    if (!doc.platforms) {
        if (!doc.url) {
            return update_failure("the `url` field was not set on the updater response");
        }
        if (!doc.signature) {
            return update_failure("the `signature` field was not set on the updater response");
        }
    }
    return doc;
}

}  // namespace halvane::update

#pragma once

// The update service's answer: what a release is and where its installers are.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/datetime/datetime.h"
#include "platform/semver/semver.h"
#include "update/update_error.h"

namespace halvane::update {

struct PlatformEntry {
    std::string url;  // serialised absolute URL
    std::string signature;
};

struct ReleaseDocument {
    platform::SemVer version;  // leading "v"s removed
    std::optional<std::string> notes;
    std::optional<platform::DateTime> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<std::string> url;  // serialised absolute URL
    std::optional<std::string> signature;
};

// Reads a parsed JSON value as a release document. Unknown keys are ignored and a null
// value counts as absent; "name" is an alias of "version". Checks, in order: every listed
// key's type (and the version and URL values) in key order, then "pub_date", then, only
// without "platforms", the presence of "url" and of "signature".
std::expected<ReleaseDocument, UpdateError> read_release_document(const nlohmann::json& value);

// How a JSON value is named in a type error: integer `1`, string "x", map, sequence, ...
std::string describe_json_value(const nlohmann::json& value);

}  // namespace halvane::update

#pragma once

#include <string>
#include <string_view>

#include "platform/semver/semver.h"

namespace halvane::app_context {

struct PackageIdentity {
    std::string app_name;  // an owned copy, separate from the settings' product name
    platform::SemVer app_version;
    // Constant texts referred to in place.
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

}  // namespace halvane::app_context

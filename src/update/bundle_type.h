#pragma once

// What this build of the program is: the operating system and processor it was built for,
// and the kind of installer that delivered it.

#include <cstddef>
#include <optional>
#include <string_view>

namespace halvane::update {

enum class BundleType { deb, rpm, appimage, msi, nsis };

// The bundle marker: 27 bytes in the program's data that a packaging step overwrites in
// place. Kept volatile and marked used so that the compiler neither folds nor drops it.
inline constexpr std::size_t kBundleMarkerSize = 27;
extern "C" const volatile char halvane_bundle_type_marker[kBundleMarkerSize + 1];

// The marker texts a packaging step writes ("HALVANE_BUNDLE_TYPE_VAR_" + a 3-letter code).
inline constexpr std::string_view kBundleMarkerPrefix = "HALVANE_BUNDLE_TYPE_VAR_";

// The kind named by a marker text; none for any other length or content.
std::optional<BundleType> bundle_type_from_marker(std::string_view marker);

// The kind read from this program's own marker.
std::optional<BundleType> current_bundle_type();

// "deb", "rpm", "appimage", "msi", "nsis".
std::string_view bundle_type_name(BundleType type);

// The name used in request URLs: the kind's name, or "unknown" when unrecognised.
std::string_view bundle_name_for_url(std::optional<BundleType> type);

// The operating system of the build: "windows" or "linux".
std::string_view build_target();

// The processor of the build: "x86_64", "aarch64", "i686", "armv7", or "unknown".
std::string_view build_arch();

}  // namespace halvane::update

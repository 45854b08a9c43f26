/*
 * Tells which installer package the running binary came from. A fixed-size marker text is kept in
 * the binary under an unmangled symbol: a known prefix followed by a three-letter code, defaulting
 * by platform. current_bundle_type reads the marker, and bundle_type_from_marker maps the code
 * through kCodes. The name helpers and build_target/build_arch give the text used to describe the
 * build.
 */
#include "update/bundle_type.h"

#include <array>
#include <string>

namespace halvane::update {

#if defined(_WIN32)
#define HALVANE_DEFAULT_BUNDLE_CODE "NSS"
#else
#define HALVANE_DEFAULT_BUNDLE_CODE "UNK"
#endif

// extern "C" keeps the symbol name fixed, and gnu::used keeps the bytes even though nothing
// references them at compile time. volatile forces the runtime read that current_bundle_type
// relies on.
extern "C" [[gnu::used]] const volatile char halvane_bundle_type_marker[kBundleMarkerSize + 1] =
    "HALVANE_BUNDLE_TYPE_VAR_" HALVANE_DEFAULT_BUNDLE_CODE;

#undef HALVANE_DEFAULT_BUNDLE_CODE

namespace {

struct MarkerCode {
    std::string_view code;
    BundleType type;
};

// The default "UNK" code has no entry, so an unchanged non-Windows binary reports no bundle type.
constexpr std::array<MarkerCode, 5> kCodes = {{
    {"DEB", BundleType::deb},
    {"RPM", BundleType::rpm},
    {"APP", BundleType::appimage},
    {"MSI", BundleType::msi},
    {"NSS", BundleType::nsis},
}};

}  // namespace

std::optional<BundleType> bundle_type_from_marker(std::string_view marker) {
    // The size and prefix must both match exactly. For example, the prefix followed by "RPM" gives
    // rpm, while a text shortened by an early NUL fails the size test.
    if (marker.size() != kBundleMarkerSize || !marker.starts_with(kBundleMarkerPrefix)) {
        return std::nullopt;
    }
    std::string_view code = marker.substr(kBundleMarkerPrefix.size());
    for (const auto& entry : kCodes) {
        if (entry.code == code) {
            return entry.type;
        }
    }
    return std::nullopt;
}

std::optional<BundleType> current_bundle_type() {
    // Read byte by byte through the volatile view: the bytes on disk are what counts,
    // not what the compiler saw. A NUL ends the text early (another length).
    std::string text;
    for (std::size_t i = 0; i < kBundleMarkerSize; ++i) {
        char c = halvane_bundle_type_marker[i];
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return bundle_type_from_marker(text);
}

std::string_view bundle_type_name(BundleType type) {
    switch (type) {
        case BundleType::deb:
            return "deb";
        case BundleType::rpm:
            return "rpm";
        case BundleType::appimage:
            return "appimage";
        case BundleType::msi:
            return "msi";
        case BundleType::nsis:
            return "nsis";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

std::string_view bundle_name_for_url(std::optional<BundleType> type) {
    return type ? bundle_type_name(*type) : "unknown";
}

std::string_view build_target() {
#if defined(_WIN32)
    return "windows";
#else
    return "linux";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "i686";
#elif defined(__arm__) || defined(_M_ARM)
    return "armv7";
#else
    return "unknown";
#endif
}

}  // namespace halvane::update

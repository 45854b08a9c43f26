/*
 * Turns the JSON object of the updater section into an UpdaterSettings, starting from the struct's
 * defaults and overwriting only what the object holds. read_updater_settings reads endpoints, the
 * required pubkey, the optional windows object and the three dangerous flags in that order, and
 * returns the first error it meets; the AppSettings overload only looks up the section and
 * delegates. validate_updater_settings is a separate later step: reading accepts any endpoint
 * string, and only validation parses the endpoints as URLs.
 */
#include "app_context/updater_settings.h"

#include <string_view>

#include "platform/url/url.h"

namespace halvane::app_context {

namespace {

using platform::fail;
using platform::Result;
using platform::Status;

// Every error of this file carries the same prefix, e.g. invalid("missing `pubkey`") gives
// "invalid updater settings: missing `pubkey`".
std::unexpected<platform::Error> invalid(std::string_view what) {
    return fail("invalid updater settings: " + std::string(what));
}

// An absent key is not an error and leaves `out` as it was. Items are appended one by one, so a
// non-string item leaves the earlier ones in `out`, but the caller drops the settings on any
// error.
Status read_string_list(const nlohmann::json& object, std::string_view key,
                        std::vector<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end()) {
        return {};
    }
    if (!it->is_array()) {
        return invalid("`" + std::string(key) + "` must be an array of strings");
    }
    for (const auto& item : *it) {
        if (!item.is_string()) {
            return invalid("`" + std::string(key) + "` must be an array of strings");
        }
        out.push_back(item.get<std::string>());
    }
    return {};
}

// An absent key keeps the struct's default, false for the three flags; only a JSON boolean is
// accepted, so 0 or "true" fail.
Status read_flag(const nlohmann::json& object, std::string_view key, bool& out) {
    auto it = object.find(key);
    if (it == object.end()) {
        return {};
    }
    if (!it->is_boolean()) {
        return invalid("`" + std::string(key) + "` must be true or false");
    }
    out = it->get<bool>();
    return {};
}

// Exact, case-sensitive match: "Quiet" or a non-string value such as 1 fail with the same message.
Result<InstallMode> parse_install_mode(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "basicUi") {
            return InstallMode::basicUi;
        }
        if (text == "quiet") {
            return InstallMode::quiet;
        }
        if (text == "passive") {
            return InstallMode::passive;
        }
    }
    return invalid("`installMode` must be one of \"basicUi\", \"quiet\", \"passive\"");
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const nlohmann::json& section) {
    if (!section.is_object()) {
        return invalid("the section must be an object");
    }
    UpdaterSettings settings;
    if (auto ok = read_string_list(section, "endpoints", settings.endpoints); !ok) {
        return std::unexpected(ok.error());
    }

    // Of all the keys read here, only pubkey must be present; {"pubkey":"x"} alone yields no
    // endpoints, passive install mode and all flags false.
    auto pubkey = section.find("pubkey");
    if (pubkey == section.end()) {
        return invalid("missing `pubkey`");
    }
    if (!pubkey->is_string()) {
        return invalid("`pubkey` must be a string");
    }
    settings.pubkey = pubkey->get<std::string>();

    if (auto windows = section.find("windows"); windows != section.end()) {
        if (!windows->is_object()) {
            return invalid("`windows` must be an object");
        }
        if (auto mode = windows->find("installMode"); mode != windows->end()) {
            auto parsed = parse_install_mode(*mode);
            if (!parsed) {
                return std::unexpected(parsed.error());
            }
            settings.install_mode = *parsed;
        }
        if (auto ok = read_string_list(*windows, "installerArgs", settings.installer_args); !ok) {
            return std::unexpected(ok.error());
        }
    }

    // Each pair holds the JSON key and a pointer into `settings`, so writing through *flag fills
    // the matching field; the first malformed flag stops the read.
    for (auto [key, flag] : {
             std::pair{"dangerousInsecureTransportProtocol",
                       &settings.dangerous_insecure_transport_protocol},
             std::pair{"dangerousAcceptInvalidCerts", &settings.dangerous_accept_invalid_certs},
             std::pair{"dangerousAcceptInvalidHostnames",
                       &settings.dangerous_accept_invalid_hostnames},
         }) {
        if (auto ok = read_flag(section, key, *flag); !ok) {
            return std::unexpected(ok.error());
        }
    }
    return settings;
}

Result<UpdaterSettings> read_updater_settings(const AppSettings& settings) {
    auto section = settings.plugins.find(kUpdaterSection);
    if (section == settings.plugins.end()) {
        return invalid("there is no section \"updater\"");
    }
    return read_updater_settings(section->second);
}

Status validate_updater_settings(const UpdaterSettings& settings) {
    for (const auto& endpoint : settings.endpoints) {
        auto url = platform::parse_url(endpoint);
        if (!url) {
            return std::unexpected(url.error());
        }
        if (url->scheme != "https" && !settings.dangerous_insecure_transport_protocol) {
            return fail("The configured updater endpoint must use a secure protocol like `https`.");
        }
    }
    return {};
}

}  // namespace halvane::app_context

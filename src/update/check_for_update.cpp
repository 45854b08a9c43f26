/*
 * Performs one update check. For each endpoint in order, it fills the URL template with the
 * current version, target, architecture and bundle name, sends a GET with a default Accept:
 * application/json, and keeps the first 2xx body that reads as a release document. Send and
 * redirect failures and unreadable documents are remembered, and the next endpoint is tried; an
 * invalid URL, builder or body failures and undecodable JSON end the check at once, and a 204 ends
 * it with no update. From the document found, select_installer picks the platform entry, and only
 * a strictly newer version becomes an AvailableUpdate carrying the client's settings.
 */
#include "update/check_for_update.h"

#include <cctype>
#include <utility>

#include "platform/json/json.h"
#include "platform/url/url.h"

namespace halvane::update {
namespace {

// Compares byte by byte after std::tolower on unsigned char values; the cast keeps bytes above
// 0x7F out of tolower's undefined negative range.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Moving past the inserted text means a replacement that itself contains `from` is not scanned
// again; e.g. "{{arch}}" to "x86_64" in "a{{arch}}b" gives "ax86_64b".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// The offer carries the client's headers, request options, installer settings, arguments, paths
// and exit hook next to the release fields; release, installer and raw are taken by value and
// their contents moved out.
AvailableUpdate make_offer(const UpdateClient& client, ReleaseDocument release,
                           PlatformEntry installer, nlohmann::json raw) {
    AvailableUpdate offer;
    offer.version = release.version.to_string();
    offer.current_version = client.current_version.to_string();
    offer.target = client.build.target;
    offer.download_url = std::move(installer.url);
    offer.signature = std::move(installer.signature);
    offer.notes = std::move(release.notes);
    offer.pub_date = release.pub_date;
    offer.raw_json = std::move(raw);
    offer.product_name = client.product_name;
    offer.headers = client.headers;
    offer.request_options = client.request_options;
    offer.settings = client.installer;
    offer.arguments = client.arguments;
    offer.executable_path = client.executable_path;
    offer.extract_path = client.extract_path;
    offer.before_exit_hook = client.before_exit_hook;
    return offer;
}

}  // namespace

// Copies the extra headers and appends Accept only when no name equals "accept" ignoring case, so
// a caller's Accept is kept as given; e.g. {("ACCEPT","text/plain")} comes back unchanged, an
// empty list gets one Accept: application/json.
HeaderList check_request_headers(const HeaderList& extra) {
    HeaderList headers = extra;
    bool has_accept = false;
    for (const auto& [name, value] : headers) {
        if (equals_ignoring_case(name, "accept")) {
            has_accept = true;
            break;
        }
    }
    if (!has_accept) {
        headers.emplace_back("Accept", "application/json");
    }
    return headers;
}

std::string encode_version_for_url(std::string_view version) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(version.size());
    for (char ch : version) {
        auto byte = static_cast<unsigned char>(ch);
        // Uppercase hex of each nibble; e.g. "1.0.0+build" becomes "1.0.0%2Bbuild", since '+' is
        // 0x2B (high nibble 2, low nibble B).
        if (byte <= 0x1F || byte == 0x7F || byte == '+' || byte >= 0x80) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::expected<std::string, UpdateError> build_request_url(std::string_view endpoint,
                                                          const platform::SemVer& current,
                                                          std::string_view target,
                                                          std::string_view arch,
                                                          std::string_view bundle_name) {
    // The template is replaced in the parser's serialised href, which may hold braces
    // percent-encoded, so each placeholder is replaced in both its %7B%7B...%7D%7D form and its
    // plain form.
    auto parsed = platform::parse_url(endpoint);
    if (!parsed) {
        return update_failure(parsed.error().message);
    }
    const std::string version = encode_version_for_url(current.to_string());
    std::string text = parsed->href();
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", target);
    replace_all(text, "%7B%7Barch%7D%7D", arch);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", bundle_name);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", target);
    replace_all(text, "{{arch}}", arch);
    replace_all(text, "{{bundle_type}}", bundle_name);
    // Parsing again makes substituted values that break the URL fail here, and the result is the
    // parser's serialisation rather than the raw filled text.
    auto filled = platform::parse_url(text);
    if (!filled) {
        return update_failure(filled.error().message);
    }
    return filled->href();
}

// e.g. target "linux", arch "x86_64", bundle deb gives ["linux-x86_64-deb", "linux-x86_64"]; with
// no bundle only "linux-x86_64".
std::vector<std::string> platform_candidate_keys(std::string_view target, std::string_view arch,
                                                 std::optional<BundleType> bundle) {
    std::string base = std::string(target) + "-" + std::string(arch);
    std::vector<std::string> keys;
    if (bundle) {
        keys.push_back(base + "-" + std::string(bundle_type_name(*bundle)));
    }
    keys.push_back(std::move(base));
    return keys;
}

std::string format_candidate_list(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += '"';
        out += keys[i];
        out += '"';
    }
    out += ']';
    return out;
}

std::expected<PlatformEntry, UpdateError> select_installer(const ReleaseDocument& release,
                                                           const BuildIdentity& build) {
    if (!release.platforms) {
        // Presence was checked when the document was read.
        return PlatformEntry{release.url.value_or(""), release.signature.value_or("")};
    }
    // Candidates are tried in order, so a bundle-specific entry wins over the plain target-arch
    // entry; the first match is copied out.
    const auto keys = platform_candidate_keys(build.target, build.arch, build.bundle);
    for (const auto& key : keys) {
        auto it = release.platforms->find(key);
        if (it != release.platforms->end()) {
            return it->second;
        }
    }
    return update_failure("None of the fallback platforms `" + format_candidate_list(keys) +
                          "` were found in the response `platforms` object");
}

// Client and transport are taken by value, so the coroutine frame owns them across every
// suspension.
asio::awaitable<CheckResult> check_for_update(UpdateClient client, HttpTransport transport) {
    // An empty std::function falls back to platform::http_get wrapped in a lambda.
    if (!transport) {
        transport = [](platform::HttpRequest request) {
            return platform::http_get(std::move(request));
        };
    }
    const HeaderList headers = check_request_headers(client.headers);
    const std::string bundle_name(bundle_name_for_url(client.build.bundle));

    // Holds the last recoverable failure; a found document resets it, so it is returned only when
    // no endpoint produced a document.
    std::optional<UpdateError> remembered;
    std::optional<ReleaseDocument> release;
    nlohmann::json raw;

    for (const auto& endpoint : client.endpoints) {
        auto url = build_request_url(endpoint, client.current_version, client.build.target,
                                     client.build.arch, bundle_name);
        if (!url) {
            co_return std::unexpected(url.error());
        }
        platform::HttpRequest request;
        request.url = std::move(*url);
        request.headers = headers;
        request.user_agent = std::string(kUpdaterUserAgent);
        request.timeout = client.request_options.timeout;

        auto response = co_await transport(std::move(request));
        if (!response) {
            // Send and redirect failures move on to the next endpoint; builder and body failures
            // end the check; the return after the switch covers any other kind value.
            switch (response.error().kind) {
                case platform::HttpErrorKind::send:
                case platform::HttpErrorKind::redirect:
                    remembered = UpdateError{response.error().message};
                    continue;
                case platform::HttpErrorKind::builder:
                case platform::HttpErrorKind::body:
                    co_return update_failure(response.error().message);
            }
            co_return update_failure(response.error().message);
        }
        const int status = response->status;
        // 204 No Content ends the whole check with no update, without asking later endpoints.
        if (status == 204) {
            co_return std::optional<AvailableUpdate>{};
        }
        // Any other non-2xx status skips to the next endpoint without touching remembered, so an
        // earlier endpoint's failure can still be the one returned; if no failure was remembered,
        // the check ends with the could-not-fetch failure.
        if (status < 200 || status > 299) {
            continue;
        }
        auto value = platform::parse_json_document(response->body);
        if (!value) {
            // Body that is not JSON ends the check at once, whereas valid JSON that is not a
            // release document is remembered and the next endpoint is tried.
            co_return update_failure("error decoding response body");
        }
        auto doc = read_release_document(*value);
        if (!doc) {
            remembered = doc.error();
            continue;
        }
        remembered.reset();
        release = std::move(*doc);
        raw = std::move(*value);
        break;
    }

    if (remembered) {
        co_return std::unexpected(std::move(*remembered));
    }
    if (!release) {
        co_return update_failure("Could not fetch a valid release JSON from the remote");
    }
    // The installer is chosen before the version decides, so a document without a usable
    // entry fails even when it offers nothing newer.
    auto installer = select_installer(*release, client.build);
    if (!installer) {
        co_return std::unexpected(installer.error());
    }
    // Only a strictly greater version is offered; an equal or older release gives no update.
    if (!(release->version > client.current_version)) {
        co_return std::optional<AvailableUpdate>{};
    }
    co_return make_offer(client, std::move(*release), std::move(*installer), std::move(raw));
}

}  // namespace halvane::update

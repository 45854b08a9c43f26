/*
 * Answers a request on the asset origin by turning the request path into a name, trying a fixed
 * list of table keys derived from it, and choosing a content type from the found bytes and the
 * requested name. serve_asset drives the whole path: asset_request_name cleans the path, asset_key
 * normalizes each candidate, the provider's get looks it up, and asset_content_type combines the
 * byte sniffers with the extension table. The helpers keep no state, so each can be called on its
 * own.
 */
#include "asset_serving.h"

#include <array>
#include <cstring>

#include "platform/utf8.h"

namespace halvane {

namespace {

constexpr std::string_view kIndexName = "index.html";

// Value of one hexadecimal digit in either case, or -1, which percent_decode_lossy uses to reject
// an escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.ends_with(tail);
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The five bytes the sniffing rules count as whitespace; vertical tab is not among them.
bool is_sniff_whitespace(uint8_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool starts_with_bytes(std::span<const uint8_t> content, std::string_view prefix) {
    return content.size() >= prefix.size() &&
           std::memcmp(content.data(), prefix.data(), prefix.size()) == 0;
}

// The HTML patterns of the MIME Sniffing Standard: after leading whitespace, one of these
// (letters in any case), then a space or ">".
bool looks_like_html(std::span<const uint8_t> content) {
    static constexpr std::array<std::string_view, 17> kPatterns = {
        "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
        "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
        "<!--",
    };
    size_t start = 0;
    while (start < content.size() && is_sniff_whitespace(content[start])) {
        ++start;
    }
    for (std::string_view pattern : kPatterns) {
        // Each pattern needs one more byte after it for the closing space or ">", so content
        // ending right after "<HTML" does not count; this check also keeps the read of `after`
        // inside the span.
        if (content.size() - start < pattern.size() + 1) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < pattern.size() && same; ++i) {
            // Content is upper-cased byte by byte before comparing, so "<html" and "<Html" match
            // the upper-case patterns; the non-letters of "<!--" are unchanged.
            same = ascii_upper(static_cast<char>(content[start + i])) == pattern[i];
        }
        uint8_t after = content[start + pattern.size()];
        if (same && (after == ' ' || after == '>')) {
            return true;
        }
    }
    return false;
}

// Used only when every candidate key, the index page included, is missing from the table; the
// headers collected so far are kept.
AssetResponse not_found(std::string_view name, HeaderList headers) {
    AssetResponse response;
    response.status = 500;
    response.content_type = "text/plain";
    response.headers = std::move(headers);
    response.body = "asset not found: " + std::string(name);
    return response;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The escape needs two more characters after "%", both hex digits; "%4" or "%zz" are
        // copied as they are. Example: "a%20b" gives "a b", the loop skipping the two digits.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    // Decoding can produce bytes that are not valid UTF-8, e.g. from "%FF", so the lossy reading
    // comes after decoding.
    return platform::utf8_lossy(bytes);
}

std::string asset_request_name(std::string_view request_path) {
    // The trailing slash is stripped before decoding and the leading one after, so "/docs/?q"
    // gives "docs", "/" gives "index.html", and an encoded "%2F" at the end stays in the name.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string name = percent_decode_lossy(path);
    if (name.starts_with('/')) {
        name.erase(0, 1);
    }
    if (name.empty()) {
        name = kIndexName;
    }
    return name;
}

std::string asset_key(std::string_view name) {
    std::string key;
    size_t start = 0;
    // The `<=` lets the segment after the final separator be taken; with an empty name the loop
    // runs once and the key becomes "/". Example: "a\b/./c//" gives "/a/b/c".
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        std::string_view segment = name.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            key += '/';
            key += segment;
        }
        start = end + 1;
    }
    if (key.empty()) {
        key = "/";
    }
    return key;
}

std::optional<std::string_view> sniff_content_type(std::span<const uint8_t> content) {
    if (starts_with_bytes(content, "\x89PNG")) {
        return "image/png";
    }
    if (starts_with_bytes(content, "GIF87a") || starts_with_bytes(content, "GIF89a")) {
        return "image/gif";
    }
    if (starts_with_bytes(content, "\xFF\xD8\xFF")) {
        return "image/jpeg";
    }
    // WebP needs 14 bytes: "RIFF", four size bytes, then "WEBPVP" at offset 8; the size test keeps
    // that memcmp inside the content.
    if (content.size() >= 14 && starts_with_bytes(content, "RIFF") &&
        std::memcmp(content.data() + 8, "WEBPVP", 6) == 0) {
        return "image/webp";
    }
    if (looks_like_html(content)) {
        return "text/html";
    }
    return std::nullopt;
}

std::string_view content_type_by_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    // The piece after the last dot of the whole name, so a name without a dot is compared whole
    // and "v1.2/app" yields "2/app"; both fall to "text/html".
    std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
    struct Row {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr Row kTable[] = {
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    for (const Row& row : kTable) {
        if (row.ext == ext) {
            return row.type;
        }
    }
    return "text/html";
}

std::string_view asset_content_type(std::string_view requested_name,
                                    std::span<const uint8_t> content) {
    // A requested name ending in ".svg" is typed by the table alone, whatever its bytes, giving
    // "image/svg+xml".
    if (ends_with(requested_name, ".svg")) {
        return content_type_by_extension(requested_name);
    }
    // Otherwise the bytes win over the name: a PNG served for "logo.txt" is "image/png"; only
    // unrecognized content falls back to the extension, and to "text/html" when that is unlisted.
    if (auto sniffed = sniff_content_type(content); sniffed && *sniffed != "text/plain") {
        return *sniffed;
    }
    return content_type_by_extension(requested_name);
}

AssetResponse serve_asset(const app_context::AssetProvider& assets, std::string_view request_path,
                          std::string_view page_origin,
                          std::span<const std::pair<std::string, std::string>> extra_headers) {
    // The caller's headers are copied first in their order, and the CORS header is appended last,
    // echoing the asking page's origin.
    HeaderList headers(extra_headers.begin(), extra_headers.end());
    headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));

    const std::string name = asset_request_name(request_path);
    // Tried in this order; for "about" the keys are "/about", "/about.html", "/about/index.html"
    // and "/index.html", so any unknown path ends at the index page.
    const std::string candidates[] = {
        asset_key(name),
        asset_key(name + ".html"),
        asset_key(name + "/index.html"),
        asset_key(kIndexName),
    };
    for (const std::string& key : candidates) {
        std::optional<std::vector<uint8_t>> bytes = assets.get(key);
        if (!bytes) {
            continue;
        }
        AssetResponse response;
        // The type comes from the requested name, not the key that matched, so "about" served from
        // "/about.html" is typed by sniffing or, failing that, by the unlisted-extension default
        // "text/html".
        response.content_type = std::string(asset_content_type(name, *bytes));
        response.headers = std::move(headers);
        std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // Only bodies under a key ending in ".html" go through the lossy UTF-8 reading; other
        // assets are copied byte for byte.
        response.body = ends_with(key, ".html") ? platform::utf8_lossy(raw) : std::string(raw);
        return response;
    }
    return not_found(name, std::move(headers));
}

}  // namespace halvane

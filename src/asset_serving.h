#pragma once

// How the program's private asset origin answers a page's request from the asset table.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/asset_provider.h"

namespace halvane {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct AssetResponse {
    int status = 200;
    std::string content_type;
    HeaderList headers;  // in order; "Content-Type" is `content_type`, not repeated here
    std::string body;
};

// Answers one request. `request_path` is the address after the origin, possibly with a query
// or fragment ("/logo.png?x=1"); `page_origin` is the origin of the page that asked.
// `extra_headers` come first (the settings configure none), then
// "Access-Control-Allow-Origin". Any path that names no asset is answered with the page
// "/index.html"; 500 "text/plain" when not even that decodes.
AssetResponse serve_asset(const app_context::AssetProvider& assets, std::string_view request_path,
                          std::string_view page_origin,
                          std::span<const std::pair<std::string, std::string>> extra_headers = {});

// The pieces of the rules, each on its own.

// The requested name: the path cut at "?" or "#", one trailing "/" removed, percent-decoded
// (lossy UTF-8), one leading "/" removed, "index.html" when nothing is left.
std::string asset_request_name(std::string_view request_path);

// "%" and two hexadecimal digits become that byte; any other "%" stays. Read as lossy UTF-8.
std::string percent_decode_lossy(std::string_view text);

// A name made into a table key: segments split at "/" or "\", empty and "." segments
// dropped, ".." kept, joined with "/" behind one leading "/".
std::string asset_key(std::string_view name);

// The type the content's first bytes show (PNG, GIF, JPEG, WebP, HTML), or none.
std::optional<std::string_view> sniff_content_type(std::span<const uint8_t> content);

// The type by the last "."-separated piece of `name`; "text/html" for anything unlisted.
std::string_view content_type_by_extension(std::string_view name);

// The type of the asset found for `requested_name`.
std::string_view asset_content_type(std::string_view requested_name,
                                    std::span<const uint8_t> content);

}  // namespace halvane

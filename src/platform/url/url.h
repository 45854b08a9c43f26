#pragma once

// WHATWG URL parsing and serialisation (the basic URL parser of the URL Standard).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace halvane::platform {

enum class HostKind { none, domain, ipv4, ipv6, opaque, empty };

struct Url {
    std::string scheme;  // lower case, without ':'
    std::string username;
    std::string password;
    HostKind host_kind = HostKind::none;
    std::string host;  // serialised host: ASCII domain, dotted IPv4, "[...]" IPv6, opaque as
                       // written; empty when none
    std::optional<uint16_t> port;  // absent when none or the scheme's default
    bool opaque_path = false;
    std::vector<std::string> path;        // segments (list path), or one element for an opaque path
    std::optional<std::string> query;     // without '?'
    std::optional<std::string> fragment;  // without '#'

    bool has_host() const { return host_kind != HostKind::none; }
    bool has_credentials() const { return !username.empty() || !password.empty(); }
    bool is_special() const;
    std::string href() const;  // the URL serializer
    std::string href_without_fragment() const;
    std::string pathname() const;
    std::string origin() const;  // serialised origin, "null" for opaque origins

    // The getters of the URL API (as `new URL(...)` exposes them in a browser).
    std::string protocol() const;        // scheme + ":"
    std::string hostname() const;        // host, "" when none
    std::string host_with_port() const;  // host[:port]
    std::string port_string() const;     // "" when none
    std::string search() const;          // "?query", "" when none or empty
    std::string hash() const;            // "#fragment", "" when none or empty
};

// Parses `input` (any bytes; invalid UTF-8 is read as U+FFFD) against an optional base.
// Error texts are short: "invalid URL".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The special schemes' default ports (http 80, https 443, ws 80, wss 443, ftp 21); none otherwise.
std::optional<uint16_t> default_port(std::string_view scheme);

bool is_special_scheme(std::string_view scheme);

// The host parser on its own: the serialised host of `input` as it would be for a special
// scheme (`special` true) or an opaque host (false). Error on failure.
Result<std::string> parse_host(std::string_view input, bool special);

// The URL Standard's "domain to ASCII" (beStrict false) of a valid UTF-8 domain; forbidden
// domain code points are left to the host parser. A domain that would take unreasonable work
// (hundreds of kilobytes of non-ASCII labels) fails.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace halvane::platform

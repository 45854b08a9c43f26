// The basic URL parser and the URL serializer.

#include "platform/url/url.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/url/internal.h"
#include "platform/utf8.h"

namespace halvane::platform {
namespace {

using namespace url_detail;

// States of the loop in parse_url; each case reads one character, or a whole run of characters,
// and may switch to another state.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Returned by the at lambda for any position outside the input, so every state sees the end of
// input as one more character.
constexpr int kEof = -1;

// The first position at or after `from` holding one of `chars`, or s.size(). A plain loop:
// std::string's find_first_of calls memchr once per byte.
template <size_t N>
size_t find_any(std::string_view s, size_t from, const char (&chars)[N]) {
    for (size_t i = from; i < s.size(); ++i) {
        // N counts the literal's terminating NUL, so k stops before it.
        for (size_t k = 0; k + 1 < N; ++k) {
            if (s[i] == chars[k])
                return i;
        }
    }
    return s.size();
}

// Strips leading and trailing C0 controls and spaces, removes tabs and newlines, and reads
// invalid UTF-8 as U+FFFD.
std::string preprocess(std::string_view raw) {
    // Bytes up to 0x20 are the C0 controls and space; trimming happens before the UTF-8 check.
    size_t begin = 0, end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20)
        --end;
    std::string_view trimmed = raw.substr(begin, end - begin);
    std::string lossy;
    // The lossy copy is made only for invalid input. lossy owns the bytes that trimmed then views,
    // so it must outlive the loop below.
    if (!is_valid_utf8(trimmed)) {
        lossy = utf8_lossy(trimmed);
        trimmed = lossy;
    }
    std::string out;
    out.reserve(trimmed.size());
    // Each pass copies up to the next tab or newline and skips that byte; "a\tb" copies "a", skips
    // the tab, then copies "b". A stop at the end makes at exceed the size and ends the loop.
    for (size_t at = 0; at < trimmed.size();) {
        const size_t stop = find_any(trimmed, at, "\t\n\r");
        out.append(trimmed, at, stop - at);
        at = stop + 1;
    }
    return out;
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// A drive letter followed by the end or by a path, query or fragment delimiter: "c:/x" and "C|"
// qualify, but "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|'))
        return false;
    if (s.size() == 2)
        return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals_2e(std::string_view s, size_t at) {
    // Reads three bytes from at without a bounds check; each caller first checks a length that
    // covers them.
    return s[at] == '%' && s[at + 1] == '2' && (s[at + 2] == 'e' || s[at + 2] == 'E');
}

bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && iequals_2e(s, 0));
}

bool is_double_dot(std::string_view s) {
    // Matches ".." with either dot possibly written as %2e or %2E, e.g. ".%2E", "%2e." or
    // "%2e%2E".
    switch (s.size()) {
        case 2:
            return s == "..";
        case 4:
            return (s[0] == '.' && iequals_2e(s, 1)) || (iequals_2e(s, 0) && s[3] == '.');
        case 6:
            return iequals_2e(s, 0) && iequals_2e(s, 3);
        default:
            return false;
    }
}

// Drops the last path segment. A file URL whose only segment is a normalized drive letter such as
// "c:" keeps it, so ".." cannot climb above the drive.
void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    if (!url.path.empty())
        url.path.pop_back();
}

void set_host(Url& url, Host host) {
    url.host_kind = host.kind;
    url.host = std::move(host.text);
}

void copy_authority(Url& url, const Url& base) {
    url.username = base.username;
    url.password = base.password;
    url.host_kind = base.host_kind;
    url.host = base.host;
    url.port = base.port;
}

}  // namespace

bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<uint16_t> default_port(std::string_view s) {
    if (s == "http" || s == "ws")
        return 80;
    if (s == "https" || s == "wss")
        return 443;
    if (s == "ftp")
        return 21;
    return std::nullopt;
}

// Runs a state machine over the preprocessed input, with p as the index being read. A state
// rereads the current character in another state by decrementing p before the loop's ++p. Because
// at(p) gives kEof past the end, every state also sees one end-of-input step.
Result<Url> parse_url(std::string_view raw, const Url* base) {
    const std::string in = preprocess(raw);
    const auto n = static_cast<ptrdiff_t>(in.size());
    // Negative indices also give kEof, since p can be reset to -1.
    auto at = [&](ptrdiff_t i) -> int {
        return (i >= 0 && i < n) ? static_cast<unsigned char>(in[static_cast<size_t>(i)]) : kEof;
    };
    auto rest = [&](ptrdiff_t i) -> std::string_view {
        return i < n ? std::string_view(in).substr(static_cast<size_t>(i)) : std::string_view();
    };

    Url url;
    State state = State::scheme_start;
    std::string buffer;
    bool special = false;
    // These flags persist across characters of the authority. inside_brackets keeps a ':' inside
    // an IPv6 literal from starting the port.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const auto invalid = [] { return fail("invalid URL"); };

    for (ptrdiff_t p = 0;; ++p) {
        const int c = at(p);
        switch (state) {
            case State::scheme_start:
                if (is_ascii_alpha(c)) {
                    buffer += ascii_lower(static_cast<char>(c));
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    // --p makes no_scheme reread this same character.
                    --p;
                }
                break;

            case State::scheme:
                if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer += ascii_lower(static_cast<char>(c));
                } else if (c == ':') {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    special = is_special_scheme(url.scheme);
                    if (url.scheme == "file") {
                        state = State::file;
                    } else if (special && base && base->scheme == url.scheme) {
                        state = State::special_relative_or_authority;
                    } else if (special) {
                        state = State::special_authority_slashes;
                    } else if (at(p + 1) == '/') {
                        state = State::path_or_authority;
                        ++p;
                    } else {
                        url.opaque_path = true;
                        url.path.assign(1, std::string());
                        state = State::opaque_path;
                    }
                } else {
                    buffer.clear();
                    state = State::no_scheme;
                    // No valid scheme was found, so the input is reread from its start: p becomes
                    // -1, and the loop's ++p makes it 0.
                    p = -1;
                }
                break;

            case State::no_scheme:
                // A scheme-less input cannot be resolved without a base. Against an opaque-path
                // base, only a fragment-only reference can be resolved.
                if (!base || (base->opaque_path && c != '#'))
                    return invalid();
                if (base->opaque_path) {
                    // Only a "#..." reference reaches here; everything but the fragment comes from
                    // the base.
                    url.scheme = base->scheme;
                    special = is_special_scheme(url.scheme);
                    url.opaque_path = true;
                    url.path = base->path;
                    url.query = base->query;
                    url.fragment.emplace();
                    state = State::fragment;
                } else if (base->scheme != "file") {
                    state = State::relative;
                    --p;
                } else {
                    state = State::file;
                    --p;
                }
                break;

            case State::special_relative_or_authority:
                if (c == '/' && at(p + 1) == '/') {
                    state = State::special_authority_ignore_slashes;
                    ++p;
                } else {
                    state = State::relative;
                    --p;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::relative:
                // A path-relative reference keeps the base's authority, path and query. A '?'
                // replaces only the query, and a '#' replaces only the fragment. At end of input
                // the result is the base without its fragment.
                url.scheme = base->scheme;
                special = is_special_scheme(url.scheme);
                if (c == '/' || (special && c == '\\')) {
                    state = State::relative_slash;
                } else {
                    copy_authority(url, *base);
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query.emplace();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment.emplace();
                        state = State::fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // A relative segment replaces the base's last segment: base path ["a","b"]
                        // with input "c" becomes ["a"] before "c" is appended.
                        shorten_path(url);
                        state = State::path;
                        --p;
                    }
                }
                break;

            case State::relative_slash:
                // A second slash, or a backslash for special schemes, means an authority follows.
                // Otherwise the absolute path keeps the base's authority.
                if (special && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    copy_authority(url, *base);
                    state = State::path;
                    --p;
                }
                break;

            case State::special_authority_slashes:
                // Both branches go to ignore_slashes. "//" is skipped; otherwise the character is
                // reread, so "http:example.com" still gets an authority.
                state = State::special_authority_ignore_slashes;
                if (c == '/' && at(p + 1) == '/') {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --p;
                }
                break;

            case State::authority:
                // The authority is buffered until '@' or an end delimiter. At each '@' the buffer
                // so far becomes user information: the first ':' separates username from password,
                // and every other byte is encoded with kUserinfo. "u:p@h" gives username "u" and
                // password "p".
                if (c == '@') {
                    // A second '@' belongs to the user information, encoded.
                    if (at_sign_seen)
                        (password_token_seen ? url.password : url.username) += "%40";
                    at_sign_seen = true;
                    for (char ch : buffer) {
                        if (ch == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username,
                                       static_cast<unsigned char>(ch), kUserinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (special && c == '\\')) {
                    // An '@' followed directly by the end of the authority leaves no host.
                    if (at_sign_seen && buffer.empty())
                        return invalid();
                    // Rewinds so the host state rereads the buffered text. With a 4-byte buffer
                    // and the delimiter at index q, p becomes q-5, and the loop's ++p lands on
                    // q-4, the buffer's first byte.
                    p -= static_cast<ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::host:
                // Only a ':' outside brackets ends the host, so "[::1]:80" keeps the IPv6 colons.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty())
                        return invalid();
                    auto host = url_detail::parse_host(buffer, !special);
                    if (!host)
                        return invalid();
                    set_host(url, std::move(*host));
                    buffer.clear();
                    state = State::port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (special && c == '\\')) {
                    // --p lets path_start see the delimiter.
                    --p;
                    // Only special schemes reject an empty host here; for other schemes the empty
                    // buffer goes to parse_host.
                    if (special && buffer.empty())
                        return invalid();
                    auto host = url_detail::parse_host(buffer, !special);
                    if (!host)
                        return invalid();
                    set_host(url, std::move(*host));
                    buffer.clear();
                    state = State::path_start;
                } else {
                    if (c == '[')
                        inside_brackets = true;
                    if (c == ']')
                        inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;

            case State::port:
                if (is_ascii_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (special && c == '\\')) {
                    if (!buffer.empty()) {
                        uint32_t value = 0;
                        for (char d : buffer) {
                            value = value * 10 + static_cast<uint32_t>(d - '0');
                            if (value > 65535)
                                return invalid();
                        }
                        const auto port = static_cast<uint16_t>(value);
                        if (default_port(url.scheme) == port) {
                            url.port.reset();
                        } else {
                            url.port = port;
                        }
                        buffer.clear();
                    }
                    state = State::path_start;
                    --p;
                } else {
                    // Any other character, such as a letter, makes the port invalid.
                    return invalid();
                }
                break;

            case State::file:
                // Every file URL starts with an empty host. The base's host, path and query are
                // copied only when the base is also a file URL and the input does not begin with a
                // slash.
                url.scheme = "file";
                special = true;
                url.host_kind = HostKind::empty;
                url.host.clear();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base && base->scheme == "file") {
                    url.host_kind = base->host_kind;
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query.emplace();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment.emplace();
                        state = State::fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // A reference that starts with a drive letter replaces the base path
                        // entirely; otherwise it replaces the base's last segment.
                        if (!starts_with_windows_drive_letter(rest(p))) {
                            shorten_path(url);
                        } else {
                            url.path.clear();
                        }
                        state = State::path;
                        --p;
                    }
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base && base->scheme == "file") {
                        url.host_kind = base->host_kind;
                        url.host = base->host;
                        if (!starts_with_windows_drive_letter(rest(p)) && !base->path.empty() &&
                            is_normalized_windows_drive_letter(base->path[0])) {
                            url.path.push_back(base->path[0]);
                        }
                    }
                    state = State::path;
                    --p;
                }
                break;

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // Kept in the buffer: it becomes the first path segment.
                        state = State::path;
                    } else if (buffer.empty()) {
                        url.host_kind = HostKind::empty;
                        url.host.clear();
                        state = State::path_start;
                    } else {
                        auto host = url_detail::parse_host(buffer, false);
                        if (!host)
                            return invalid();
                        if (host->text == "localhost")
                            host = Host{HostKind::empty, {}};
                        set_host(url, std::move(*host));
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::path_start:
                // Special URLs always get a path. A leading slash or backslash is consumed, and
                // any other character is reread as the start of the first segment. A non-special
                // URL at end of input keeps an empty path.
                if (special) {
                    state = State::path;
                    if (c != '/' && c != '\\')
                        --p;
                } else if (c == '?') {
                    url.query.emplace();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::fragment;
                } else if (c != kEof) {
                    state = State::path;
                    if (c != '/')
                        --p;
                }
                break;

            case State::path:
                // A segment ends at a delimiter or at the end of input. ".." drops the last
                // segment and "." is dropped. When neither is followed by a slash, an empty
                // segment keeps the trailing slash: "/a/b/.." yields ["a",""], serialised as
                // "/a/".
                if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special && c == '\\');
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        if (!slash)
                            url.path.emplace_back();
                    } else if (is_single_dot(buffer)) {
                        if (!slash)
                            url.path.emplace_back();
                    } else {
                        // Only a file path's first segment has its drive letter normalized, so
                        // "C|" becomes "C:".
                        if (url.scheme == "file" && url.path.empty() &&
                            is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        url.path.push_back(std::move(buffer));
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query.emplace();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment.emplace();
                        state = State::fragment;
                    }
                } else {
                    // The rest of the segment at once.
                    const size_t stop = special ? find_any(in, static_cast<size_t>(p), "/\\?#")
                                                : find_any(in, static_cast<size_t>(p), "/?#");
                    // '%' is not in kPath, so an input "%2e" reaches is_double_dot unchanged. p is
                    // then set so the loop's ++p lands on the delimiter.
                    append_encoded(buffer, std::string_view(in).substr(p, stop - p), kPath);
                    p = static_cast<ptrdiff_t>(stop) - 1;
                }
                break;

            case State::opaque_path:
                if (c == '?') {
                    url.query.emplace();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::fragment;
                } else if (c != kEof) {
                    // c is neither '?', '#' nor the end of input, so the run holds at least this
                    // byte. Only C0 controls and bytes from 0x7f up are encoded in an opaque path.
                    const size_t stop = find_any(in, static_cast<size_t>(p), "?#");
                    std::string_view run = std::string_view(in).substr(p, stop - p);
                    // A space just before the query or fragment would be lost to trimming
                    // when the URL is re-parsed, so it is encoded.
                    const bool encode_last_space = stop < in.size() && run.back() == ' ';
                    if (encode_last_space)
                        run.remove_suffix(1);
                    append_encoded(url.path[0], run, kC0Control);
                    if (encode_last_space)
                        url.path[0] += "%20";
                    p = static_cast<ptrdiff_t>(stop) - 1;
                }
                break;

            case State::query:
                if (c == '#') {
                    url.fragment.emplace();
                    state = State::fragment;
                } else if (c != kEof) {
                    // find returns npos when there is no '#', and min clamps it to the input size.
                    // Special schemes use the set that also encodes the apostrophe.
                    const size_t stop = std::min(in.find('#', static_cast<size_t>(p)), in.size());
                    append_encoded(*url.query, std::string_view(in).substr(p, stop - p),
                                   special ? kSpecialQuery : kQuery);
                    p = static_cast<ptrdiff_t>(stop) - 1;
                }
                break;

            case State::fragment:
                if (c != kEof) {
                    // Everything left belongs to the fragment, including further '#'. p jumps to
                    // the last byte, so the next step reads the end of input.
                    append_encoded(*url.fragment, std::string_view(in).substr(p), kFragment);
                    p = n - 1;
                }
                break;
        }
        // The loop stops after the end-of-input step. A state that rewinds p at end of input runs
        // the loop once more first.
        if (p >= n)
            break;
    }
    return url;
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

std::string Url::pathname() const {
    // An opaque path is its single element. A list path writes '/' before each segment, so an
    // empty list gives "".
    if (opaque_path)
        return path.empty() ? std::string() : path[0];
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::href_without_fragment() const {
    std::string out = scheme;
    out += ':';
    if (has_host()) {
        out += "//";
        if (has_credentials()) {
            out += username;
            // A password with an empty username still writes the ':', as in ":p@host".
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += host;
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Keeps "//" at the start of the path from reading as an authority.
        out += "/.";
    }
    out += pathname();
    if (query) {
        out += '?';
        out += *query;
    }
    return out;
}

std::string Url::href() const {
    std::string out = href_without_fragment();
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::origin() const {
    // A blob URL takes the origin of the URL in its path, but only when that URL is http or https.
    // Any other scheme, including file, gives "null".
    if (scheme == "blob") {
        const auto inner = parse_url(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https"))
            return inner->origin();
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
        scheme == "ftp") {
        return scheme + "://" + host_with_port();
    }
    return "null";
}

std::string Url::protocol() const {
    return scheme + ":";
}

std::string Url::hostname() const {
    return host;
}

std::string Url::host_with_port() const {
    if (!has_host())
        return {};
    if (!port)
        return host;
    return host + ":" + std::to_string(*port);
}

std::string Url::port_string() const {
    return port ? std::to_string(*port) : std::string();
}

std::string Url::search() const {
    // A present but empty query gives "" just like an absent one, though href still writes a bare
    // '?'.
    return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
    return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

}  // namespace halvane::platform

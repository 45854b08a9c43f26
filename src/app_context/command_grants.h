#pragma once

// The resolved command grants: which native commands the pages of which windows may call.
// Built once from literals and never changed afterwards.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::app_context {

// A shell-style wildcard pattern: `*` any run of characters, `?` one character, `[...]` one
// character of a set (ranges `a-z`, negation `[!...]` or `[^...]`, a leading `]` is literal),
// `\` quotes the next character. A `[` without its closing `]` stands for itself, so every text
// compiles. Matching is case-sensitive and over UTF-8 characters; a bare byte of broken UTF-8 is
// one character that only matches itself, `?`, `*` or a negated set.
class LabelPattern {
  public:
    static LabelPattern compile(std::string_view text);

    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

  private:
    enum class Kind : uint8_t { literal, any_one, any_run, set };
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        Kind kind;
        char32_t ch = 0;  // literal
        bool negated = false;
        std::vector<Range> ranges = {};  // set
    };

    bool token_matches(const Token& token, char32_t ch) const;

    std::string text_;
    std::vector<Token> tokens_;
};

// Where a request comes from: a page of the program's own asset origin, or any other page.
struct RequestOrigin {
    enum class Kind : uint8_t { local, remote };
    Kind kind = Kind::local;
    std::string url;  // remote: the serialised address of the page

    static RequestOrigin local() { return {Kind::local, {}}; }
    static RequestOrigin remote(std::string address) { return {Kind::remote, std::move(address)}; }
    bool is_local() const { return kind == Kind::local; }
    bool operator==(const RequestOrigin&) const = default;
};

// The class of origin a grant admits: local pages, or remote pages whose address matches a
// wildcard pattern (same syntax as labels, over the whole serialised address).
struct GrantOrigin {
    RequestOrigin::Kind kind = RequestOrigin::Kind::local;
    std::optional<LabelPattern> url_pattern;  // remote only

    static GrantOrigin local() { return {}; }
    static GrantOrigin remote(std::string_view pattern) {
        return {RequestOrigin::Kind::remote, LabelPattern::compile(pattern)};
    }
    bool admits(const RequestOrigin& origin) const;
};

struct CommandGrant {
    std::vector<LabelPattern> window_patterns;
    std::vector<LabelPattern> webview_patterns;
    GrantOrigin origin;
    std::optional<uint64_t> scope;  // key of CommandGrantTable::command_scopes
};

// Keys compare as exact byte strings and are kept in byte order.
using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandGrantTable {
    GrantMap allowed;
    GrantMap denied;
    std::map<uint64_t, std::vector<nlohmann::json>> command_scopes;
    std::map<std::string, std::vector<nlohmann::json>, std::less<>> global_scopes;
    bool own_commands_checked = false;
};

// The window labels every shipped grant names, in grant order.
inline constexpr std::string_view kGrantedWindowLabels[] = {"main", "splash"};

CommandGrantTable build_command_grant_table();

}  // namespace halvane::app_context

/*
 * Compiles shell-style wildcard patterns and matches them against window labels and page
 * addresses, then builds the fixed grant table. A lenient UTF-8 decoder first turns both pattern
 * and subject into characters, so matching works per character and never fails on bad input.
 * compile turns the text into tokens once, and matches walks a subject against those tokens,
 * backing up only to the last star. build_command_grant_table gives every listed command the same
 * single grant: local pages in the windows named by kGrantedWindowLabels.
 */
#include "app_context/command_grants.h"

#include <cstddef>

namespace halvane::app_context {

namespace {

// Bytes outside well-formed UTF-8 become code units above U+10FFFF, one per byte, so that they
// never equal a real character.
constexpr char32_t kStrayByteBase = 0x110000;

// Lead bytes C2–DF, E0–EF and F0–F4 start sequences of two, three and four bytes. C0, C1, F5–FF
// and bare continuation bytes start no sequence and become stray values.
std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        }
        // A rejected sequence turns only its lead byte into a stray value, and decoding restarts
        // at the next byte. A cut-off "\xE2\x82" at the end of the text gives 0x1100E2 and then
        // 0x110082.
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        // min rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. The other two
        // tests reject values past U+10FFFF and UTF-16 surrogates.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.push_back(cp);
            i += len;
        } else {
            out.push_back(kStrayByteBase + b0);
            ++i;
        }
    }
    return out;
}

// The 100 commands granted to the program's own pages in the windows "main" and "splash".
constexpr std::string_view kGrantedCommands[] = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|morva_version",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|exit",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:shell|execute",
    "plugin:shell|spawn",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

}  // namespace

// Each character becomes one token except runs of stars, escapes and sets. A backslash with
// nothing after it fails the i + 1 test and stays a literal backslash.
LabelPattern LabelPattern::compile(std::string_view text) {
    LabelPattern pattern;
    pattern.text_ = std::string(text);
    const std::vector<char32_t> cps = decode(text);
    std::size_t i = 0;
    while (i < cps.size()) {
        const char32_t c = cps[i];
        if (c == U'*') {
            // Runs of stars match what one star matches.
            if (pattern.tokens_.empty() || pattern.tokens_.back().kind != Kind::any_run) {
                pattern.tokens_.push_back({Kind::any_run});
            }
            ++i;
        } else if (c == U'?') {
            pattern.tokens_.push_back({Kind::any_one});
            ++i;
        } else if (c == U'\\' && i + 1 < cps.size()) {
            pattern.tokens_.push_back({Kind::literal, cps[i + 1]});
            i += 2;
        } else if (c == U'[') {
            Token set{Kind::set};
            std::size_t j = i + 1;
            // A "!" or "^" right after the "[" negates the set and is not itself a member.
            if (j < cps.size() && (cps[j] == U'!' || cps[j] == U'^')) {
                set.negated = true;
                ++j;
            }
            // A "]" in the first member position is taken as a member, not as the end of the set.
            bool first = true;
            bool closed = false;
            while (j < cps.size()) {
                char32_t lo = cps[j];
                if (lo == U']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                if (lo == U'\\' && j + 1 < cps.size()) {
                    lo = cps[++j];
                }
                char32_t hi = lo;
                // A hyphen forms a range only when a character other than "]" follows it. In
                // "[a-]", the hyphen is a member on its own.
                if (j + 2 < cps.size() && cps[j + 1] == U'-' && cps[j + 2] != U']') {
                    j += 2;
                    hi = cps[j];
                    if (hi == U'\\' && j + 1 < cps.size()) {
                        hi = cps[++j];
                    }
                }
                // A reversed range such as "z-a" is dropped, so "[z-a]" compiles to an empty set
                // that matches nothing.
                if (lo <= hi) {
                    set.ranges.push_back({lo, hi});
                }
                ++j;
            }
            if (closed) {
                pattern.tokens_.push_back(std::move(set));
                i = j + 1;
            } else {
                pattern.tokens_.push_back({Kind::literal, U'['});
                ++i;
            }
        } else {
            pattern.tokens_.push_back({Kind::literal, c});
            ++i;
        }
    }
    return pattern;
}

// Stray values never fall inside a range, so a stray byte matches a set only when the set is
// negated. any_run never reaches this switch, because matches handles stars itself.
bool LabelPattern::token_matches(const Token& token, char32_t ch) const {
    switch (token.kind) {
        case Kind::literal:
            return token.ch == ch;
        case Kind::any_one:
            return true;
        case Kind::set: {
            bool in = false;
            for (const Range& r : token.ranges) {
                if (ch >= r.first && ch <= r.last && ch < kStrayByteBase) {
                    in = true;
                    break;
                }
            }
            return in != token.negated;
        }
        case Kind::any_run:
            break;
    }
    return false;
}

// Trace of "a*b" against "acb": "a" matches, and the star records token 1 at character 1. "c"
// fails against "b", so the star takes one more character and retries at character 2, where "b"
// matches and all tokens are used. Against "acbx", the star keeps growing until the text runs out
// with "b" unmatched, so the result is false.
bool LabelPattern::matches(std::string_view label) const {
    const std::vector<char32_t> cps = decode(label);
    // Greedy match with one back-up point: the last star seen. Linear in practice, never
    // exponential, since a later star makes every earlier choice final.
    std::size_t t = 0;
    std::size_t c = 0;
    std::optional<std::size_t> star_token;
    std::size_t star_char = 0;
    while (c < cps.size()) {
        if (t < tokens_.size() && tokens_[t].kind == Kind::any_run) {
            star_token = t++;
            star_char = c;
        } else if (t < tokens_.size() && token_matches(tokens_[t], cps[c])) {
            ++t;
            ++c;
        } else if (star_token) {
            t = *star_token + 1;
            c = ++star_char;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest. So an empty label matches "*" or an empty pattern, but
    // not "?".
    while (t < tokens_.size() && tokens_[t].kind == Kind::any_run) {
        ++t;
    }
    return t == tokens_.size();
}

bool GrantOrigin::admits(const RequestOrigin& origin) const {
    // The kinds must agree. A local grant admits every local request, while a remote grant without
    // a pattern admits none.
    if (origin.kind != kind) {
        return false;
    }
    if (kind == RequestOrigin::Kind::local) {
        return true;
    }
    return url_pattern && url_pattern->matches(origin.url);
}

CommandGrantTable build_command_grant_table() {
    CommandGrant grant;
    // Neither label contains a wildcard, so each compiled pattern matches only that exact window
    // label.
    for (std::string_view label : kGrantedWindowLabels) {
        grant.window_patterns.push_back(LabelPattern::compile(label));
    }
    grant.origin = GrantOrigin::local();

    CommandGrantTable table;
    for (std::string_view identifier : kGrantedCommands) {
        // Every command gets its own copy of the same grant. The denied map and both scope maps
        // stay empty, and own_commands_checked stays false.
        table.allowed.emplace(std::string(identifier), std::vector<CommandGrant>{grant});
    }
    return table;
}

}  // namespace halvane::app_context

/*
 * Reads, merges and encodes process environments held as ordered name/value lists.
 * current_environment snapshots environ, the two merge functions apply overrides with exact or
 * ASCII case-insensitive name matching, and build_windows_environment_block turns a list into the
 * sorted UTF-16 block, using to_utf16 and ASCII upper-casing.
 */
#include "platform/process/environment.h"

#include <unistd.h>
#include <algorithm>

#include "platform/utf8.h"

namespace halvane::platform {
namespace {

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char16_t ascii_upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The size check comes first because std::equal with three iterators reads as many characters
    // of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_upper(x) == ascii_upper(y);
           });
}

// Well-formed UTF-8 (after lossy repair) to UTF-16.
std::u16string to_utf16(std::string_view bytes) {
    const std::string text = utf8_lossy(bytes);
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp;
        size_t len;
        // The lead byte's range gives the sequence length and its payload bits; the continuation
        // bytes are then read without checks, taking the repaired text as well-formed.
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if (b0 < 0xE0) {
            cp = b0 & 0x1F;
            len = 2;
        } else if (b0 < 0xF0) {
            cp = b0 & 0x0F;
            len = 3;
        } else {
            cp = b0 & 0x07;
            len = 4;
        }
        for (size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += len;
        // Code points past the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace

EnvironmentList current_environment() {
    EnvironmentList vars;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // Splits at the first '=', so "A=b=c" yields name "A" and value "b=c".
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        vars.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return vars;
}

EnvironmentList merge_environment_posix(EnvironmentList base, const EnvironmentList& entries) {
    for (const auto& [name, value] : entries) {
        // Only the first exact match is updated; any later duplicate in base keeps its old value.
        auto found = std::find_if(base.begin(), base.end(),
                                  [&](const auto& var) { return var.first == name; });
        if (found != base.end()) {
            found->second = value;
        } else {
            base.emplace_back(name, value);
        }
    }
    return base;
}

EnvironmentList merge_environment_windows(EnvironmentList base, const EnvironmentList& entries) {
    for (const auto& [name, value] : entries) {
        // The existing spelling stays: base "Path" merged with entry "PATH" keeps the name "Path"
        // and takes the new value.
        auto found = std::find_if(base.begin(), base.end(), [&](const auto& var) {
            return equal_ignoring_case(var.first, name);
        });
        if (found != base.end()) {
            found->second = value;
        } else {
            base.emplace_back(name, value);
        }
    }
    return base;
}

std::u16string build_windows_environment_block(const EnvironmentList& vars) {
    struct Entry {
        std::u16string folded_name;
        std::u16string text;
    };
    std::vector<Entry> entries;
    entries.reserve(vars.size());
    for (const auto& [name, value] : vars) {
        Entry entry;
        entry.folded_name = to_utf16(name);
        // text is built before folded_name is upper-cased, so the block keeps each name's own
        // spelling while sorting uses the folded form.
        entry.text = entry.folded_name + u"=" + to_utf16(value);
        for (char16_t& c : entry.folded_name) {
            c = ascii_upper(c);
        }
        entries.push_back(std::move(entry));
    }
    // Stable, so names that fold alike keep their list order; "b" and "A" fold to "B" and "A", so
    // A comes first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.folded_name < b.folded_name; });
    std::u16string block;
    for (const Entry& entry : entries) {
        block += entry.text;
        block.push_back(u'\0');
    }
    // Each entry carries its own NUL and the block gets one more, so an empty list needs this
    // extra NUL to reach two.
    if (entries.empty()) {
        block.push_back(u'\0');
    }
    block.push_back(u'\0');
    return block;
}

}  // namespace halvane::platform

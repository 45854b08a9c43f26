#pragma once

// Loads the web-platform-tests URL data. JavaScript strings may hold lone surrogates, which
// the URL API turns into U+FFFD before parsing; they are replaced the same way here so that
// the JSON reader accepts the file and each case means what it means in a browser.

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

namespace halvane::url_test {

inline std::string replace_lone_surrogate_escapes(const std::string& text) {
    auto hex4 = [&](size_t at, unsigned& value) {
        if (at + 4 > text.size())
            return false;
        value = 0;
        for (size_t k = at; k < at + 4; ++k) {
            const char c = text[k];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        unsigned cu = 0;
        if (text[i + 1] != 'u' || !hex4(i + 2, cu)) {
            out.append(text, i, 2);  // any other escape, including "\\"
            i += 2;
            continue;
        }
        if (cu >= 0xd800 && cu <= 0xdbff) {
            unsigned low = 0;
            if (i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                hex4(i + 8, low) && low >= 0xdc00 && low <= 0xdfff) {
                out.append(text, i, 12);
                i += 12;
                continue;
            }
            out += "\\uFFFD";
        } else if (cu >= 0xdc00 && cu <= 0xdfff) {
            out += "\\uFFFD";
        } else {
            out.append(text, i, 6);
        }
        i += 6;
    }
    return out;
}

inline nlohmann::json load_wpt_json(const std::string& name) {
    const std::string path = std::string(HALVANE_SOURCE_DIR) + "/tests/data/wpt/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::stringstream ss;
    ss << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogate_escapes(ss.str()));
}

}  // namespace halvane::url_test

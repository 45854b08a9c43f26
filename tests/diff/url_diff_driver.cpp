// Reads a JSON array of {"input": text, "base": text or null} and prints, for each, the parse
// result as JSON: {"href": ..., "origin": ...}, or null when parsing fails.

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/url/url.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: url_diff_driver CORPUS.json\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }
    std::stringstream ss;
    ss << file.rdbuf();
    const auto corpus = nlohmann::json::parse(ss.str());
    auto out = nlohmann::json::array();
    for (const auto& entry : corpus) {
        const std::string input = entry.at("input").get<std::string>();
        std::optional<halvane::platform::Url> base;
        bool base_ok = true;
        if (!entry.at("base").is_null()) {
            auto b = halvane::platform::parse_url(entry.at("base").get<std::string>());
            base_ok = b.has_value();
            if (b)
                base = std::move(*b);
        }
        const auto url = base_ok ? halvane::platform::parse_url(input, base ? &*base : nullptr)
                                 : halvane::platform::Result<halvane::platform::Url>(
                                       halvane::platform::fail("invalid base"));
        if (url) {
            out.push_back({{"href", url->href()}, {"origin", url->origin()}});
        } else {
            out.push_back(nullptr);
        }
    }
    // Replacement keeps the output valid JSON; hrefs are ASCII or valid UTF-8 anyway.
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}

// Runs every case of the web-platform-tests URL data (urltestdata.json, toascii.json).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/url/url.h"
#include "wpt_data.h"

namespace {

using halvane::platform::parse_url;
using halvane::platform::Url;
using nlohmann::json;

std::string str(const json& j, const char* key) {
    return j.at(key).get<std::string>();
}

// Appends one line of mismatch to `why`.
void expect_eq(std::string& why, const char* what, const std::string& got,
               const std::string& want) {
    if (got != want)
        why += std::string(what) + ": got \"" + got + "\" want \"" + want + "\"\n";
}

std::string check_components(const Url& url, const json& c) {
    std::string why;
    expect_eq(why, "href", url.href(), str(c, "href"));
    expect_eq(why, "protocol", url.protocol(), str(c, "protocol"));
    expect_eq(why, "username", url.username, str(c, "username"));
    expect_eq(why, "password", url.password, str(c, "password"));
    expect_eq(why, "host", url.host_with_port(), str(c, "host"));
    expect_eq(why, "hostname", url.hostname(), str(c, "hostname"));
    expect_eq(why, "port", url.port_string(), str(c, "port"));
    expect_eq(why, "pathname", url.pathname(), str(c, "pathname"));
    expect_eq(why, "search", url.search(), str(c, "search"));
    expect_eq(why, "hash", url.hash(), str(c, "hash"));
    if (c.contains("origin"))
        expect_eq(why, "origin", url.origin(), str(c, "origin"));
    // The serialisation is a fixed point of the parser.
    const auto again = parse_url(url.href());
    if (!again) {
        why += "href does not parse again\n";
    } else {
        expect_eq(why, "href of href", again->href(), url.href());
    }
    return why;
}

// A base of the kind `relativeTo` names, against which the input parses. A relative input
// with a special scheme resolves only against a base of that same scheme.
std::string base_for(const std::string& input, bool opaque) {
    if (opaque)
        return "sc:opaque-path";
    for (const char* scheme : {"https:", "http:"}) {
        if (input.rfind(scheme, 0) == 0)
            return std::string(scheme) + "//example.org/dir/file";
    }
    return "https://example.org/dir/file";
}

TEST(UrlWpt, UrlTestData) {
    const json data = halvane::url_test::load_wpt_json("urltestdata.json");
    int passed = 0, failed = 0;
    for (const json& c : data) {
        if (c.is_string())
            continue;
        const std::string input = str(c, "input");
        std::string why;
        std::optional<Url> base;
        if (!c.at("base").is_null()) {
            auto parsed_base = parse_url(str(c, "base"));
            if (!parsed_base) {
                why = "base does not parse\n";
            } else {
                base = std::move(*parsed_base);
            }
        }
        if (why.empty()) {
            const auto result = parse_url(input, base ? &*base : nullptr);
            if (c.value("failure", false)) {
                if (result)
                    why = "parsed as \"" + result->href() + "\" but must fail\n";
            } else if (!result) {
                why = "failed but must parse as \"" + str(c, "href") + "\"\n";
            } else {
                why = check_components(*result, c);
            }
        }
        if (why.empty() && c.contains("relativeTo")) {
            const bool any = str(c, "relativeTo") == "any-base";
            for (bool opaque : {false, true}) {
                if (opaque && !any)
                    continue;
                const auto rel_base = parse_url(base_for(input, opaque));
                const auto result = parse_url(input, &*rel_base);
                if (!result) {
                    why += "fails against the base " + rel_base->href() + "\n";
                } else if (result->scheme != rel_base->scheme) {
                    why += "scheme differs from the base " + rel_base->href() + "\n";
                }
            }
        }
        if (why.empty()) {
            ++passed;
        } else {
            ++failed;
            ADD_FAILURE() << "input \"" << input << "\" base "
                          << (c.at("base").is_null() ? "null" : str(c, "base")) << "\n"
                          << why;
        }
    }
    std::printf("urltestdata.json: %d of %d cases match\n", passed, passed + failed);
    EXPECT_GT(passed + failed, 0) << "no cases read";
}

// The host as the opaque-host parser serialises it: C0 controls, DEL and non-ASCII bytes
// percent-encoded; nullopt when the input holds a forbidden host code point.
std::optional<std::string> opaque_host(const std::string& input) {
    static const std::string forbidden(" #/:<>?@[\\]^|\t\n\r\0", 18);
    std::string out;
    for (char ch : input) {
        const auto b = static_cast<unsigned char>(ch);
        if (forbidden.find(ch) != std::string::npos)
            return std::nullopt;
        if (b < 0x20 || b >= 0x7f) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", b);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

TEST(UrlWpt, ToAscii) {
    const json data = halvane::url_test::load_wpt_json("toascii.json");
    const auto https_base = parse_url("https://x/x");
    int passed = 0, failed = 0;
    for (const json& c : data) {
        if (c.is_string())
            continue;
        const std::string input = str(c, "input");
        const bool ok = !c.at("output").is_null();
        const std::string output = ok ? str(c, "output") : std::string();
        std::string why;
        // The absolute form and the scheme-relative form go through the same host parser.
        const std::pair<std::string, const Url*> forms[] = {
            {"https://" + input + "/x", nullptr},
            {"//" + input + "/x", &*https_base},
        };
        for (const auto& [text, base] : forms) {
            const auto url = parse_url(text, base);
            if (!ok) {
                if (url)
                    why += text + ": parsed as \"" + url->href() + "\" but must fail\n";
                continue;
            }
            if (!url) {
                why += text + ": failed\n";
                continue;
            }
            expect_eq(why, "host", url->host_with_port(), output);
            expect_eq(why, "hostname", url->hostname(), output);
            expect_eq(why, "pathname", url->pathname(), "/x");
            expect_eq(why, "href", url->href(), "https://" + output + "/x");
        }
        // A non-special scheme keeps the host as written (percent-encoded), IDNA aside.
        const auto opaque = parse_url("sc://" + input + "/x");
        const auto want = opaque_host(input);
        if (!want) {
            if (opaque)
                why += "sc form: parsed but holds a forbidden host code point\n";
        } else if (!opaque) {
            why += "sc form: failed\n";
        } else {
            expect_eq(why, "sc host", opaque->hostname(), *want);
        }
        if (why.empty()) {
            ++passed;
        } else {
            ++failed;
            ADD_FAILURE() << "toascii input \"" << input << "\"\n" << why;
        }
    }
    std::printf("toascii.json: %d of %d cases match\n", passed, passed + failed);
    EXPECT_GT(passed + failed, 0) << "no cases read";
}

}  // namespace

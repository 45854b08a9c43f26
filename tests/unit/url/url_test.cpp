// The parser's API beyond the web-platform-tests data, and hostile input.

#include "platform/url/url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using halvane::platform::default_port;
using halvane::platform::domain_to_ascii;
using halvane::platform::HostKind;
using halvane::platform::parse_host;
using halvane::platform::parse_url;
using halvane::platform::Url;

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

Url parsed(const std::string& input, const Url* base = nullptr) {
    auto url = parse_url(input, base);
    EXPECT_TRUE(url.has_value()) << input.substr(0, 200);
    return url ? *url : Url{};
}

TEST(Url, ComponentsOfAFullUrl) {
    const Url url = parsed("HTTP://User:Pa%20ss@EXAMPLE.com:8080/a/./b/../c?q=1#frag");
    EXPECT_EQ(url.scheme, "http");
    EXPECT_EQ(url.username, "User");
    EXPECT_EQ(url.password, "Pa%20ss");
    EXPECT_EQ(url.host_kind, HostKind::domain);
    EXPECT_EQ(url.host, "example.com");
    EXPECT_EQ(url.port, 8080);
    EXPECT_FALSE(url.opaque_path);
    EXPECT_EQ(url.path, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(url.query, "q=1");
    EXPECT_EQ(url.fragment, "frag");
    EXPECT_EQ(url.href(), "http://User:Pa%20ss@example.com:8080/a/c?q=1#frag");
    EXPECT_EQ(url.href_without_fragment(), "http://User:Pa%20ss@example.com:8080/a/c?q=1");
    EXPECT_EQ(url.origin(), "http://example.com:8080");
    EXPECT_EQ(url.host_with_port(), "example.com:8080");
    EXPECT_EQ(url.port_string(), "8080");
    EXPECT_EQ(url.search(), "?q=1");
    EXPECT_EQ(url.hash(), "#frag");
    EXPECT_TRUE(url.is_special());
    EXPECT_TRUE(url.has_credentials());
}

TEST(Url, EmptyQueryAndFragmentArePresentButHaveNoGetterText) {
    const Url url = parsed("https://h/p?#");
    EXPECT_EQ(url.query, "");
    EXPECT_EQ(url.fragment, "");
    EXPECT_EQ(url.search(), "");
    EXPECT_EQ(url.hash(), "");
    EXPECT_EQ(url.href(), "https://h/p?#");
    const Url none = parsed("https://h/p");
    EXPECT_FALSE(none.query.has_value());
    EXPECT_FALSE(none.fragment.has_value());
}

TEST(Url, HostKinds) {
    struct Case {
        const char* input;
        HostKind kind;
        const char* host;
    };
    const Case cases[] = {
        {"http://Example.COM/", HostKind::domain, "example.com"},
        {"http://0x7f.1/", HostKind::ipv4, "127.0.0.1"},
        {"http://[0:0:0:0:0:0:0:1]/", HostKind::ipv6, "[::1]"},
        {"sc://Opaque%41/", HostKind::opaque, "Opaque%41"},
        {"file:///etc/hosts", HostKind::empty, ""},
        {"file://localhost/etc/hosts", HostKind::empty, ""},
        {"sc:///x", HostKind::empty, ""},
        {"mailto:a@b", HostKind::none, ""},
        {"sc:/x", HostKind::none, ""},
    };
    for (const Case& c : cases) {
        const Url url = parsed(c.input);
        EXPECT_EQ(url.host_kind, c.kind) << c.input;
        EXPECT_EQ(url.host, c.host) << c.input;
        EXPECT_EQ(url.has_host(), c.kind != HostKind::none) << c.input;
    }
}

TEST(Url, DefaultPortsAreDroppedAndLeadingZerosGo) {
    EXPECT_FALSE(parsed("http://h:80/").port.has_value());
    EXPECT_FALSE(parsed("https://h:0443/").port.has_value());
    EXPECT_FALSE(parsed("ws://h:80/").port.has_value());
    EXPECT_FALSE(parsed("ftp://h:21/").port.has_value());
    EXPECT_EQ(parsed("http://h:443/").port, 443);
    EXPECT_EQ(parsed("http://localhost:008910/").href(), "http://localhost:8910/");
    EXPECT_EQ(parsed("sc://h:80/").port, 80);
    EXPECT_EQ(default_port("https"), 443);
    EXPECT_EQ(default_port("wss"), 443);
    EXPECT_EQ(default_port("ftp"), 21);
    EXPECT_FALSE(default_port("file").has_value());
    EXPECT_FALSE(default_port("HTTP").has_value());  // schemes arrive lower-cased
}

TEST(Url, OpaquePathIsOneElement) {
    const Url url = parsed("data:text/plain,a b?x#y");
    EXPECT_TRUE(url.opaque_path);
    EXPECT_EQ(url.path, (std::vector<std::string>{"text/plain,a b"}));
    EXPECT_EQ(url.pathname(), "text/plain,a b");
    EXPECT_EQ(url.origin(), "null");
}

TEST(Url, RelativeResolution) {
    const Url base = parsed("http://h/a/b/c?q#f");
    struct Case {
        const char* input;
        const char* href;
    };
    const Case cases[] = {
        {"d", "http://h/a/b/d"},  {"../d", "http://h/a/d"},        {"/d", "http://h/d"},
        {"//o/d", "http://o/d"},  {"?z", "http://h/a/b/c?z"},      {"#g", "http://h/a/b/c?q#g"},
        {"", "http://h/a/b/c?q"}, {"https:d", "https://d/"},       {"http:d", "http://h/a/b/d"},
        {"\\d", "http://h/d"},    {"../../../../d", "http://h/d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.input, &base).href(), c.href) << c.input;
}

TEST(Url, FailuresCarryAShortText) {
    for (const char* input : {"", "no-scheme", "http://", "http://a:99999/", "http://[::1/",
                              "http://a b/", "http://1.2.3.4.5/", "https://xn--a.\xc3\x9f/"}) {
        const auto url = parse_url(input);
        ASSERT_FALSE(url.has_value()) << input;
        EXPECT_EQ(url.error().message, "invalid URL") << input;
    }
    const Url opaque = parsed("sc:x");
    EXPECT_FALSE(parse_url("y", &opaque).has_value());
}

TEST(Url, HostHelpers) {
    EXPECT_EQ(parse_host("EXAMPLE.com", true).value_or("?"), "example.com");
    EXPECT_EQ(parse_host("B\xc3\xbc"
                         "cher.de",
                         true)
                  .value_or("?"),
              "xn--bcher-kva.de");
    EXPECT_EQ(parse_host("0300.0250.1", true).value_or("?"), "192.168.0.1");
    EXPECT_EQ(parse_host("[1:0:0:2::3:0]", true).value_or("?"), "[1::2:0:0:3:0]");
    EXPECT_EQ(parse_host("\xc3\xa9", false).value_or("?"), "%C3%A9");
    EXPECT_FALSE(parse_host("", true).has_value());
    EXPECT_FALSE(parse_host("a^b", false).has_value());
    EXPECT_EQ(domain_to_ascii("XN--A.Example").value_or("?"), "xn--a.example");
    EXPECT_EQ(domain_to_ascii("fa\xc3\x9f.de").value_or("?"), "xn--fa-hia.de");
    EXPECT_FALSE(domain_to_ascii("\xc2\xad").has_value());  // maps to nothing
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacters) {
    // One U+FFFD per maximal invalid subsequence: "\xe2\x82" is one, "\xff" another.
    EXPECT_EQ(parsed("http://h/\xe2\x82\xff").pathname(), "/%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(parsed("http://h/?\xc0").query, "%EF%BF%BD");
    EXPECT_EQ(parsed("sc:\xed\xa0\x80").pathname(), "%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    EXPECT_FALSE(parse_url("http://\xff/").has_value());  // U+FFFD is no domain code point
    EXPECT_EQ(parsed("sc://\xff/").host, "%EF%BF%BD");
}

TEST(Url, NulBytesAreData) {
    EXPECT_EQ(parsed(std::string("http://h/a\0b", 12)).pathname(), "/a%00b");
    EXPECT_EQ(parsed(std::string("http://h/#\0x", 12)).fragment, "%00x");
    EXPECT_FALSE(parse_url(std::string("http://a\0b/", 11)).has_value());
    EXPECT_FALSE(parse_url(std::string("http://\xc3\xa9\0/", 11)).has_value());
    EXPECT_EQ(parsed(std::string("\0\0http://h/\0", 13)).href(), "http://h/");  // C0 trimmed
}

// Hostile inputs must come back as a URL or an error. Sizes are large enough that quadratic
// handling would not finish within the test's time-out.
TEST(UrlHostile, ManySlashes) {
    const std::string slashes(100000, '/');
    EXPECT_EQ(parsed("http:" + slashes + "a/b").href(), "http://a/b");
    const Url file = parsed("file:" + slashes);
    EXPECT_EQ(file.path.size(), 100000u - 2u);  // "file:///" then one segment per slash
    const Url sc = parsed("sc:" + slashes + "x");
    EXPECT_EQ(sc.host_kind, HostKind::empty);
    EXPECT_EQ(sc.path.size(), 100000u - 2u);
    const auto again = parse_url(sc.href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), sc.href());
    EXPECT_EQ(parsed("http://h" + slashes).path.size(), 100000u);
}

TEST(UrlHostile, MegabyteOfDotDotSlash) {
    const std::string up = repeat("../", 350000);
    EXPECT_EQ(parsed("http://h/" + up).href(), "http://h/");
    EXPECT_EQ(parsed("http://h/a/b/" + up + "c").href(), "http://h/c");
    EXPECT_EQ(parsed("file:///C:/" + up).href(), "file:///C:/");
    EXPECT_EQ(parsed("http://h/" + repeat("%2e%2E/", 150000) + "x").href(), "http://h/x");
    const Url base = parsed("http://h/a/b");
    EXPECT_EQ(parsed(up, &base).href(), "http://h/");
    const Url opaque = parsed("sc:" + up);
    EXPECT_EQ(opaque.pathname(), up);
}

TEST(UrlHostile, DeeplyNestedDotSegments) {
    const size_t depth = 200000;
    EXPECT_EQ(parsed("http://h/" + repeat("a/", depth) + repeat("../", depth) + "z").href(),
              "http://h/z");
    EXPECT_EQ(parsed("http://h/" + repeat("a/./", depth) + repeat("b/../", depth)).path.size(),
              depth + 1);
}

TEST(UrlHostile, LongComponents) {
    const std::string mb(1 << 20, 'a');
    EXPECT_EQ(parsed("http://" + mb + "/").host.size(), mb.size());
    EXPECT_EQ(parsed("http://" + mb + "@h/").username.size(), mb.size());
    EXPECT_EQ(parsed("http://" + std::string(100000, '@') + "h/").username.size(),
              3u * (100000u - 1u));
    EXPECT_EQ(parsed("http://h:" + std::string(1 << 20, '0') + "1/").port, 1);
    EXPECT_FALSE(parse_url("http://h:" + std::string(1 << 20, '9') + "/").has_value());
    EXPECT_FALSE(parse_url("http://" + std::string(1 << 20, '9') + "/").has_value());
    EXPECT_EQ(parsed("http://0x" + std::string(1 << 20, '0') + "1/").host, "0.0.0.1");
    EXPECT_FALSE(parse_url("http://[" + repeat("1:", 500000) + "]/").has_value());
    EXPECT_EQ(parsed("http://h/?" + std::string(1 << 20, '%')).query->size(), size_t{1} << 20);
    EXPECT_EQ(parsed(std::string(1 << 20, '\t') + "http://h/" + std::string(1 << 20, ' ')).href(),
              "http://h/");
    EXPECT_EQ(parsed("http://h/" + repeat("\t\n\r", 300000) + "x").href(), "http://h/x");
}

TEST(UrlHostile, LongInternationalHosts) {
    const std::string e_acute = "\xc3\xa9";
    const Url many = parsed("http://" + repeat(e_acute + ".", 10000) + "x/");
    EXPECT_EQ(many.host, repeat("xn--9ca.", 10000) + "x");
    EXPECT_FALSE(parse_url("http://" + repeat(e_acute + ".", 30000) + "x/").has_value());
    // A long label is encoded in pieces; one that would take too much work fails.
    const Url long_label = parsed("http://" + repeat(e_acute, 50000) + "/");
    EXPECT_EQ(long_label.host.rfind("xn--", 0), 0u);
    EXPECT_GT(long_label.host.size(), 50000u);
    EXPECT_FALSE(parse_url("http://" + repeat(e_acute, 200000) + "/").has_value());
    EXPECT_FALSE(parse_url("http://" + repeat("a" + e_acute, 100000) + "/").has_value());
    EXPECT_FALSE(
        parse_url("http://" + e_acute + "." + repeat("xn--" + repeat("a", 250) + ".", 2000) + "/")
            .has_value());
    EXPECT_FALSE(
        parse_url("http://" + e_acute + ".xn--" + std::string(1 << 20, 'a') + "/").has_value());
    // Distinct code points make Punycode work hardest.
    std::string distinct;
    for (char32_t cp = 0x4e00; cp < 0x4e00 + 250; ++cp) {
        distinct += static_cast<char>(0xe0 | (cp >> 12));
        distinct += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        distinct += static_cast<char>(0x80 | (cp & 0x3f));
    }
    const Url cjk = parsed("http://" + repeat(distinct + ".", 40) + "/");
    const std::string label = cjk.host.substr(0, cjk.host.find('.'));
    EXPECT_EQ(label.rfind("xn--", 0), 0u);
    EXPECT_GT(label.size(), 250u);
    EXPECT_EQ(cjk.host.size(), 40 * (label.size() + 1));  // each label and its dot
    EXPECT_FALSE(parse_url("http://" + repeat(distinct + ".", 200) + "/").has_value());
}

TEST(UrlHostile, RandomBytesParseOrFailAndHrefIsStable) {
    std::mt19937 gen(1234);
    const std::string alphabet =
        std::string("/\\:@?#%.[]-_ 09afxAFX\t\n\x01\x7f\xc3\xa9\xff\0", 30);
    for (int i = 0; i < 3000; ++i) {
        std::string input = i % 3 == 0 ? "http://" : i % 3 == 1 ? "file:" : "sc:";
        const int len = static_cast<int>(gen() % 60);
        for (int k = 0; k < len; ++k) {
            input += (gen() % 4 == 0) ? static_cast<char>(gen() % 256)
                                      : alphabet[gen() % alphabet.size()];
        }
        const auto url = parse_url(input);
        if (!url)
            continue;
        const auto again = parse_url(url->href());
        ASSERT_TRUE(again.has_value()) << url->href();
        EXPECT_EQ(again->href(), url->href()) << input;
    }
}

}  // namespace

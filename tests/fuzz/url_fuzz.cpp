// Fuzz target: any bytes parse to a URL or fail, and a parsed URL's href is a fixed point of
// the parser (parsing it again gives the same href), with and without a base.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace {

using halvane::platform::parse_url;
using halvane::platform::Url;

[[noreturn]] void fault(const char* what, std::string_view input, const std::string& href) {
    std::fprintf(stderr, "url_fuzz: %s\n  input (%zu bytes): ", what, input.size());
    for (unsigned char c : input)
        std::fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\n  href: %s\n", href.c_str());
    std::abort();
}

void check(std::string_view input, const Url* base) {
    const auto url = parse_url(input, base);
    if (!url)
        return;
    const std::string href = url->href();
    (void)url->origin();
    const auto again = parse_url(href);
    if (!again)
        fault("href does not parse", input, href);
    if (again->href() != href)
        fault("href changes when parsed again", input, href);
}

const Url& base(const char* text) {
    // Parsed once; these bases are valid.
    return *new Url(*parse_url(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Url* const bases[] = {
        &base("https://user:pass@example.org:8080/a/b?q#f"),
        &base("file:///C:/dir/file"),
        &base("sc://host/a/b"),
        &base("sc:opaque"),
    };
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input, nullptr);
    for (const Url* b : bases)
        check(input, b);
    return 0;
}

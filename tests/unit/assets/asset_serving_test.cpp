/*
 * Tests serve_asset and the steps it is built from. A request path becomes a request name through
 * asset_request_name, which cuts at ? or #, drops one leading and one trailing slash, decodes
 * percent escapes and repairs bad UTF-8. asset_key turns the name into a table key, and
 * asset_content_type picks the type from the name and the decoded bytes. Paths that match no asset
 * fall back to /index.html; if that page cannot be decoded the answer is a 500 naming the request.
 * Every response carries any extra headers, then Access-Control-Allow-Origin set to the given
 * origin.
 */
#include "asset_serving.h"

#include <gtest/gtest.h>

#include <cctype>

#include "app_context/embedded_assets.h"
#include "test_support.h"

namespace halvane {
namespace {

using app_context::AssetProvider;
using test::bytes_of;
using test::FixtureTable;
using namespace std::string_view_literals;

// Echoed back unchanged as the Access-Control-Allow-Origin value of every response.
constexpr std::string_view kOrigin = "halvane://localhost";
constexpr std::string_view kPage =
    "<!doctype html>\n<html lang=\"en\"><title>splash</title></html>\n";
constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR fake"sv;
constexpr std::string_view kSubPage = "<html><body>a</body></html>";
constexpr std::string_view kDocs = "<!DOCTYPE html><title>docs</title>";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// A small site with one file for each rule.
FixtureTable& site() {
    // Built once by the immediately invoked lambda and kept in a function-local static, so the
    // same table lives as long as every provider made from site().table() across all parameterized
    // cases.
    static FixtureTable table = [] {
        FixtureTable t;
        // Each entry drives one rule: /broken.html holds bytes that are not valid UTF-8,
        // /notes.txt has a page-like body under a .txt name, /raw.bin holds non-text bytes given
        // with an explicit length, and the last key is what /%FF and /%EF%BF%BD resolve to.
        t.add("/index.html", kPage)
            .add("/logo.png", std::string(kPng.data(), kPng.size()))
            .add("/a/index.html", kSubPage)
            .add("/docs.html", kDocs)
            .add("/broken.html", "<p>\xff\xfe</p>")
            .add("/data.json", "{\"x\":1}")
            .add("/noext", "just words")
            .add("/notes.txt", "<p>looks like a page</p>")
            .add("/pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>")
            .add("/plain.txt", "hello")
            .add("/raw.bin", std::string("\xff\x00\xfe", 3))
            .add("/style.css", "body{margin:0}")
            .add("/with space.txt", "spaced")
            .add("/\xEF\xBF\xBD", "replacement");
        return t;
    }();
    return table;
}

// One expected 200 answer: the requested path, and the content type and body it must produce.
struct ServeCase {
    std::string_view path;
    std::string_view content_type;
    std::string_view body;
};

// Lets googletest print a case as its quoted path in failure messages instead of raw struct bytes.
void PrintTo(const ServeCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

class ServeSite : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeSite, AnswersWithTheResolvedAsset) {
    const ServeCase& c = GetParam();
    AssetProvider assets(site().table());
    AssetResponse response = serve_asset(assets, c.path, kOrigin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, c.content_type);
    EXPECT_EQ(response.body, c.body);
    // No extra headers are passed, so the origin header must be the only one.
    EXPECT_EQ(response.headers,
              (HeaderList{{"Access-Control-Allow-Origin", std::string(kOrigin)}}));
}

// Worked examples: /a/./../logo.png loses only its . segment, becomes /a/../logo.png, matches
// nothing and gets the page, while /./logo.png finds the logo. /missing.svg serves the fallback
// page yet is typed image/svg+xml, since .svg is decided by name. /docs finds /docs.html, and /a
// finds /a/index.html.
INSTANTIATE_TEST_SUITE_P(
    Rules, ServeSite,
    ::testing::Values(
        // The page itself, however it is asked for.
        ServeCase{"/", "text/html", kPage}, ServeCase{"", "text/html", kPage},
        ServeCase{"/index.html", "text/html", kPage}, ServeCase{"/index", "text/html", kPage},
        ServeCase{"/index.html?x=1", "text/html", kPage},
        ServeCase{"/?q=1#top", "text/html", kPage}, ServeCase{"//", "text/html", kPage},
        ServeCase{"/index.html/", "text/html", kPage},
        // The logo, with a query, a fragment, a trailing "/", encoded letters, extra separators.
        ServeCase{"/logo.png", "image/png", kPng}, ServeCase{"/logo.png?x=1", "image/png", kPng},
        ServeCase{"/logo.png#f", "image/png", kPng}, ServeCase{"/logo.png/", "image/png", kPng},
        ServeCase{"/logo.png/?x=1", "image/png", kPng}, ServeCase{"/%6Cogo.png", "image/png", kPng},
        ServeCase{"/%6cogo.png", "image/png", kPng}, ServeCase{"/logo%2Epng", "image/png", kPng},
        ServeCase{"//logo.png", "image/png", kPng}, ServeCase{"/./logo.png", "image/png", kPng},
        ServeCase{"\\logo.png", "image/png", kPng},
        ServeCase{"/a/./../logo.png", "text/html", kPage},
        // Names of no file fall back to the page, typed by sniffing it.
        ServeCase{"/LOGO.png", "text/html", kPage}, ServeCase{"/favicon.ico", "text/html", kPage},
        ServeCase{"/%zz", "text/html", kPage}, ServeCase{"/%", "text/html", kPage},
        ServeCase{"/%4", "text/html", kPage}, ServeCase{"/a/../logo.png", "text/html", kPage},
        ServeCase{"/logo.png?", "image/png", kPng}, ServeCase{"/nothing/", "text/html", kPage},
        // The ".html" and "/index.html" candidates.
        ServeCase{"/docs", "text/html", kDocs}, ServeCase{"/a", "text/html", kSubPage},
        ServeCase{"/a/", "text/html", kSubPage}, ServeCase{"/a\\index.html", "text/html", kSubPage},
        ServeCase{"/a//index.html", "text/html", kSubPage},
        ServeCase{"/a/./index", "text/html", kSubPage},
        // Content types: sniffed first, then the extension; ".svg" always by extension.
        ServeCase{"/data.json", "application/json", "{\"x\":1}"},
        ServeCase{"/style.css", "text/css", "body{margin:0}"},
        ServeCase{"/plain.txt", "text/plain", "hello"},
        ServeCase{"/notes.txt", "text/html", "<p>looks like a page</p>"},
        ServeCase{"/pic.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
        ServeCase{"/missing.svg", "image/svg+xml", kPage},
        ServeCase{"/noext", "text/html", "just words"},
        // Only HTML is re-read as text; other bytes go out as they are.
        ServeCase{"/raw.bin", "application/octet-stream", "\xff\0\xfe"sv},
        ServeCase{"/broken.html", "text/html", "<p>\xEF\xBF\xBD\xEF\xBF\xBD</p>"},
        // Percent-decoding, then lossy UTF-8.
        ServeCase{"/with%20space.txt", "text/plain", "spaced"},
        ServeCase{"/%FF", "text/html", "replacement"},
        ServeCase{"/%EF%BF%BD", "text/html", "replacement"}),
    [](const ::testing::TestParamInfo<ServeCase>& param_info) {
        // The index prefix keeps names unique and non-empty: the path "" would otherwise give an
        // empty name, and /logo.png? and /logo.png/ would both become _logo_png_.
        std::string name = std::to_string(param_info.index) + "_";
        for (char c : param_info.param.path) {
            // The cast to unsigned char keeps std::isalnum defined for bytes at or above 0x80;
            // googletest names allow only letters, digits and underscores.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(ServeAsset, ExtraHeadersComeBeforeTheOriginHeader) {
    AssetProvider assets(site().table());
    const std::pair<std::string, std::string> extra[] = {{"X-First", "1"}, {"X-Second", "2"}};
    // A different origin from kOrigin shows the header value comes from the argument.
    AssetResponse response = serve_asset(assets, "/logo.png", "http://localhost:8910", extra);
    EXPECT_EQ(response.headers,
              (HeaderList{{"X-First", "1"},
                          {"X-Second", "2"},
                          {"Access-Control-Allow-Origin", "http://localhost:8910"}}));
}

TEST(ServeAsset, ADamagedPageGives500WithTheRequestedName) {
    FixtureTable damaged;
    // Halving the Brotli stream leaves a page that no longer decodes, so every request that ends
    // at the fallback page fails, while the logo entry stays intact.
    auto stream = test::brotli_compress(bytes_of(kPage));
    stream.resize(stream.size() / 2);
    damaged.add_stored("/index.html", stream).add("/logo.png", std::string(kPng));
    AssetProvider assets(damaged.table());

    struct Case {
        std::string_view path;
        std::string_view body;
    };
    // The 500 body uses the request name from asset_request_name, not the table key: / becomes
    // index.html, /nothing?x loses its query, /a/b/ loses its leading and trailing slash, and %FF
    // becomes the replacement character.
    for (Case c :
         {Case{"/", "asset not found: index.html"},
          Case{"/index.html", "asset not found: index.html"},
          Case{"/nothing?x", "asset not found: nothing"}, Case{"/%zz", "asset not found: %zz"},
          Case{"/a/b/", "asset not found: a/b"}, Case{"/%FF", "asset not found: \xEF\xBF\xBD"}}) {
        SCOPED_TRACE(std::string(c.path));
        const std::pair<std::string, std::string> extra[] = {{"X-Extra", "yes"}};
        AssetResponse response = serve_asset(assets, c.path, kOrigin, extra);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(response.body, c.body);
        // Extra headers are still sent with a 500, ahead of the origin header.
        EXPECT_EQ(response.headers,
                  (HeaderList{{"X-Extra", "yes"},
                              {"Access-Control-Allow-Origin", std::string(kOrigin)}}));
    }
    // Only requests that end at the damaged page fail; an intact entry in the same table still
    // answers 200.
    EXPECT_EQ(serve_asset(assets, "/logo.png", kOrigin).status, 200);
}

TEST(ServeAsset, TheEmbeddedSplashPageAndLogo) {
    AssetProvider assets(app_context::make_embedded_asset_table());
    auto page = test::read_source_file("frontend/index.html");
    auto logo = test::read_source_file("frontend/logo.png");
    std::string page_text(page.begin(), page.end());
    std::string logo_bytes(logo.begin(), logo.end());

    // With the embedded table, names that differ in case or match nothing serve the page as
    // text/html.
    for (std::string_view path : {"/", "/index.html", "/index", "/favicon.ico", "/LOGO.png"}) {
        SCOPED_TRACE(std::string(path));
        AssetResponse response = serve_asset(assets, path, kOrigin);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, "text/html");
        EXPECT_EQ(response.body, page_text);
    }
    for (std::string_view path :
         {"/logo.png", "/logo.png?x=1", "/logo.png#f", "/logo.png/", "/%6Cogo.png"}) {
        SCOPED_TRACE(std::string(path));
        AssetResponse response = serve_asset(assets, path, kOrigin);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, "image/png");
        EXPECT_EQ(response.body, logo_bytes);
    }
}

// Traced examples: /a// drops one leading and one trailing slash to give a/; // is left empty and
// so becomes index.html, while /// keeps one /. Slashes are trimmed before decoding, so /%2F/
// gives /, and the cut at ? or # also comes first, so /%3F keeps its ?. Bad escapes such as %4 and
// %zz stay literal, and each invalid or truncated UTF-8 sequence, such as %E2%82, becomes one
// replacement character.
TEST(AssetRequestName, StepsOneToThree) {
    struct Case {
        std::string_view path;
        std::string_view name;
    };
    for (Case c : {
             Case{"/", "index.html"},
             Case{"", "index.html"},
             Case{"//", "index.html"},
             Case{"///", "/"},
             Case{"/index.html", "index.html"},
             Case{"/a/", "a"},
             Case{"/a//", "a/"},
             Case{"a", "a"},
             Case{"/x?y/", "x"},
             Case{"/x#y?z", "x"},
             Case{"/x?", "x"},
             Case{"/?", "index.html"},
             Case{"/%41", "A"},
             Case{"/%4a%4A", "JJ"},
             Case{"/%4", "%4"},
             Case{"/%", "%"},
             Case{"/%zz", "%zz"},
             Case{"/%%41", "%A"},
             Case{"/%2f", "/"},
             Case{"/%2F/", "/"},
             Case{"/%3F", "?"},
             Case{"/%C3%A9", "\xC3\xA9"},
             Case{"/\xC3\xA9", "\xC3\xA9"},
             Case{"/%FF", "\xEF\xBF\xBD"},
             Case{"/%C3", "\xEF\xBF\xBD"},
             Case{"/%E2%82", "\xEF\xBF\xBD"},
             Case{"/\xFF", "\xEF\xBF\xBD"},
         }) {
        EXPECT_EQ(asset_request_name(c.path), c.name) << c.path;
    }
}

// asset_key splits on both / and \, drops empty and . segments, keeps .. as an ordinary segment,
// and joins what remains behind one leading slash; with nothing left the key is /.
TEST(AssetKey, SegmentsJoinedBehindOneSlash) {
    struct Case {
        std::string_view name;
        std::string_view key;
    };
    for (Case c : {
             Case{"index.html", "/index.html"},
             Case{"/index.html", "/index.html"},
             Case{"a/b", "/a/b"},
             Case{"a//b/", "/a/b"},
             Case{"./a/./b/.", "/a/b"},
             Case{"a\\b", "/a/b"},
             Case{"\\\\a\\/b", "/a/b"},
             Case{"../x", "/../x"},
             Case{"a/../b", "/a/../b"},
             Case{"...", "/..."},
             Case{".hidden", "/.hidden"},
             Case{"", "/"},
             Case{".", "/"},
             Case{"/", "/"},
         }) {
        EXPECT_EQ(asset_key(c.name), c.key) << c.name;
    }
}

// Only the start of the content is examined: a signature prefix for images or, after allowed
// leading whitespace, an HTML pattern matched without regard to case that must be followed by > or
// a space. A newline after <p does not count, a vertical tab before it stops the match, and empty
// content gives no type.
TEST(AssetSniffer, RecognisesSignaturesAndHtmlPatterns) {
    struct Case {
        std::string_view content;
        std::optional<std::string_view> type;
    };
    const std::optional<std::string_view> none;
    const std::string_view html = "text/html";
    for (Case c : {
             // Four bytes of the PNG signature are enough and three are not; a RIFF header counts
             // as WebP only with WEBP at offset 8.
             Case{"\x89PNG\r\n\x1a\n"sv, "image/png"},
             Case{"\x89PNG", "image/png"},
             Case{"\x89PN", none},
             Case{"\x88PNG", none},
             Case{"GIF89a...", "image/gif"},
             Case{"GIF87a", "image/gif"},
             Case{"\xFF\xD8\xFF\xE0", "image/jpeg"},
             Case{"RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
             Case{"RIFF\x10\0\0\0WAVEfmt "sv, none},
             // Each HTML pattern, then ">" or a space.
             Case{"<!DOCTYPE HTML>", html},
             Case{"<!doctype html>", html},
             Case{"<!DocType Html >", html},
             Case{"<HTML>", html},
             Case{"<html lang=en>", html},
             Case{"<head>", html},
             Case{"<script>", html},
             Case{"<iframe src=x>", html},
             Case{"<h1>", html},
             Case{"<div>", html},
             Case{"<font>", html},
             Case{"<table>", html},
             Case{"<a href=x>", html},
             Case{"<style>", html},
             Case{"<title>", html},
             Case{"<b>", html},
             Case{"<body>", html},
             Case{"<br>", html},
             Case{"<p>", html},
             Case{"<!-- note -->", html},
             Case{"<!-->", html},
             // Leading whitespace of the sniffing standard only.
             Case{" \t\n\r\f<p>", html},
             Case{"\v<p>", none},
             Case{"x<p>", none},
             // The terminating byte must be there and be ">" or a space.
             Case{"<p", none},
             Case{"<html", none},
             Case{"<p\n", none},
             Case{"<htmlx>", none},
             Case{"<h2>", none},
             Case{"<abbr>", none},
             Case{"<!--x", none},
             Case{"<svg>", none},
             Case{"<?xml version=\"1.0\"?>", none},
             Case{"{\"a\":1}", none},
             Case{"", none},
         }) {
        // sniff_content_type takes raw bytes, hence the reinterpretation; the sv literals above
        // keep embedded zero bytes that a plain literal would cut short.
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.content.data()),
                                       c.content.size());
        EXPECT_EQ(sniff_content_type(bytes), c.type) << c.content;
    }
}

// The text after the last dot is looked up case-sensitively, and a name with no dot is looked up
// whole, so css gives text/css. Anything not in the table, including png, CSS, gz, d/file or an
// empty extension, falls back to text/html.
TEST(AssetExtensionTable, EveryRowAndTheCatchAll) {
    struct Case {
        std::string_view name;
        std::string_view type;
    };
    for (Case c : {
             Case{"a.bin", "application/octet-stream"},
             Case{"a.css", "text/css"},
             Case{"a.less", "text/css"},
             Case{"a.sass", "text/css"},
             Case{"a.styl", "text/css"},
             Case{"a.csv", "text/csv"},
             Case{"a.html", "text/html"},
             Case{"a.ico", "image/vnd.microsoft.icon"},
             Case{"a.js", "text/javascript"},
             Case{"a.mjs", "text/javascript"},
             Case{"a.json", "application/json"},
             Case{"a.jsonld", "application/ld+json"},
             Case{"a.mp4", "video/mp4"},
             Case{"a.rtf", "application/rtf"},
             Case{"a.svg", "image/svg+xml"},
             Case{"a.txt", "text/plain"},
             Case{"a.png", "text/html"},
             Case{"a.CSS", "text/html"},
             Case{"archive.tar.gz", "text/html"},
             Case{"dir.d/file", "text/html"},
             Case{"css", "text/css"},
             Case{"txt", "text/plain"},
             Case{"noext", "text/html"},
             Case{"trailing.", "text/html"},
             Case{"", "text/html"},
         }) {
        EXPECT_EQ(content_type_by_extension(c.name), c.type) << c.name;
    }
}

// Precedence traced: pic.svg is image/svg+xml whatever its bytes. Otherwise a sniffed type wins,
// so notes.txt holding <p> is text/html and logo.bin with a PNG signature is image/png. Only when
// sniffing finds nothing does the extension decide, as for favicon.ico holding non-HTML bytes or
// app.js holding code.
TEST(AssetContentType, SvgByNameElseSniffedElseExtension) {
    struct Case {
        std::string_view name;
        std::string_view content;
        std::string_view type;
    };
    for (Case c : {
             Case{"pic.svg", "<html>", "image/svg+xml"},
             Case{"pic.svg", "\x89PNG", "image/svg+xml"},
             Case{"notes.txt", "<p>hi</p>", "text/html"},
             Case{"notes.txt", "hi", "text/plain"},
             Case{"logo.bin", "\x89PNG", "image/png"},
             Case{"favicon.ico", "<!doctype html>", "text/html"},
             Case{"favicon.ico", "\0\0\1\0"sv, "image/vnd.microsoft.icon"},
             Case{"app.js", "<div>", "text/html"},
             Case{"app.js", "let a = 1;", "text/javascript"},
         }) {
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.content.data()),
                                       c.content.size());
        EXPECT_EQ(asset_content_type(c.name, bytes), c.type) << c.name << " " << c.content;
    }
}

}  // namespace
}  // namespace halvane

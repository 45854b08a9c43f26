// The checked-in artwork and splash page: the formats the build and the windows rely on.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace halvane {
namespace {

using test::read_source_file;

// Reads a big-endian 32-bit value starting at the given index; for example, the bytes 00 00 00 0D
// give 13. PNG chunk lengths and IHDR fields use this order.
uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
    return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) |
           d[at + 3];
}
// Reads a little-endian value of 1 to 4 bytes; the byte at the highest address is shifted in
// first. For example, the bytes 06 00 give 6. ICO header and directory fields use this order.
uint32_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | d[at + static_cast<size_t>(i)];
    }
    return v;
}

struct PngInfo {
    std::vector<std::string> chunks;
    uint32_t width = 0, height = 0;
    // These fields stay 0 if no 13-byte IHDR chunk is found.
    int depth = 0, colour = 0, interlace = 0;
};

// Walks the chunk list; fails the test on a malformed file.
PngInfo read_png_info(const std::vector<uint8_t>& png) {
    static const std::vector<uint8_t> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PngInfo info;
    EXPECT_TRUE(png.size() >= 8 && std::equal(kSignature.begin(), kSignature.end(), png.begin()));
    size_t pos = 8;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so every chunk adds
    // 12 bytes beyond its data. The loop stops when fewer than 12 bytes remain.
    while (pos + 12 <= png.size()) {
        uint32_t length = be32(png, pos);
        info.chunks.emplace_back(png.begin() + static_cast<long>(pos) + 4,
                                 png.begin() + static_cast<long>(pos) + 8);
        // The 13 bytes of IHDR data are width, height, bit depth, colour type, compression, filter
        // and interlace, so they sit at pos+8 through pos+20.
        if (info.chunks.back() == "IHDR" && length == 13) {
            info.width = be32(png, pos + 8);
            info.height = be32(png, pos + 12);
            info.depth = png[pos + 16];
            info.colour = png[pos + 17];
            info.interlace = png[pos + 20];
        }
        // The length is widened before it is added, so a large chunk length cannot wrap in 32
        // bits. A chunk that runs past the end stops the loop, and the check below then fails.
        pos += 12 + size_t{length};
    }
    // This catches a file that is truncated inside a chunk and a file with bytes after its last
    // chunk.
    EXPECT_EQ(pos, png.size()) << "chunks do not end with the file";
    return info;
}

TEST(SplashLogo, Is256SquareRgbaWithOnlyTheThreeCriticalChunks) {
    PngInfo info = read_png_info(read_source_file("frontend/logo.png"));
    EXPECT_EQ(info.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(info.width, 256u);
    EXPECT_EQ(info.height, 256u);
    EXPECT_EQ(info.depth, 8);
    // Colour type 6 is RGBA in the PNG format.
    EXPECT_EQ(info.colour, 6);
    EXPECT_EQ(info.interlace, 0);
}

TEST(ProgramIcon, SixPngImagesInOrderThe256OneBeingTheLogo) {
    auto ico = read_source_file("icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    // The ICO header is a reserved 0, then type 1, then an image count that must be 6.
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u);  // icon, not cursor
    ASSERT_EQ(le(ico, 4, 2), 6u);
    ASSERT_GE(ico.size(), 6u + 6 * 16);

    // These are the sizes in directory order. The one-byte width and height fields store 256 as 0.
    const uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
    // The images must start right after the 6-byte header and six 16-byte entries (byte 102) and
    // follow each other with no gaps. The check after the loop requires the last image to end at
    // the end of the file.
    size_t expected_offset = 6 + 6 * 16;
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        size_t entry = 6 + 16 * i;
        uint32_t dim = sizes[i] == 256 ? 0 : sizes[i];
        EXPECT_EQ(ico[entry], dim);
        EXPECT_EQ(ico[entry + 1], dim);
        EXPECT_EQ(ico[entry + 2], 0);  // no palette
        // Each entry must give 1 colour plane and 32 bits per pixel.
        EXPECT_EQ(le(ico, entry + 4, 2), 1u);
        EXPECT_EQ(le(ico, entry + 6, 2), 32u);
        uint32_t size = le(ico, entry + 8, 4);
        uint32_t offset = le(ico, entry + 12, 4);
        EXPECT_EQ(offset, expected_offset);
        ASSERT_LE(size_t{offset} + size, ico.size());
        expected_offset = size_t{offset} + size;

        std::vector<uint8_t> png(ico.begin() + offset, ico.begin() + offset + size);
        PngInfo info = read_png_info(png);
        EXPECT_EQ(info.width, sizes[i]);
        EXPECT_EQ(info.height, sizes[i]);
        EXPECT_EQ(info.depth, 8);
        EXPECT_EQ(info.colour, 6);
        if (sizes[i] == 256) {
            // The 256-pixel image must be byte-identical to the splash logo file.
            EXPECT_EQ(png, read_source_file("frontend/logo.png"));
        }
    }
    EXPECT_EQ(expected_offset, ico.size());
}

std::string page_text() {
    auto page = read_source_file("frontend/index.html");
    return {page.begin(), page.end()};
}

TEST(SplashPage, IsTheSelfContainedDocumentTheWindowExpects) {
    const std::string page = page_text();
    EXPECT_TRUE(page.starts_with("<!doctype html>"));
    for (const char* part : {
             "<html lang=\"en\">",
             "<meta charset=\"utf-8\">",
             "<title>Halvane</title>",
             "background:#0d1117",
             "color:#e6edf3",
             "font:14px system-ui,sans-serif",
             "overflow:hidden",
             "border:1px solid #2d333b",
             "border-radius:10px",
             "box-sizing:border-box",
             "gap:16px",
             "width:84px;height:84px",
             "image-rendering:-webkit-optimize-contrast",
             "font-size:18px",
             "font-weight:700",
             "letter-spacing:.2px",
             "gap:10px",
             "color:#9aa5b1",
             "border:2.5px solid #2d333b",
             "border-top-color:#f0a832",
             "border-radius:50%",
             "animation:s 1s linear infinite",
             "@keyframes s{to{transform:rotate(360deg)}}",
             "position:absolute",
             "bottom:10px",
             "left:0;right:0",
             "text-align:center",
             "font-size:11px",
             "color:#586271",
             "<img class=\"logo\" src=\"logo.png\" alt=\"\">",
             "<div class=\"name\">Halvane</div>",
             "Starting\xE2\x80\xA6</span>",
             "<div class=\"ver\" id=\"ver\"></div>",
             "window.__APP_VERSION__",
         }) {
        // Each part is matched as an exact substring, so spacing, quoting and attribute order must
        // match exactly.
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    // One script, at the end of the body; nothing fetched from elsewhere.
    EXPECT_EQ(page.find("<script"), page.rfind("<script"));
    EXPECT_LT(page.find("</script>"), page.find("</body>"));
    // Only "</script>" and a newline may lie between the start of "</script>" and "</body>".
    EXPECT_EQ(page.find("</body>") - page.find("</script>"), std::string("</script>\n").size());
    EXPECT_EQ(page.find("http"), std::string::npos);
    // Having no "//" also rules out protocol-relative URLs and JavaScript line comments.
    EXPECT_EQ(page.find("//"), std::string::npos);
    EXPECT_EQ(page.find("..."), std::string::npos);  // the ellipsis is the one character
}

// Runs the page's script under Node.js with a stand-in document, once per value of the
// version global; returns the text the script gave the version line.
std::string version_line_for(const std::string& global_setup) {
    const std::string page = page_text();
    size_t open = page.find("<script>");
    size_t close = page.find("</script>");
    EXPECT_NE(open, std::string::npos);
    // The script is the text between the first "<script>" and the first "</script>"; 8 is the
    // length of "<script>".
    std::string script = page.substr(open + 8, close - open - 8);

    auto dir =
        std::filesystem::temp_directory_path() / ("halvane-splash-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto harness = dir / "harness.js";
    {
        std::ofstream out(harness);
        // window is aliased to globalThis, so global_setup's assignment to window.__APP_VERSION__
        // is what the script reads. The element starts as "untouched", so a script that never
        // writes to it is visible in the result, and the brackets make an empty text
        // distinguishable.
        out << "const el = { textContent: 'untouched' };\n"
               "globalThis.window = globalThis;\n"
               "globalThis.document = { getElementById: (id) => id === 'ver' ? el : null };\n"
            << global_setup << "\n"
            << script << "\nprocess.stdout.write('[' + el.textContent + ']');\n";
    }
    std::string command = "node " + harness.string() + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) {
            output.append(buf.data(), n);
        }
        // A nonzero status from pclose, such as a script error under node, fails the test with
        // node's output.
        EXPECT_EQ(::pclose(pipe), 0) << output;
    }
    std::filesystem::remove_all(dir);
    return output;
}

TEST(SplashPage, ScriptWritesTheVersionLine) {
    // A set version is shown with a "v" prefix. A missing or empty version gives "[]" rather than
    // "[untouched]", so in both cases the script writes an empty text.
    EXPECT_EQ(version_line_for("window.__APP_VERSION__='1.1.5';"), "[v1.1.5]");
    EXPECT_EQ(version_line_for(""), "[]");
    EXPECT_EQ(version_line_for("window.__APP_VERSION__='';"), "[]");
}

}  // namespace
}  // namespace halvane

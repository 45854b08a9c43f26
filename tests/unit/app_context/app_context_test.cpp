/*
 * Checks the AppContext that create_app_context builds from the embedded asset table: every field
 * of the settings record, the updater plugin section and its typed reading, the package identity,
 * the absent members, how the asset table is held, and the default window icon. Most tests share
 * one context, built on first use by context(). Two helpers work apart from the code under test. A
 * Base64 decoder checks the updater key's minisign file layout, and a libpng row-by-row decoder
 * reads the first image of icons/icon.ico so the icon's pixels can be compared byte for byte.
 */
#include "app_context/app_context.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

#include "app_context/build_settings.h"
#include "app_context/embedded_assets.h"
#include "app_context/updater_settings.h"

namespace halvane::app_context {
namespace {

// The endpoint must end with this path and query, with the placeholders kept unexpanded in the
// settings.
constexpr std::string_view kEndpointTail =
    "/portal/update.php?target={{target}}&arch={{arch}}&current={{current_version}}";

// The function-local static is built once, on first call, and lives until the program ends. This
// lets tests compare pointers into its members.
const AppContext& context() {
    static const AppContext ctx = create_app_context(make_embedded_asset_table());
    return ctx;
}

// A file that cannot be opened records a failure and yields an empty vector.
std::vector<uint8_t> read_source_file(std::string_view relative) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + std::string(relative),
                     std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AppSettings, EveryValueOfTheRecord) {
    const AppSettings& s = context().settings;
    EXPECT_EQ(s.identifier, "com.quellon.halvane");
    EXPECT_EQ(s.product_name, "Halvane");
    EXPECT_EQ(s.product_version, "1.1.5");
    EXPECT_FALSE(s.main_program_name.has_value());
    EXPECT_EQ(s.frontend_folder, std::filesystem::path("frontend"));
    EXPECT_FALSE(s.dev_address.has_value());
    EXPECT_EQ(s.bundle_icons, (std::vector<std::filesystem::path>{"icons/icon.ico"}));
    EXPECT_EQ(s.side_programs, (std::vector<std::filesystem::path>{"binaries/node"}));
    EXPECT_TRUE(s.window_entries.empty());
    EXPECT_FALSE(s.global_page_api);
    EXPECT_FALSE(s.tray_icon.has_value());
    EXPECT_FALSE(s.macos_private_api);
    EXPECT_FALSE(s.gtk_application_id);
}

TEST(AppSettings, SecuritySettingsHoldNoPolicyNorHeaders) {
    const SecuritySettings& sec = context().settings.security;
    EXPECT_FALSE(sec.content_security_policy.has_value());
    EXPECT_FALSE(sec.dev_content_security_policy.has_value());
    EXPECT_FALSE(sec.freeze_prototype);
    EXPECT_FALSE(sec.asset_csp_untouched);
    EXPECT_FALSE(sec.asset_protocol_enabled);
    EXPECT_TRUE(sec.asset_protocol_scope.empty());
    EXPECT_EQ(sec.pattern, SecurityPattern::plain);
    EXPECT_TRUE(sec.capabilities.empty());
    EXPECT_FALSE(sec.response_headers.has_value());
}

TEST(AppSettings, ExactlyOnePluginSectionTheUpdaters) {
    const auto& plugins = context().settings.plugins;
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins.begin()->first, "updater");
    // Lookups are exact and case-sensitive, so neither "Updater" nor "" may match the "updater"
    // key.
    for (std::string_view other :
         {"single-instance", "shell", "process", "dialog", "Updater", ""}) {
        EXPECT_EQ(plugins.find(other), plugins.end()) << other;
    }
}

TEST(UpdaterSection, HoldsTheThreeKeysWithTheBuildValues) {
    const nlohmann::json& section = context().settings.plugins.at("updater");
    ASSERT_TRUE(section.is_object());
    EXPECT_EQ(section.size(), 3u);

    ASSERT_TRUE(section.at("endpoints").is_array());
    ASSERT_EQ(section.at("endpoints").size(), 1u);
    const std::string endpoint = section.at("endpoints")[0].get<std::string>();
    EXPECT_EQ(endpoint, build_settings::kUpdateEndpoint);
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with(kEndpointTail));
    for (const char* placeholder : {"{{target}}", "{{arch}}", "{{current_version}}"}) {
        EXPECT_NE(endpoint.find(placeholder), std::string::npos) << placeholder;
    }

    EXPECT_EQ(section.at("pubkey").get<std::string>(), build_settings::kUpdatePubkey);
    // JSON equality compares the whole object, so "windows" must hold "installMode" and nothing
    // else.
    EXPECT_EQ(section.at("windows"), (nlohmann::json{{"installMode", "passive"}}));
}

// Decodes the standard Base64 alphabet and stops at the first '='. Each character adds 6 bits, and
// whenever 8 or more bits are buffered the top byte is emitted. For example, "QUJD" gives 16, 20,
// 9 and 3, whose 24 bits split into the bytes 0x41, 0x42 and 0x43.
std::vector<uint8_t> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    // acc is never masked. Older bits wrap out of the unsigned 32-bit value, which is well
    // defined, and only the low bits below the current bits count reach the emitted byte.
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        int v = value(c);
        EXPECT_GE(v, 0) << "not Base64: " << c;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

// The product's key: the Base64 text of a standard minisign public-key file.
TEST(UpdaterSection, PubkeyIsAMinisignPublicKeyFile) {
    const std::string_view pubkey = build_settings::kUpdatePubkey;
    // 152 characters, a multiple of 4, decode to at most 114 bytes of file text.
    EXPECT_EQ(pubkey.size(), 152u);
    auto file = base64_decode(pubkey);
    std::string text(file.begin(), file.end());
    size_t newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    std::string comment = text.substr(0, newline);
    std::string key_line = text.substr(newline + 1);
    // The second line, the key's Base64 text, must end with a newline. That newline is removed
    // before the line is decoded.
    ASSERT_TRUE(key_line.ends_with('\n'));
    key_line.pop_back();
    EXPECT_TRUE(comment.starts_with("untrusted comment: minisign public key "));

    auto key = base64_decode(key_line);
    ASSERT_EQ(key.size(), 42u);  // "Ed", 8-byte key id, 32-byte Ed25519 key
    EXPECT_EQ(key[0], 'E');
    EXPECT_EQ(key[1], 'd');
    uint64_t id = 0;
    // The key-id bytes 2 to 9 are read as a little-endian number: byte 9 is shifted in first and
    // so ends up most significant. The id is then printed as 16 uppercase hex digits, which must
    // end the comment line.
    for (int i = 9; i >= 2; --i) {
        id = (id << 8) | key[static_cast<size_t>(i)];
    }
    char hex[17];
    // The 17-byte buffer holds 16 hex digits and the terminating NUL.
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(id));
    EXPECT_TRUE(comment.ends_with(hex)) << comment << " vs " << hex;
}

TEST(UpdaterSection, TypedReadingOfTheProductSection) {
    auto settings = read_updater_settings(context().settings);
    // The streamed message is evaluated only when the assertion fails, so error() is called only
    // when the result holds no value.
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->endpoints,
              (std::vector<std::string>{std::string(build_settings::kUpdateEndpoint)}));
    EXPECT_EQ(settings->pubkey, build_settings::kUpdatePubkey);
    EXPECT_EQ(settings->install_mode, InstallMode::passive);
    EXPECT_TRUE(settings->installer_args.empty());
    EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
    EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
    EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
    EXPECT_TRUE(validate_updater_settings(*settings).has_value());
}

TEST(PackageIdentity, NameVersionAndConstantTexts) {
    const PackageIdentity& p = context().package;
    EXPECT_EQ(p.app_name, "Halvane");
    EXPECT_EQ(p.app_version.major, 1u);
    EXPECT_EQ(p.app_version.minor, 1u);
    EXPECT_EQ(p.app_version.patch, 5u);
    EXPECT_TRUE(p.app_version.pre.empty());
    EXPECT_TRUE(p.app_version.build.empty());
    // The parsed version must print back to the same "1.1.5" text held in the settings and in the
    // build constant.
    EXPECT_EQ(p.app_version.to_string(), context().settings.product_version);
    EXPECT_EQ(p.app_version.to_string(), build_settings::kProjectVersion);
    // Present but empty: a text, not an optional.
    static_assert(std::is_same_v<decltype(p.authors), std::string_view>);
    EXPECT_TRUE(p.authors.empty());
    EXPECT_EQ(p.description, "Halvane operator desktop shell");
    EXPECT_EQ(p.package_name, "halvane-desktop");
    // The name is a copy of its own, not the settings' string.
    EXPECT_NE(p.app_name.data(), context().settings.product_name->data());
}

TEST(AppContextMembers, AbsentMembers) {
    EXPECT_FALSE(context().app_icon.has_value());
    EXPECT_FALSE(context().page_api_scripts.has_value());
}

TEST(AppContextMembers, HoldsTheAssetTableItWasGiven) {
    AssetTable table = make_embedded_asset_table();
    AppContext ctx = create_app_context(table);
    // The pointers are equal, so the context views the table's entries in place. The table is
    // declared first, so it outlives ctx here.
    EXPECT_EQ(ctx.assets.iterate().data(), table.entries.data());
    EXPECT_EQ(ctx.assets.iterate().size(), 2u);
    EXPECT_TRUE(ctx.assets.get("/index.html").has_value());

    // An empty table yields empty assets but the same settings identifier, so the settings stay
    // the same without any asset entries.
    AppContext empty = create_app_context(AssetTable{});
    EXPECT_TRUE(empty.assets.iterate().empty());
    EXPECT_EQ(empty.settings.identifier, ctx.settings.identifier);
}

// The first image of icons/icon.ico, decoded here with libpng's row interface (the build uses
// its simplified one).
struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // An empty error means decoding succeeded and width, height and rgba are filled in.
    std::string error;
};

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    // pos is the read offset into data[0, size). It never passes size, because read_from_memory
    // checks the remaining length first.
    size_t pos;
};

// This is libpng's read callback. Since pos never exceeds size, size - pos cannot underflow. On a
// short read, png_error long-jumps back to the setjmp in decode_first_icon_image.
void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->size - r->pos < length) {
        png_error(png, "read past the end");
    }
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

Decoded decode_first_icon_image() {
    Decoded d;
    // These objects are static so they keep defined values across the longjmp. Locals changed
    // between setjmp and longjmp would be indeterminate unless volatile.
    static std::vector<uint8_t> ico;
    ico = read_source_file("icons/icon.ico");
    if (ico.size() < 22) {
        d.error = "short file";
        return d;
    }
    // The 22 bytes are the 6-byte ICO header plus the first 16-byte directory entry. Bytes 14 to
    // 17 are the image size and bytes 18 to 21 its file offset, both little-endian. The top byte
    // is widened to uint32_t so that shifting a byte of 128 or more by 24 cannot overflow int.
    uint32_t size = ico[14] | (ico[15] << 8) | (ico[16] << 16) | (uint32_t{ico[17]} << 24);
    uint32_t offset = ico[18] | (ico[19] << 8) | (ico[20] << 16) | (uint32_t{ico[21]} << 24);
    // The offset is checked first, so ico.size() - offset cannot underflow in the second test.
    if (offset > ico.size() || size > ico.size() - offset) {
        d.error = "image outside the file";
        return d;
    }
    static MemoryReader reader;
    reader = MemoryReader{ico.data() + offset, size, 0};

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    static std::vector<uint8_t> pixels;
    static std::vector<png_bytep> rows;
    static png_uint_32 width, height;
    // setjmp returns nonzero when libpng's error handling long-jumps back. The structures are then
    // freed and the error is reported.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        d.error = "libpng failed";
        return d;
    }
    png_set_read_fn(png, &reader, read_from_memory);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Only non-interlaced 8-bit RGBA is accepted. That way every row is exactly width * 4 bytes
    // and no libpng transforms are needed.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        d.error = "not 8-bit RGBA";
        return d;
    }
    // For the 32×32 image this gives 32 * 32 * 4 = 4096 bytes, the size the icon test expects.
    pixels.assign(size_t{width} * height * 4, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        // The row pointers point into one contiguous buffer, so the result is row-major RGBA with
        // no padding.
        rows[y] = pixels.data() + size_t{y} * width * 4;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    d.width = width;
    d.height = height;
    d.rgba = pixels;
    return d;
}

TEST(DefaultWindowIcon, IsTheFirstImageOfTheProgramIconDecoded) {
    ASSERT_TRUE(context().default_window_icon.has_value());
    const RgbaImage& icon = *context().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Referred to in place, not copied.
    EXPECT_EQ(icon.rgba.data(), default_window_icon_pixels().data());

    Decoded expected = decode_first_icon_image();
    ASSERT_TRUE(expected.error.empty()) << expected.error;
    EXPECT_EQ(expected.width, 32u);
    EXPECT_EQ(expected.height, 32u);
    // The four-iterator form of std::equal also requires both ranges to have the same length.
    EXPECT_TRUE(
        std::equal(icon.rgba.begin(), icon.rgba.end(), expected.rgba.begin(), expected.rgba.end()));
    // Transparent outside the badge, opaque inside it.
    EXPECT_EQ(icon.rgba[3], 0);
    // Index 3 is the alpha of pixel (0, 0). (16 * 32 + 16) * 4 + 3 = 2115 is the alpha of the
    // pixel at row 16, column 16, near the centre.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
}  // namespace halvane::app_context

/*
 * Checks AssetProvider against two kinds of table: the embedded one from
 * make_embedded_asset_table, compared byte for byte with the frontend source files, and
 * FixtureTable tables built per test. Entries hold Brotli streams. iterate lists them in table
 * order with their stored bytes. get decodes one entry by exact key and gives an empty optional
 * when the key is unknown or the stream does not decode. content_hashes joins the table's global
 * hashes with those of one page.
 */
#include "app_context/asset_provider.h"

#include <gtest/gtest.h>

#include <random>

#include "app_context/embedded_assets.h"
#include "test_support.h"

namespace halvane::app_context {
namespace {

using test::bytes_of;
using test::FixtureTable;
using test::read_source_file;

// The embedded table holds exactly two entries, and iterate gives them in table order, so index 0
// is the page and index 1 the logo; later tests index into iterate() on that basis.
TEST(EmbeddedAssets, HoldsThePageAndTheLogoInTableOrder) {
    AssetProvider assets(make_embedded_asset_table());
    auto entries = assets.iterate();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "/index.html");
    EXPECT_EQ(entries[1].key, "/logo.png");
}

TEST(EmbeddedAssets, StoredStreamsDecodeToTheFrontendFiles) {
    AssetProvider assets(make_embedded_asset_table());
    const char* files[] = {"frontend/index.html", "frontend/logo.png"};
    auto entries = assets.iterate();
    // files lines up with iterate() by index, so this size check must pass before the loop reads
    // files[i].
    ASSERT_EQ(entries.size(), std::size(files));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // Each entry is checked twice: its stored stream decoded directly, and get on its key,
        // which must give the same bytes.
        auto decoded = decode_brotli(entries[i].stored);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, read_source_file(files[i]));
        EXPECT_EQ(assets.get(entries[i].key), read_source_file(files[i]));
    }
}

TEST(EmbeddedAssets, TheAlreadyCompressedLogoIsStillStoredCompressed) {
    AssetProvider assets(make_embedded_asset_table());
    // Index 1 is the logo, per the table order checked above.
    auto logo = assets.iterate()[1];
    // Brotli's stream of an incompressible file is a little larger than the file.
    EXPECT_NE(std::vector<uint8_t>(logo.stored.begin(), logo.stored.end()),
              read_source_file("frontend/logo.png"));
    // Differing bytes alone would not show the stream is Brotli, so decoding it must also succeed.
    EXPECT_TRUE(decode_brotli(logo.stored).has_value());
}

// get hands back a fresh buffer on each call: the two results are equal but at different
// addresses, and flipping a byte in one changes neither the other nor what a later get returns.
TEST(EmbeddedAssets, TwoGetsGiveEqualIndependentBuffers) {
    AssetProvider assets(make_embedded_asset_table());
    auto first = assets.get("/index.html");
    auto second = assets.get("/index.html");
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(first->empty());
    EXPECT_EQ(*first, *second);
    EXPECT_NE(first->data(), second->data());
    (*first)[0] ^= 0xff;
    EXPECT_EQ(*second, read_source_file("frontend/index.html"));
    EXPECT_EQ(assets.get("/index.html"), read_source_file("frontend/index.html"));
}

// Lookup compares the whole key byte for byte, with no trimming, case folding or slash clean-up;
// each near miss here differs from a real key in one such way.
TEST(EmbeddedAssets, OnlyTheExactKeyFindsAnEntry) {
    AssetProvider assets(make_embedded_asset_table());
    for (std::string_view key :
         {"", "/", "index.html", "logo.png", "/LOGO.png", "/Index.html", "/index.htm",
          "/index.html/", "/logo.png ", "//logo.png", "/logo.pn"}) {
        SCOPED_TRACE(std::string(key));
        EXPECT_FALSE(assets.get(key).has_value());
    }
    // The explicit length of 10 keeps the trailing NUL, so this key is the real one plus one byte
    // and must also miss.
    EXPECT_FALSE(assets.get(std::string_view("/logo.png\0", 10)).has_value());
}

// The embedded table carries no global or per-page hashes, so every key, known or not, gets an
// empty list.
TEST(EmbeddedAssets, NoContentHashes) {
    AssetProvider assets(make_embedded_asset_table());
    EXPECT_TRUE(assets.content_hashes("/index.html").empty());
    EXPECT_TRUE(assets.content_hashes("/logo.png").empty());
    EXPECT_TRUE(assets.content_hashes("/elsewhere.html").empty());
}

TEST(AssetProvider, SetupDoesNothing) {
    FixtureTable fixture;
    fixture.add("/a.txt", "alpha");
    AssetProvider assets(fixture.table());
    assets.setup();
    EXPECT_EQ(assets.get("/a.txt"), bytes_of("alpha"));
    EXPECT_EQ(assets.iterate().size(), 1u);
}

// Equal data() pointers show that iterate on the copy and on the original look at the same entries
// array, so copying a provider does not copy the table.
TEST(AssetProvider, CopiesShareTheTable) {
    FixtureTable fixture;
    fixture.add("/a.txt", "alpha").add("/b.txt", "beta");
    AssetProvider original(fixture.table());
    AssetProvider copy = original;
    EXPECT_EQ(copy.iterate().data(), original.iterate().data());
    EXPECT_EQ(copy.get("/b.txt"), bytes_of("beta"));
}

TEST(AssetProvider, FindsEveryKeyOfALargerTable) {
    FixtureTable fixture;
    std::vector<std::string> keys;
    // Forty keys, /f100.txt to /f139.txt, each stored with itself as content.
    for (int i = 0; i < 40; ++i) {
        keys.push_back("/f" + std::to_string(100 + i) + ".txt");
    }
    for (const auto& key : keys) {
        fixture.add(key, key);
    }
    AssetProvider assets(fixture.table());
    for (const auto& key : keys) {
        EXPECT_EQ(assets.get(key), bytes_of(key)) << key;
    }
    // The misses sit just below and just above that range, and /f1205.txt starts with the real key
    // /f120.txt, so a lookup that stopped at a prefix would wrongly succeed.
    EXPECT_FALSE(assets.get("/f099.txt").has_value());
    EXPECT_FALSE(assets.get("/f140.txt").has_value());
    EXPECT_FALSE(assets.get("/f1205.txt").has_value());
}

// Sizes around the decoder's 4,096-byte windows, compressible and not.
TEST(AssetProvider, DecodesContentOfEverySizeAcrossTheWindows) {
    // A fixed seed keeps the random contents the same on every run. Repetitive content (i % 7)
    // compresses well and random content hardly at all, so both kinds of stream are decoded at
    // each size, including zero.
    std::mt19937 rng(7);
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097},
                        size_t{8192}, size_t{100000}}) {
        for (bool random : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (random ? " random" : " repetitive"));
            std::vector<uint8_t> content(size);
            for (size_t i = 0; i < size; ++i) {
                content[i] = random ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i % 7);
            }
            FixtureTable fixture;
            fixture.add("/x", content);
            AssetProvider assets(fixture.table());
            auto decoded = assets.get("/x");
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, content);
        }
    }
}

TEST(AssetProvider, ADamagedStreamCountsAsAbsent) {
    // Values below 32 give a stream that compresses only partly, large enough to pass the
    // 4,096-byte edge used by one case below.
    std::vector<uint8_t> content(20000);
    std::mt19937 rng(3);
    for (auto& b : content) {
        b = static_cast<uint8_t>(rng() % 32);
    }
    const std::vector<uint8_t> good = test::brotli_compress(content);
    // Without this, the cut at 4,096 bytes would keep the whole stream and that case would not be
    // damaged.
    ASSERT_GT(good.size(), 4096u);

    struct Case {
        const char* name;
        std::vector<uint8_t> stored;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"first byte only", {good.begin(), good.begin() + 1}});
    cases.push_back({"cut inside the first window", {good.begin(), good.begin() + 100}});
    cases.push_back({"cut at a window edge", {good.begin(), good.begin() + 4096}});
    cases.push_back({"last byte missing", {good.begin(), good.end() - 1}});
    auto trailing = good;
    trailing.push_back(0);
    // A stream followed by one extra byte must be rejected too, so decoding has to end exactly at
    // the stream's end.
    cases.push_back({"a byte after the end", trailing});
    cases.push_back({"not brotli", bytes_of("plain text, never compressed")});
    cases.push_back({"all ones", std::vector<uint8_t>(64, 0xff)});

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each damage is checked at both levels: decode_brotli directly, and get through a
        // provider, which reports it as a missing key.
        EXPECT_FALSE(decode_brotli(c.stored).has_value());
        FixtureTable fixture;
        fixture.add_stored("/x", c.stored);
        AssetProvider assets(fixture.table());
        EXPECT_FALSE(assets.get("/x").has_value());
        EXPECT_EQ(assets.iterate().size(), 1u);  // still listed, with its stored bytes
    }
    // The undamaged stream decodes to the content, so every failure above comes from the damage
    // alone.
    EXPECT_EQ(decode_brotli(good), content);
}

// Global hashes come first, then those of the page whose key matches exactly; a path with no page
// entry, including one differing only in case, gets the globals alone.
TEST(AssetProvider, ContentHashesAreTheGlobalOnesThenThePagesOwn) {
    static constexpr CspHash kGlobal[] = {"'sha256-g1'", "'sha256-g2'"};
    static constexpr CspHash kPageA[] = {"'sha256-a1'"};
    static constexpr CspHash kPageB[] = {"'sha256-b1'", "'sha256-b2'"};
    static constexpr PageHashes kPages[] = {{"/a.html", kPageA}, {"/b.html", kPageB}};
    // The table has no asset entries, only the hash lists, so hashes are found without any stored
    // file behind them.
    AssetProvider assets(AssetTable{{}, kGlobal, kPages});

    using List = std::vector<CspHash>;
    EXPECT_EQ(assets.content_hashes("/a.html"),
              (List{"'sha256-g1'", "'sha256-g2'", "'sha256-a1'"}));
    EXPECT_EQ(assets.content_hashes("/b.html"),
              (List{"'sha256-g1'", "'sha256-g2'", "'sha256-b1'", "'sha256-b2'"}));
    EXPECT_EQ(assets.content_hashes("/c.html"), (List{"'sha256-g1'", "'sha256-g2'"}));
    EXPECT_EQ(assets.content_hashes("/A.html"), (List{"'sha256-g1'", "'sha256-g2'"}));
}

TEST(AssetProvider, AnEmptyTableFindsNothing) {
    AssetProvider assets(AssetTable{});
    EXPECT_FALSE(assets.get("/index.html").has_value());
    EXPECT_TRUE(assets.iterate().empty());
    EXPECT_TRUE(assets.content_hashes("/index.html").empty());
}

}  // namespace
}  // namespace halvane::app_context

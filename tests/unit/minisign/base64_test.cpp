/*
 * Tests Base64 encoding and decoding with the standard alphabet and '=' padding. A parameterized
 * table gives, for each input, either the decoded bytes or the exact failure text. Encoding is
 * checked against fixed strings and with a seeded random round trip over many lengths.
 */
#include "platform/base64/base64.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace halvane::platform {
namespace {

// expected holds the decoded bytes when ok is true and the exact error message when it is false.
struct DecodeCase {
    std::string input;
    std::string expected;  // the bytes, or the failure text
    bool ok;
};

// Prints only the input, so each failing case is named by the text it decoded.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.input);
}

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, GivesBytesOrTheFailureText) {
    const DecodeCase& c = GetParam();
    auto decoded = base64_decode(c.input);
    if (c.ok) {
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(*decoded, c.expected);
    } else {
        // The streamed value is only evaluated when the assertion fails, that is, when decoding
        // wrongly succeeded and *decoded is valid.
        ASSERT_FALSE(decoded.has_value()) << "decoded to " << *decoded;
        EXPECT_EQ(decoded.error().message, c.expected);
    }
}

// Offsets are zero-based positions of the bad symbol and symbols are given as byte values. For
// "QR==", 'R' is 17 (binary 010001), and its low four bits must be zero for a one-byte result, so
// offset 1 is reported. "Q===" reports length 1, the symbol count before padding, while "QUJD===="
// with whole groups but extra padding reports padding instead.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64DecodeTest,
    ::testing::Values(
        DecodeCase{"", "", true}, DecodeCase{"QUJD", "ABC", true}, DecodeCase{"QQ==", "A", true},
        DecodeCase{"QUI=", "AB", true}, DecodeCase{"+/+/", std::string("\xfb\xff\xbf", 3), true},
        DecodeCase{"AAA=", std::string("\0\0", 2), true},
        // symbols outside the standard alphabet, whitespace included
        DecodeCase{"QU JD", "Invalid symbol 32, offset 2.", false},
        DecodeCase{"QUJD\n", "Invalid symbol 10, offset 4.", false},
        DecodeCase{"QUJD\r\n", "Invalid symbol 13, offset 4.", false},
        DecodeCase{"-_AA", "Invalid symbol 45, offset 0.", false},
        DecodeCase{"QUJ\xc3", "Invalid symbol 195, offset 3.", false},
        // nothing but padding may follow padding
        DecodeCase{"QQ=A", "Invalid symbol 65, offset 3.", false},
        DecodeCase{"QQ==QUJD", "Invalid symbol 81, offset 4.", false},
        // a symbol count that no byte count gives
        DecodeCase{"QUJDR", "Invalid input length: 5", false},
        DecodeCase{"Q===", "Invalid input length: 1", false},
        DecodeCase{"Q", "Invalid input length: 1", false},
        // padding missing, short or too long
        DecodeCase{"QQ", "Invalid padding", false}, DecodeCase{"QQ=", "Invalid padding", false},
        DecodeCase{"QUI", "Invalid padding", false}, DecodeCase{"QUI==", "Invalid padding", false},
        DecodeCase{"QUJD====", "Invalid padding", false}, DecodeCase{"=", "Invalid padding", false},
        // set bits after the last byte
        DecodeCase{"QR==", "Invalid last symbol 82, offset 1.", false},
        DecodeCase{"QUJ=", "Invalid last symbol 74, offset 2.", false},
        DecodeCase{"QUJDQUJ=", "Invalid last symbol 74, offset 6.", false}));

// Every output is padded to a multiple of four symbols: one input byte gives two '=' and two bytes
// give one.
TEST(Base64Test, EncodeMatchesKnownVectors) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
    EXPECT_EQ(base64_encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64_encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

TEST(Base64Test, EveryByteStringRoundTrips) {
    // A fixed seed makes the random bytes the same on every run.
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths 0 to 69 cover all three remainders modulo 3, so every padding form is exercised.
    for (std::size_t length = 0; length < 70; ++length) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            bytes += static_cast<char>(byte(engine));
        }
        std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes);
    }
}

}  // namespace
}  // namespace halvane::platform

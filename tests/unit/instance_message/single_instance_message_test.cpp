/*
 * Tests the encoder and decoder for the single-instance message record, which is a working
 * directory followed by the arguments, all joined by '|' and ended by one NUL. The encoder is
 * checked against exact byte strings. The decoder is checked on tables of byte inputs, on spans
 * with no NUL, and on a round trip through both. The decoder cases cover empty segments, stopping
 * at the first NUL or at the span's end, and replacement of invalid UTF-8.
 */
#include "platform/single_instance_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace halvane::platform {

// Readable failure output.
void PrintTo(const SingleInstanceMessage& m, std::ostream* os) {
    *os << "cwd=" << ::testing::PrintToString(m.cwd)
        << " args=" << ::testing::PrintToString(m.args);
}

namespace {

using namespace std::string_literals;

// Expected bytes wherever decoding replaces an invalid UTF-8 sequence; the "surrogate bytes" case
// shows each bad byte is replaced on its own.
const std::string kFffd = "\xEF\xBF\xBD";

// Views every byte of the string, embedded NULs included, because it uses size() rather than
// stopping at a terminator.
std::span<const std::byte> bytes_of(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

// No escaping is done, so a '|' inside an argument ("a|b") comes out as a plain separator, and an
// empty directory with no arguments is just the NUL.
TEST(EncodeSingleInstanceMessage, JoinsWithBarsAndEndsWithNul) {
    struct Case {
        std::string cwd;
        std::vector<std::string> args;
        std::string expected;
    };
    // The "s" suffix keeps the trailing NUL inside each literal; without it the string would end
    // before the NUL.
    const std::vector<Case> cases = {
        {"/home/u",
         {"/opt/halvane/halvane", "--flag", "a|b"},
         "/home/u|/opt/halvane/halvane|--flag|a|b\0"s},
        {"", {}, "\0"s},
        {"", {"prog"}, "|prog\0"s},
        {"/w", {"", ""}, "/w||\0"s},
        {"/h\xC3\xA9", {"\xE6\x97\xA5"}, "/h\xC3\xA9|\xE6\x97\xA5\0"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_single_instance_message(c.cwd, c.args), c.expected) << c.cwd;
    }
    // Pins the tag value so a change to it fails here.
    EXPECT_EQ(kSingleInstanceMessageTag, 0x0606u);
}

// The first segment becomes cwd and every later segment becomes an argument, so "/w||x|" gives cwd
// "/w" and args {"", "x", ""}.
TEST(DecodeSingleInstanceMessage, SplitsTheText) {
    struct Case {
        std::string name;
        std::string data;
        SingleInstanceMessage expected;
    };
    const std::vector<Case> cases = {
        {"ordinary", "/home/u|/opt/h|x\0"s, {"/home/u", {"/opt/h", "x"}}},
        {"bar inside an argument splits it", "/w|/opt/h|a|b\0"s, {"/w", {"/opt/h", "a", "b"}}},
        {"only the NUL", "\0"s, {"", {}}},
        {"no bytes at all", "", {"", {}}},
        {"no NUL: all bytes", "/w|/opt/h", {"/w", {"/opt/h"}}},
        {"stops at the first NUL", "/a|b\0/c|d\0"s, {"/a", {"b"}}},
        {"NUL first", "\0/a|b"s, {"", {}}},
        {"empty directory", "|/opt/h\0"s, {"", {"/opt/h"}}},
        {"empty segments kept", "/w||x|\0"s, {"/w", {"", "x", ""}}},
        {"only bars", "||", {"", {"", ""}}},
        {"invalid UTF-8 replaced", "\xFF|\xC3|ok\0"s, {kFffd, {kFffd, "ok"}}},
        {"truncated sequence before a bar", "\xE2\x82|x", {kFffd, {"x"}}},
        {"truncated sequence at the end without NUL", "/w|\xE2\x82", {"/w", {kFffd}}},
        {"surrogate bytes", "\xED\xA0\x80\0"s, {kFffd + kFffd + kFffd, {}}},
        {"valid UTF-8 stays",
         "/home/\xE6\x97\xA5|\xC3\xA9\0"s,
         {"/home/\xE6\x97\xA5", {"\xC3\xA9"}}},
        {"bytes after the NUL are not read", "/w\0\xFF|x"s, {"/w", {}}},
    };
    // The case name is printed on failure because several inputs differ only in unprintable bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(decode_single_instance_message(bytes_of(c.data)), c.expected) << c.name;
    }
}

TEST(DecodeSingleInstanceMessage, NeverReadsPastTheRecord) {
    // An exact-size heap block with no NUL: a read beyond it shows under ASan,
    // and a shorter span over a longer block must stop at its own end.
    const std::string text = "/w|/opt/h|tail";
    auto block = std::make_unique<std::byte[]>(text.size());
    std::memcpy(block.get(), text.data(), text.size());
    EXPECT_EQ(decode_single_instance_message({block.get(), text.size()}),
              (SingleInstanceMessage{"/w", {"/opt/h", "tail"}}));
    // A 6-byte span covers only "/w|/op", so the decoder must give args {"/op"} and ignore the
    // rest of the block.
    EXPECT_EQ(decode_single_instance_message({block.get(), 6}),
              (SingleInstanceMessage{"/w", {"/op"}}));
    // A zero-length span decodes to an empty directory and no arguments.
    EXPECT_EQ(decode_single_instance_message({block.get(), 0}), (SingleInstanceMessage{"", {}}));
}

// The round trip only holds when no argument contains '|', since decoding splits on every bar.
TEST(SingleInstanceMessage, RoundTripsArgumentsWithoutBars) {
    const std::vector<std::string> args = {"/opt/halvane/halvane", "--open", "", "file name.txt",
                                           "\xE6\x97\xA5\xE6\x9C\xAC"};
    const std::string record = encode_single_instance_message("/home/u", args);
    EXPECT_EQ(decode_single_instance_message(bytes_of(record)),
              (SingleInstanceMessage{"/home/u", args}));
}

}  // namespace
}  // namespace halvane::platform

#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace halvane::platform {
namespace {

struct LossyCase {
    std::string input;
    std::string expected;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
    const std::string r = "\xEF\xBF\xBD";
    const LossyCase cases[] = {
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // euro sign stays
        {"\xE2\x82", r},                   // truncated 3-byte sequence: one replacement
        {"\xE2\x82"
         "A",
         r + "A"},
        {"\xF0\x80\x80\x80", r + r + r + r},  // overlong start: every byte on its own
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xC0\xAF", r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62", "a" + r + r + r + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.input), c.expected) << "input size " << c.input.size();
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    }
}

}  // namespace
}  // namespace halvane::platform

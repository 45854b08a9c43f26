/*
 * Tests the strict JSON parser by feeding it a table of texts it must accept or refuse, and checks
 * that parse_json_document agrees on each one. Helpers build deeply nested texts to probe the
 * nesting limit: 127 levels are accepted and 128 are refused. Further tests check the built value,
 * whether numbers stay integers or become floats, that the last duplicate member wins, and that
 * member keys come out in unsigned byte order.
 */
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::platform {
namespace {

using nlohmann::json;

// depth 3 gives "[[[]]]", which is depth arrays nested inside one another.
std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// {"a":{"a":...{}...}} with `depth` objects.
std::string nested_objects(int depth) {
    // For depth 3 the loop adds two openers, giving {"a":{"a":{}}}; depth 1 gives just "{}".
    std::string text;
    for (int i = 1; i < depth; ++i) {
        text += "{\"a\":";
    }
    text += "{}";
    // One closing brace for each opener added by the loop, since the innermost "{}" closes itself.
    text += std::string(depth - 1, '}');
    return text;
}

// An object whose member holds objects and arrays, `depth` levels in all.
std::string nested_in_member(int depth) {
    std::string inner;
    // For depth 4, below is 2: inner becomes [{"k":1}] and the whole text is
    // {"s":"v","m":{"x":[{"k":1}]}}, which has four levels.
    const int below = depth - 2;  // the outer object and the member's object
    for (int i = 0; i < below; ++i) {
        inner += (i % 2 == 0) ? "[" : "{\"k\":";
    }
    inner += "1";
    // Closes in reverse order, so the bracket types match the ones opened above.
    for (int i = below - 1; i >= 0; --i) {
        inner += (i % 2 == 0) ? "]" : "}";
    }
    return "{\"s\":\"v\",\"m\":{\"x\":" + inner + "}}";
}

// accepted is the expected outcome for both parsers.
struct Case {
    std::string name;
    std::string text;
    bool accepted;
};

TEST(ParseJsonStrict, AcceptsAndRefusesTexts) {
    // "1" plus 308 zeros is 309 digits and still fits a double; one more zero overflows and must
    // be refused.
    const std::string big_int_308 = "1" + std::string(308, '0');
    const std::string big_int_309 = "1" + std::string(309, '0');
    // Boundary pairs sit side by side: 127 versus 128 levels, 1e308 versus 1e400, valid versus
    // lone surrogates, and JSON's four whitespace characters versus form feed, vertical tab and
    // no-break space.
    const std::vector<Case> cases = {
        {"empty object", "{}", true},
        {"empty array", "[]", true},
        {"top-level scalars", "0", true},
        {"top-level string", "\"s\"", true},
        {"literal", "null", true},
        {"whitespace around", " \t\n\r{} \t\n\r", true},
        {"trailing newline", "{}\n", true},
        {"1e308", "1e308", true},
        {"-1e308", "[-1e308]", true},
        {"underflow is not overflow", "1e-400", true},
        {"integer beyond 64 bits", "18446744073709551616", true},
        {"negative integer beyond 64 bits", "-9223372036854775809", true},
        {"309-digit integer", big_int_308, true},
        {"surrogate pair", "\"\\uD83D\\uDE00\"", true},
        {"escaped NUL", "\"\\u0000\"", true},
        {"raw UTF-8", "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\"", true},
        {"127 arrays", nested_arrays(127), true},
        {"127 objects", nested_objects(127), true},
        {"127 levels in a member", nested_in_member(127), true},

        {"empty text", "", false},
        {"only whitespace", " \t\r\n", false},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"two values", "{} {}", false},
        {"trailing x", "{}x", false},
        {"trailing x after space", "[] x", false},
        {"trailing NUL", std::string("{}\0", 3), false},
        {"text after a NUL", std::string("{}\0x", 4), false},
        {"NUL inside an array", std::string("[1,\0]", 6), false},
        {"form feed is not whitespace", "\f{}", false},
        {"vertical tab is not whitespace", "{}\v", false},
        {"no-break space is not whitespace", "\xC2\xA0{}", false},
        {"line comment", "{} // c", false},
        {"block comment", "/**/{}", false},
        {"trailing comma in array", "[1,]", false},
        {"trailing comma in object", "{\"a\":1,}", false},
        {"single quotes", "{'a':1}", false},
        {"NaN", "NaN", false},
        {"Infinity", "[Infinity]", false},
        {"leading zero", "01", false},
        {"plus sign", "+1", false},
        {"bare fraction", ".5", false},
        {"dangling point", "1.", false},
        {"1e400", "1e400", false},
        {"-1e400", "-1e400", false},
        {"1e400 in a member", "{\"a\":\"x\",\"b\":1e400}", false},
        {"310-digit integer", big_int_309, false},
        {"lone high surrogate", "\"\\uD800\"", false},
        {"high surrogate then letter", "\"\\uD800\\u0041\"", false},
        {"lone low surrogate", "\"\\uDC00\"", false},
        {"pair in wrong order", "\"\\uDE00\\uD83D\"", false},
        {"two high surrogates", "\"\\uD800\\uD800\"", false},
        {"lone surrogate in a key", "{\"\\uD800\":1}", false},
        {"raw control character",
         "\"a\x01"
         "b\"",
         false},
        {"raw tab", "\"a\tb\"", false},
        {"raw line feed", "\"a\nb\"", false},
        {"raw NUL in string", std::string("\"a\0b\"", 5), false},
        {"invalid UTF-8 byte", "\"\xFF\"", false},
        {"overlong UTF-8", "\"\xC0\xAF\"", false},
        {"UTF-8 encoded surrogate", "\"\xED\xA0\x80\"", false},
        {"truncated UTF-8", "\"\xE6\x97\"", false},
        {"invalid escape", "\"\\x41\"", false},
        {"128 arrays", nested_arrays(128), false},
        {"128 objects", nested_objects(128), false},
        {"128 levels in a member", nested_in_member(128), false},
        {"100000 arrays", nested_arrays(100000), false},
        {"100000 objects", nested_objects(100000), false},
        {"100000 unclosed arrays", std::string(100000, '['), false},
    };
    for (const auto& c : cases) {
        const auto result = parse_json_strict(c.text);
        EXPECT_EQ(result.has_value(), c.accepted) << c.name;
        if (!result) {
            // Every refusal must carry a message, so a caller never reports an empty error.
            EXPECT_FALSE(result.error().message.empty()) << c.name;
        }
        // The document parser must accept and refuse exactly the same texts as the strict parser.
        EXPECT_EQ(parse_json_document(c.text).has_value(), c.accepted) << c.name;
    }
}

TEST(ParseJsonStrict, BuildsTheValue) {
    const auto result = parse_json_strict(
        R"({"a":[1,-2,2.5,"x",true,false,null,{}],"b":{"c":"\u00e9\ud83d\ude00"},"k\u0000y":""})");
    // Streams the error only on failure, when error() is valid to read.
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const json expected = {
        {"a", {1, -2, 2.5, "x", true, false, nullptr, json::object()}},
        {"b", {{"c", "\xC3\xA9\xF0\x9F\x98\x80"}}},
        {std::string("k\0y", 3), ""},
    };
    EXPECT_EQ(*result, expected);
}

TEST(ParseJsonStrict, NumbersKeepTheirKind) {
    // 2^64-1 is the largest value that stays an unsigned integer.
    const auto at_limit = parse_json_strict("18446744073709551615");
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_TRUE(at_limit->is_number_unsigned());

    // 2^64 does not fit 64 bits, so it is stored as a double rather than refused.
    const auto beyond = parse_json_strict("18446744073709551616");
    ASSERT_TRUE(beyond.has_value());
    ASSERT_TRUE(beyond->is_number_float());
    EXPECT_DOUBLE_EQ(beyond->get<double>(), 18446744073709551616.0);

    // One below the smallest 64-bit signed value also falls back to a double.
    const auto negative = parse_json_strict("-9223372036854775809");
    ASSERT_TRUE(negative.has_value());
    EXPECT_TRUE(negative->is_number_float());

    const auto large = parse_json_strict("1e308");
    ASSERT_TRUE(large.has_value());
    EXPECT_DOUBLE_EQ(large->get<double>(), 1e308);
}

// A later member replaces an earlier one of the same name even when the types differ, and this
// also holds inside nested objects and objects within arrays.
TEST(ParseJsonStrict, LastDuplicateMemberWins) {
    struct Dup {
        std::string text;
        json expected;
    };
    const std::vector<Dup> cases = {
        {R"({"A":"x","A":1})", {{"A", 1}}},
        {R"({"A":1,"A":"x"})", {{"A", "x"}}},
        {R"({"A":{"b":"c"},"A":[2]})", {{"A", {2}}}},
        {R"({"A":[2],"A":{"b":"c"}})", {{"A", {{"b", "c"}}}}},
        {R"({"A":"x","B":"y","A":null})", {{"A", nullptr}, {"B", "y"}}},
        {R"({"o":{"k":1,"k":"z"},"o2":[{"k":true,"k":false}]})",
         {{"o", {{"k", "z"}}}, {"o2", {{{"k", false}}}}}},
    };
    for (const auto& c : cases) {
        const auto result = parse_json_strict(c.text);
        ASSERT_TRUE(result.has_value()) << c.text;
        EXPECT_EQ(*result, c.expected) << c.text;
    }
}

// Keys are ordered by unsigned byte value: "" first, 'B' (0x42) before 'a' (0x61), "a" before
// "ab", and 0x7F before the 0xC3 of é before the 0xF0 lead byte of the emoji. A signed char
// comparison would put the last two first.
TEST(ParseJsonStrict, MembersComeOutInUnsignedByteOrder) {
    const auto result = parse_json_strict(
        R"({"b":1,"\u00e9":2,"B":3,"a":4,"ab":5,"\u007f":6,"\ud83d\ude00":7,"":8})");
    ASSERT_TRUE(result.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : result->items()) {
        keys.push_back(key);
    }
    const std::vector<std::string> expected = {
        "", "B", "a", "ab", "b", "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80",
    };
    EXPECT_EQ(keys, expected);
}

}  // namespace
}  // namespace halvane::platform

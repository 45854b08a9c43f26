#include <gtest/gtest.h>

#include <string>

#include "platform/page_bridge/bridge_message.h"
#include "platform/page_bridge/page_scripts.h"

namespace halvane::platform {
namespace {

using nlohmann::json;
using Kind = BridgeMessageError::Kind;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, ReadsCommandAndArguments) {
    auto message = parse_bridge_message(
        R"({"cmd":"plugin:window|title","args":{"label":"main","n":[1,2]},"key":")" +
            std::string(kKey) + R"("})",
        kKey);
    ASSERT_TRUE(message) << message.error().text;
    EXPECT_EQ(message->cmd, "plugin:window|title");
    EXPECT_EQ(message->args, (json{{"label", "main"}, {"n", {1, 2}}}));
}

TEST(BridgeMessage, MissingOrNullArgsAreAnEmptyObject) {
    for (std::string args : {"", R"(,"args":null)", R"(,"args":{})"}) {
        auto message = parse_bridge_message(
            R"({"cmd":"x")" + args + R"(,"key":")" + std::string(kKey) + R"("})", kKey);
        ASSERT_TRUE(message) << args;
        EXPECT_EQ(message->args, json::object()) << args;
    }
}

struct BadMessage {
    std::string text;
    Kind kind;
    std::string error;
};

void PrintTo(const BadMessage& c, std::ostream* os) {
    *os << c.text.substr(0, 80);
}

class BadBridgeMessage : public testing::TestWithParam<BadMessage> {};

TEST_P(BadBridgeMessage, IsRejectedWithItsReason) {
    auto message = parse_bridge_message(GetParam().text, kKey);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().kind, GetParam().kind);
    EXPECT_EQ(message.error().text, GetParam().error);
}

const std::string kKeyMember = R"("key":")" + std::string(kKey) + R"(")";
const std::string kWrongKey = "page bridge request dropped: wrong key";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadBridgeMessage,
    testing::Values(
        BadMessage{"", Kind::malformed, "malformed page bridge message: not JSON"},
        BadMessage{"{", Kind::malformed, "malformed page bridge message: not JSON"},
        BadMessage{"{\"cmd\":\"x\",\"key\":\"\xff\"}", Kind::malformed,
                   "malformed page bridge message: not JSON"},
        BadMessage{R"({"cmd":"\ud800",)" + kKeyMember + "}", Kind::malformed,
                   "malformed page bridge message: not JSON"},
        BadMessage{"[1,2]", Kind::malformed, "malformed page bridge message: not an object"},
        BadMessage{R"("text")", Kind::malformed, "malformed page bridge message: not an object"},
        BadMessage{"{" + kKeyMember + "}", Kind::malformed,
                   "malformed page bridge message: cmd must be a string"},
        BadMessage{R"({"cmd":5,)" + kKeyMember + "}", Kind::malformed,
                   "malformed page bridge message: cmd must be a string"},
        BadMessage{R"({"cmd":"x","args":[1],)" + kKeyMember + "}", Kind::malformed,
                   "malformed page bridge message: args must be an object"},
        BadMessage{R"({"cmd":"x","args":"a",)" + kKeyMember + "}", Kind::malformed,
                   "malformed page bridge message: args must be an object"},
        BadMessage{R"({"cmd":"x","args":{}})", Kind::wrong_key, kWrongKey},
        BadMessage{R"({"cmd":"x","key":"0123456789abcdef0123456789abcdeF"})", Kind::wrong_key,
                   kWrongKey},
        BadMessage{R"({"cmd":"x","key":"0123456789abcdef"})", Kind::wrong_key, kWrongKey},
        BadMessage{R"({"cmd":"x","key":5})", Kind::wrong_key, kWrongKey},
        BadMessage{R"({"cmd":5,"key":"nope"})", Kind::wrong_key, kWrongKey},
        BadMessage{R"({"cmd":"x","key":")" + std::string(kKey) + R"( "})", Kind::wrong_key,
                   kWrongKey},
        BadMessage{R"({"cmd":"x","args":)" + std::string(200, '[') + std::string(200, ']') + "," +
                       kKeyMember + "}",
                   Kind::malformed, "malformed page bridge message: nested too deeply"}));

TEST(BridgeMessage, DeepNestingIsRefusedWithoutParsing) {
    const std::string deep = R"({"cmd":"x","args":{"a":)" + std::string(1'000'000, '[') +
                             std::string(1'000'000, ']') + "}," + kKeyMember + "}";
    auto message = parse_bridge_message(deep, kKey);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().text, "malformed page bridge message: nested too deeply");
}

TEST(BridgeMessage, BracketsInsideStringsDoNotCountAsNesting) {
    const std::string text =
        R"({"cmd":"x","args":{"s":")" + std::string(500, '[') + R"(\"]"},)" + kKeyMember + "}";
    auto message = parse_bridge_message(text, kKey);
    ASSERT_TRUE(message) << message.error().text;
    EXPECT_EQ(message->args["s"], std::string(500, '[') + "\"]");
}

TEST(BridgeMessage, AnEmptyKeyAdmitsNothing) {
    auto message = parse_bridge_message(R"({"cmd":"x","key":""})", "");
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().kind, Kind::wrong_key);
}

TEST(BridgeReply, EncodesJsonTextAndReplacesBrokenUtf8) {
    EXPECT_EQ(encode_bridge_reply(json("Halvane")), R"("Halvane")");
    EXPECT_EQ(encode_bridge_reply(json(nullptr)), "null");
    EXPECT_EQ(encode_bridge_reply(json{{"a", true}}), R"({"a":true})");
    EXPECT_EQ(encode_bridge_reply(json("a\xff")), "\"a\xEF\xBF\xBD\"");
}

TEST(BridgeKey, IsFreshHexEachTime) {
    const std::string a = generate_bridge_key();
    const std::string b = generate_bridge_key();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(BridgeScript, CarriesTheKeyAsAnEscapedLiteral) {
    const std::string script = bridge_script(kKey);
    EXPECT_NE(script.find("var key = \"" + std::string(kKey) + "\";"), std::string::npos);
    const std::string odd = bridge_script("a\"b\\c\n\xe2\x80\xa8");
    EXPECT_NE(odd.find(R"(var key = "a\"b\\c\n\u2028";)"), std::string::npos);
    const auto scripts = page_scripts(kKey);
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], script);
    EXPECT_EQ(scripts[1], blank_link_script());
    EXPECT_EQ(scripts[2], dialog_script());
}

}  // namespace
}  // namespace halvane::platform

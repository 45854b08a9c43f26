#include "config_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace halvane {
namespace {

using halvane::testing::TempFolder;

// One table row, compared with the text format_config_keys returns.
struct ListCase {
    std::string name;
    std::string content;  // written to config.json
    std::string expected;
};

// What the start-up line shows after " keys=" for each file.
TEST(FormatConfigKeys, ListsTheKeysOfEachFile) {
    // The UTF-8 byte-order mark; only a single leading one is accepted.
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<ListCase> cases = {
        {"empty file", "", "[]"},
        {"only a byte-order mark", bom, "[]"},
        {"only white space", " \n\t\r", "[]"},
        {"empty object", "{}", "[]"},
        {"mixed members", R"({"B":"2","A":"1","C":3,"D":null,"E":["s"],"F":{"G":"s"}})",
         R"(["A", "B"])"},
        {"empty value", R"({"X":""})", R"(["X"])"},
        {"trailing text", R"({"A":"1"} x)", "[]"},
        {"two byte-order marks", bom + bom + R"({"A":"1"})", "[]"},
        {"one byte-order mark", bom + R"({"A":"1"})", R"(["A"])"},
        {"1e400", R"({"A":"1","N":1e400})", "[]"},
        {"top-level array", R"(["A"])", "[]"},
        {"top-level string", R"("A")", "[]"},
        {"top-level number", "7", "[]"},
        {"case", R"({"Foo":"1","FOO":"2"})", R"(["FOO", "Foo"])"},
        {"PORT and LOG_LEVEL", R"({"PORT":"1234","LOG_LEVEL":"debug"})",
         R"(["LOG_LEVEL", "PORT"])"},
        {"128 levels", R"({"A":"1","x":)" + std::string(127, '[') + std::string(127, ']') + "}",
         "[]"},
        {"127 levels", R"({"A":"1","x":)" + std::string(126, '[') + std::string(126, ']') + "}",
         R"(["A"])"},
        {"string then number", R"({"A":"x","A":1,"B":"y"})", R"(["B"])"},
        {"number then string", R"({"A":1,"A":"x"})", R"(["A"])"},
        {"non-ASCII after ASCII", R"({"\u00e9":"1","z":"2","Z":"3"})",
         "[\"Z\", \"z\", \"\xC3\xA9\"]"},
        {"prefix first", R"({"ab":"1","a":"2"})", R"(["a", "ab"])"},

        {"double quote", R"({"a\"b":"v"})", R"(["a\"b"])"},
        {"backslash", R"({"a\\b":"v"})", R"(["a\\b"])"},
        {"tab, line feed, carriage return", R"({"\t\n\r":"v"})", R"(["\t\n\r"])"},
        {"NUL", R"({"a\u0000":"v"})", R"(["a\0"])"},
        {"apostrophe", R"({"it's":"v"})", R"(["it's"])"},
        {"printable ASCII", R"({" !#$%&()*+,-./09:;<=>?@AZ[]^_`az{|}~":"v"})",
         R"([" !#$%&()*+,-./09:;<=>?@AZ[]^_`az{|}~"])"},
        {"escape character", R"({"\u001b[0m":"v"})", R"(["\u{1b}[0m"])"},
        {"other C0 controls", R"({"\u0001\u001f\u000b\u000c":"v"})",
         R"(["\u{1}\u{1f}\u{b}\u{c}"])"},
        {"DEL and C1 controls", R"({"\u007f\u0080\u0085\u009f":"v"})",
         R"(["\u{7f}\u{80}\u{85}\u{9f}"])"},
        {"zero-width space", R"({"a\u200bb":"v"})", R"(["a\u{200b}b"])"},
        {"soft hyphen and BOM character", R"({"\u00ad\ufeff":"v"})", R"(["\u{ad}\u{feff}"])"},
        {"zero-width joiner", R"({"\u200d":"v"})", R"(["\u{200d}"])"},
        {"no-break space", R"({"a\u00a0b":"v"})", R"(["a\u{a0}b"])"},
        {"ideographic space", R"({"\u3000":"v"})", R"(["\u{3000}"])"},
        {"combining acute after e", R"({"e\u0301":"v"})", R"(["e\u{301}"])"},
        {"combining acute first", R"({"\u0301e":"v"})", R"(["\u{301}e"])"},
        {"enclosing mark", R"({"1\u20dd":"v"})", R"(["1\u{20dd}"])"},
        {"variation selector", "{\"\xE2\x9D\xA4\\ufe0f\":\"v\"}", "[\"\xE2\x9D\xA4\\u{fe0f}\"]"},
        {"spacing mark that extends", R"({"\u0b95\u0bbe":"v"})", "[\"\xE0\xAE\x95\\u{bbe}\"]"},
        {"spacing mark that does not extend", R"({"\u0915\u0903":"v"})",
         "[\"\xE0\xA4\x95\xE0\xA4\x83\"]"},
        {"private use", R"({"\ue000":"v"})", R"(["\u{e000}"])"},
        {"supplementary private use", R"({"\udbff\udffd":"v"})", R"(["\u{10fffd}"])"},
        {"unassigned", R"({"\u0378":"v"})", R"(["\u{378}"])"},
        {"noncharacters", R"({"\ufffe\udbff\udfff":"v"})", R"(["\u{fffe}\u{10ffff}"])"},
        {"line and paragraph separators", R"({"\u2028\u2029":"v"})", R"(["\u{2028}\u{2029}"])"},
        {"raw UTF-8 separator", "{\"a\xE2\x80\xA8\":\"v\"}", R"(["a\u{2028}"])"},
        {"letters stay", R"({"\u00e9":"1","\u65e5\u672c":"2","\ud83d\ude00":"3"})",
         "[\"\xC3\xA9\", \"\xE6\x97\xA5\xE6\x9C\xAC\", \"\xF0\x9F\x98\x80\"]"},
        {"replacement character stays", R"({"\ufffd":"v"})", "[\"\xEF\xBF\xBD\"]"},
    };
    // One folder for every row; each write truncates the previous content.
    TempFolder folder;
    for (const auto& c : cases) {
        const auto path = folder.write("config.json", c.content);
        // The whole path is exercised: file bytes to map, then map to the quoted list.
        EXPECT_EQ(format_config_keys(read_config_env(path)), c.expected) << c.name;
    }
}

// A missing file gives an empty map, which formats as "[]", not as an error.
TEST(FormatConfigKeys, NoFileGivesEmptyList) {
    TempFolder folder;
    EXPECT_EQ(format_config_keys(read_config_env(folder.path() / "config.json")), "[]");
}

// A map built directly is listed in byte order: the empty key first as "", and the line feed
// escaped as \n so the list stays on one line.
TEST(FormatConfigKeys, WholeMapOnOneLine) {
    const ConfigEnv env = {{"B", "x"}, {"A", "y"}, {"line\nbreak", "z"}, {"", "w"}};
    EXPECT_EQ(format_config_keys(env), R"(["", "A", "B", "line\nbreak"])");
    EXPECT_EQ(format_config_keys({}), "[]");
}

// Each maximal invalid byte sequence becomes one U+FFFD. The encoded surrogate ED A0 80 has no
// valid prefix, so it gives three replacements.
TEST(QuoteConfigKey, InvalidUtf8IsShownAsReplacement) {
    // Not reachable from config.json, which must be UTF-8; shown the way paths are.
    EXPECT_EQ(quote_config_key("a\xFF"
                               "b"),
              "\"a\xEF\xBF\xBD"
              "b\"");
    EXPECT_EQ(quote_config_key("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace halvane

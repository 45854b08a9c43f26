/*
 * Pins LabelPattern, the glob used for window and webview labels in command grants. compile keeps
 * its source text, and matches compares it against the whole label, case-sensitively. The tables
 * cover plain labels, wildcards, character sets, escapes, unclosed sets, bounded backtracking and
 * byte strings that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "app_context/command_grants.h"

namespace halvane::app_context {
namespace {

struct PatternCase {
    std::string pattern;
    std::string label;
    bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << "'" << c.pattern << "' vs '" << c.label << "'";
}

class LabelPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(LabelPatternTest, Matches) {
    const PatternCase& c = GetParam();
    const LabelPattern pattern = LabelPattern::compile(c.pattern);
    // text() must return the source unchanged, including unclosed sets and escapes.
    EXPECT_EQ(pattern.text(), c.pattern);
    EXPECT_EQ(pattern.matches(c.label), c.matches);
}

// Without wildcards a pattern must equal the label exactly: no case folding, trimming or prefix
// match, and an empty pattern matches only the empty label.
INSTANTIATE_TEST_SUITE_P(
    PlainLabels, LabelPatternTest,
    testing::Values(PatternCase{"main", "main", true}, PatternCase{"main", "Main", false},
                    PatternCase{"main", "MAIN", false}, PatternCase{"main", "main2", false},
                    PatternCase{"main", "mai", false}, PatternCase{"main", "main ", false},
                    PatternCase{"main", "", false}, PatternCase{"splash", "splash", true},
                    PatternCase{"splash", "splash2", false}, PatternCase{"", "", true},
                    PatternCase{"", "a", false}, PatternCase{"fenêtre", "fenêtre", true},
                    PatternCase{"fenêtre", "fenetre", false}));

// Per the table, * spans any run including none and ? takes one character, with é counted as one.
// Sets allow ranges, negation with ! or ^, a leading ] and a trailing - as literals. A backslash
// escapes the next character, and a trailing backslash matches itself.
INSTANTIATE_TEST_SUITE_P(
    Wildcards, LabelPatternTest,
    testing::Values(PatternCase{"*", "", true}, PatternCase{"*", "anything", true},
                    PatternCase{"m*", "main", true}, PatternCase{"m*", "m", true},
                    PatternCase{"m*", "xmain", false}, PatternCase{"*n", "main", true},
                    PatternCase{"*a*i*", "main", true}, PatternCase{"**", "x", true},
                    PatternCase{"a*b", "ab", true}, PatternCase{"a*b", "axxbxxb", true},
                    PatternCase{"a*b", "axxbxxc", false}, PatternCase{"?ain", "main", true},
                    PatternCase{"?ain", "ain", false}, PatternCase{"?", "é", true},
                    PatternCase{"??", "é", false}, PatternCase{"[mn]ain", "nain", true},
                    PatternCase{"[mn]ain", "Main", false}, PatternCase{"[!m]ain", "main", false},
                    PatternCase{"[!m]ain", "xain", true}, PatternCase{"[^m]ain", "xain", true},
                    PatternCase{"[a-c]x", "bx", true}, PatternCase{"[a-c]x", "dx", false},
                    PatternCase{"[]]", "]", true}, PatternCase{"[!]]", "]", false},
                    PatternCase{"[!]]", "a", true}, PatternCase{"[a-]", "-", true},
                    PatternCase{"[a-]", "b", false}, PatternCase{"[é]", "é", true},
                    // A set that never closes is a literal bracket.
                    PatternCase{"[abc", "[abc", true}, PatternCase{"[abc", "a", false},
                    PatternCase{"\\*", "*", true}, PatternCase{"\\*", "x", false},
                    PatternCase{"\\?", "?", true}, PatternCase{"a\\", "a\\", true},
                    PatternCase{"[\\]]", "]", true},
                    // Backtracking stays bounded: many stars against a long near-miss.
                    PatternCase{"*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false},
                    PatternCase{"*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a') + "b", true}));

// For byte strings that are not valid UTF-8, a lone byte matches itself, ? and a negated set
// accept it, a range rejects it, and a pattern holding only the label's first byte fails.
INSTANTIATE_TEST_SUITE_P(
    BrokenUtf8, LabelPatternTest,
    testing::Values(PatternCase{"\xff", "\xff", true}, PatternCase{"?", "\xff", true},
                    PatternCase{"[a-z]", "\xff", false}, PatternCase{"[!a]", "\xff", true},
                    PatternCase{"\xc3", "\xc3\xa9", false}, PatternCase{"\xc3\xa9", "é", true},
                    PatternCase{"*", "\xed\xa0\x80", true},
                    PatternCase{"?", "\xed\xa0\x80", false}));

}  // namespace
}  // namespace halvane::app_context

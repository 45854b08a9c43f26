/*
 * Table tests for the Windows command-line helpers. split_windows_command_line must split a line
 * by the C run-time rules for blanks, quotes and backslashes. quote_windows_argument must add
 * quoting and escapes only where an argument needs them. The round-trip test ties the two
 * together: it joins quoted arguments with single blanks and expects splitting to return the
 * original list.
 */
#include "platform/process/command_line.h"

#include <gtest/gtest.h>

namespace halvane::platform {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    std::string line;
    Args expected;
};

// Blank and tab separate arguments, and a quote switches quoted mode. 2n backslashes before a
// quote give n backslashes with the quote still special, while 2n+1 give n and a literal quote.
// Inside quotes a doubled quote gives one literal quote. Backslashes not before a quote are kept.
TEST(SplitWindowsCommandLine, FollowsTheCRunTimeRules) {
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"abc", {"abc"}},
        {"a b  c", {"a", "b", "c"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"a\tb", {"a", "b"}},
        {"a\nb", {"a\nb"}},  // only blank and tab separate
        {"\"a b\" c", {"a b", "c"}},
        {"\"\" x", {"", "x"}},
        {" \"\" ", {""}},
        {"a\"b c\"d", {"ab cd"}},
        {"\\a\\b", {"\\a\\b"}},         // backslashes before no quote stay
        {"a\\\\\\\"b", {"a\\\"b"}},     // 3 backslashes + quote: one backslash, literal quote
        {"a\\\\\"b c\"", {"a\\b c"}},   // 2 backslashes + quote: one backslash, quote opens
        {"\"a\\\\\" b", {"a\\", "b"}},  // 2 backslashes before the closing quote
        {"\"C:\\My Files\\\\\"", {"C:\\My Files\\"}},
        {"\\\\\\\\\"a b\"", {"\\\\a b"}},  // 4 backslashes + quote: two backslashes
        {"\\\"a", {"\"a"}},
        {"\"a\"\"b\"", {"a\"b"}},  // doubled quote inside quotes
        {"\"a\"\"\"", {"a\""}},
        {"\"\"\"\"", {"\""}},
        {"\"abc", {"abc"}},  // unterminated quote runs to the end
        {"a\"", {"a"}},
        {"/P /R /UPDATE /ARGS", {"/P", "/R", "/UPDATE", "/ARGS"}},
        {"/i \"/tmp/my dir/Halvane-1.2.0-installer.msi\" /passive /promptrestart "
         "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"",
         {"/i", "/tmp/my dir/Halvane-1.2.0-installer.msi", "/passive", "/promptrestart",
          "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="}},
        {"LAUNCHAPPARGS=\"\"\"\"\"\" \"\"a b\"\"\"\"\"", {"LAUNCHAPPARGS=\"\"", "a", "b\"\""}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(split_windows_command_line(c.line), c.expected) << "line: " << c.line;
    }
}

struct QuoteCase {
    std::string argument;
    std::string expected;
};

TEST(QuoteWindowsArgument, QuotesOnlyWhatNeedsIt) {
    const QuoteCase cases[] = {
        {"abc", "abc"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {" ", "\" \""},
        {"tab\tx", "\"tab\tx\""},
        {"nl\nx", "\"nl\nx\""},
        {"vt\vx", "\"vt\vx\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "a\\b"},
        {"\\", "\\"},
        {"C:\\dir\\", "C:\\dir\\"},                  // no quotes needed, backslashes as they are
        {"C:\\My Files\\", "\"C:\\My Files\\\\\""},  // 2n backslashes before the closing quote
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},          // 2 backslashes + quote: 5 and the quote
        {"\\ ", "\"\\ \""},
        {"/P", "/P"},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(quote_windows_argument(c.argument), c.expected) << "argument: " << c.argument;
    }
}

// Arguments are quoted and joined with single blanks, and splitting must return the same list.
// Empty arguments, trailing backslashes and embedded quotes are the cases where quoting and
// splitting must agree exactly.
TEST(QuoteWindowsArgument, RoundTripsThroughTheSplitter) {
    const Args lists[] = {
        {"plain"},
        {""},
        {"", "", ""},
        {"a b", "c"},
        {"\""},
        {"\"\"", "x\"y\"z"},
        {"\\"},
        {"\\\\"},
        {"ends with backslash\\"},
        {"ends with two\\\\"},
        {"\\\"", "\\\\\"", "\\\\\\\""},
        {"C:\\My Files\\", "--open"},
        {"tab\there", "new\nline", "vert\vtab"},
        {"--name=a b", "/S", "x/y"},
        {"unicode gr\xC3\xBC\xC3\x9F"
         "e \xE2\x98\x83"},
    };
    for (const Args& args : lists) {
        std::string line;
        for (const std::string& arg : args) {
            if (!line.empty()) {
                line += ' ';
            }
            line += quote_windows_argument(arg);
        }
        EXPECT_EQ(split_windows_command_line(line), args) << "line: " << line;
    }
}

}  // namespace
}  // namespace halvane::platform

/*
 * Tests how a server launch environment is built. merge_environment_windows and
 * merge_environment_posix lay the launch entries over an inherited list, and
 * build_windows_environment_block turns a list into a sorted UTF-16 block. current_environment
 * reads the live process environment. The launch entries are the config entries followed by four
 * fixed ones, so a fixed entry comes later and wins over a config entry of the same name. The
 * Windows merge matches names ignoring ASCII case, while the POSIX merge matches them exactly.
 */
#include "platform/process/environment.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace halvane::platform {
namespace {

// The server launch: the config entries (in key order) then the four fixed ones.
EnvironmentList launch_entries(const EnvironmentList& config) {
    EnvironmentList entries = config;
    entries.emplace_back("PORT", "8910");
    entries.emplace_back("WEB_DIR", "/app/web");
    entries.emplace_back("DATA_DIR", "/home/u/data");
    entries.emplace_back("APP_VERSION", "1.1.5");
    return entries;
}

// The inherited list, the config entries, and the result expected from each platform's merge.
struct MergeCase {
    const char* name;
    EnvironmentList base;
    EnvironmentList config;
    EnvironmentList windows;
    EnvironmentList posix;
};

TEST(MergeEnvironment, AppliesEachPlatformsNameRule) {
    const EnvironmentList fixed = {{"PORT", "8910"},
                                   {"WEB_DIR", "/app/web"},
                                   {"DATA_DIR", "/home/u/data"},
                                   {"APP_VERSION", "1.1.5"}};
    auto with_fixed = [&](EnvironmentList head) {
        head.insert(head.end(), fixed.begin(), fixed.end());
        return head;
    };
    // A replaced name keeps the position and spelling of its first occurrence and takes the last
    // value. For example, in "FOO then Foo" on Windows, Foo=1 replaces FOO=2 but the entry stays
    // spelled FOO. Under POSIX both stay, and a config PORT is replaced in place by the fixed one.
    const MergeCase cases[] = {
        {"PORT from the config cannot override",
         {{"HOME", "/home/u"}},
         {{"PORT", "1234"}},
         with_fixed({{"HOME", "/home/u"}}),
         with_fixed({{"HOME", "/home/u"}})},
        {"lower-case port",
         {{"HOME", "/home/u"}},
         {{"port", "1234"}},
         {{"HOME", "/home/u"},
          {"port", "8910"},
          {"WEB_DIR", "/app/web"},
          {"DATA_DIR", "/home/u/data"},
          {"APP_VERSION", "1.1.5"}},
         with_fixed({{"HOME", "/home/u"}, {"port", "1234"}})},
        {"inherited spelling of port wins",
         {{"Port", "5"}},
         {{"port", "1234"}},
         {{"Port", "8910"},
          {"WEB_DIR", "/app/web"},
          {"DATA_DIR", "/home/u/data"},
          {"APP_VERSION", "1.1.5"}},
         with_fixed({{"Port", "5"}, {"port", "1234"}})},
        {"FOO then Foo",
         {},
         {{"FOO", "2"}, {"Foo", "1"}},
         with_fixed({{"FOO", "1"}}),
         with_fixed({{"FOO", "2"}, {"Foo", "1"}})},
        {"config Path replaces the inherited PATH where it stands",
         {{"PATH", "/usr/bin"}, {"HOME", "/home/u"}},
         {{"Path", "/opt/bin"}},
         with_fixed({{"PATH", "/opt/bin"}, {"HOME", "/home/u"}}),
         with_fixed({{"PATH", "/usr/bin"}, {"HOME", "/home/u"}, {"Path", "/opt/bin"}})},
        {"exact match replaced in place",
         {{"A", "1"}, {"NODE_OPTIONS", "--x"}, {"C", "3"}},
         {{"NODE_OPTIONS", ""}},
         with_fixed({{"A", "1"}, {"NODE_OPTIONS", ""}, {"C", "3"}}),
         with_fixed({{"A", "1"}, {"NODE_OPTIONS", ""}, {"C", "3"}})},
        {"only ASCII letters fold",
         {{"\xC3\x89T\xC3\x89", "1"}},  // ÉTÉ
         {{"\xC3\xA9t\xC3\xA9", "2"}},  // été
         with_fixed({{"\xC3\x89T\xC3\x89", "1"}, {"\xC3\xA9t\xC3\xA9", "2"}}),
         with_fixed({{"\xC3\x89T\xC3\x89", "1"}, {"\xC3\xA9t\xC3\xA9", "2"}})},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge_environment_windows(c.base, launch_entries(c.config)), c.windows);
        EXPECT_EQ(merge_environment_posix(c.base, launch_entries(c.config)), c.posix);
    }
}

// The block holds each name=value followed by a nul, sorted by the upper-cased UTF-16 code units
// of the name, then one more nul, so an empty list gives just two nuls. Names and values keep
// their spelling, and invalid UTF-8 becomes U+FFFD.
TEST(BuildWindowsEnvironmentBlock, SortsIgnoringCaseAndEndsWithTwoNuls) {
    using namespace std::string_literals;
    struct BlockCase {
        const char* name;
        EnvironmentList vars;
        std::u16string expected;
    };
    const BlockCase cases[] = {
        {"empty", {}, u"\0\0"s},
        {"one", {{"A", "1"}}, u"A=1\0\0"s},
        // Upper-case folding puts "_" (0x5F) after every letter.
        {"case-insensitive order",
         {{"b", "2"}, {"_x", "3"}, {"A", "1"}, {"Z", "4"}},
         u"A=1\0b=2\0Z=4\0_x=3\0\0"s},
        {"spelling and value kept", {{"Path", "C:\\W"}, {"path2", ""}}, u"Path=C:\\W\0path2=\0\0"s},
        {"utf-16 text", {{"\xC3\xA4", "\xF0\x9F\x98\x80"}}, u"\u00E4=\xD83D\xDE00\0\0"s},
        // Code-unit order: the surrogate of U+10000 (D800) before U+E000.
        {"code-unit order",
         {{"\xEE\x80\x80", "e"}, {"\xF0\x90\x80\x80", "s"}},
         u"\xD800\xDC00=s\0\xE000=e\0\0"s},
        {"invalid utf-8 replaced", {{"A", "\xFF"}}, u"A=\xFFFD\0\0"s},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_windows_environment_block(c.vars), c.expected);
    }
}

// Both steps traced together. FOO then Foo merge to FOO=1. The config port keeps its lower-case
// spelling but takes the fixed 8910. The inherited Path is kept. The block then sorts by
// upper-cased name, so PATH comes before PORT because A is less than O.
TEST(BuildWindowsEnvironmentBlock, OfTheMergedLaunchEnvironment) {
    using namespace std::string_literals;
    const EnvironmentList merged = merge_environment_windows(
        {{"Path", "C:\\Windows"}}, launch_entries({{"FOO", "2"}, {"Foo", "1"}, {"port", "1"}}));
    EXPECT_EQ(build_windows_environment_block(merged),
              u"APP_VERSION=1.1.5\0DATA_DIR=/home/u/data\0FOO=1\0Path=C:\\Windows\0"
              u"port=8910\0WEB_DIR=/app/web\0\0"s);
}

// Sets a variable whose value holds '=' and reads the environment. The pair must appear exactly
// once, split only at its first '='. The variable is unset right after the read.
TEST(CurrentEnvironment, ReadsTheProcessEnvironmentNow) {
    ASSERT_EQ(::setenv("HALVANE_ENV_TEST", "a=b", 1), 0);
    const EnvironmentList vars = current_environment();
    ::unsetenv("HALVANE_ENV_TEST");
    EXPECT_EQ(std::count(vars.begin(), vars.end(),
                         std::pair<std::string, std::string>("HALVANE_ENV_TEST", "a=b")),
              1);
}

}  // namespace
}  // namespace halvane::platform

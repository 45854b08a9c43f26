/*
 * Tests read_config_env, which turns a JSON file into a ConfigEnv map of its string members. It
 * also tests keep_string_entry, which decides which members are kept, and the byte order in which
 * a ConfigEnv lists its keys. Each case writes exact bytes into a fresh TempFolder, reads them
 * back and compares the whole map. The cases expect the whole file to count or nothing at all. A
 * malformed, over-deep, wrongly encoded or unreadable file gives an empty map, never the members
 * read before the fault.
 */
#include "config_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_keys.h"
#include "temp_folder.h"

#if defined(__unix__)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace halvane {
namespace {

using halvane::testing::TempFolder;

// The three UTF-8 byte-order mark bytes. The cases expect exactly one leading mark to be skipped,
// and any other mark to spoil the file.
const std::string kBom = "\xEF\xBB\xBF";

// Appends depth copies of open, then depth copies of close. For example, nested(2, "[", "]") gives
// "[[]]". A depth of zero or less gives an empty string.
std::string nested(int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// An object holding a string member and, in another member, containers
// reaching `depth` levels with the outer object counted.
std::string config_with_depth(int depth) {
    // The outer object is one level, so depth - 1 arrays are nested under "deep". For example,
    // config_with_depth(3) gives {"KEEP":"yes","deep":[[]]}: one object and two arrays.
    return R"({"KEEP":"yes","deep":)" + nested(depth - 1, "[", "]") + "}";
}

// One table row: the name printed when the row fails, the bytes written to the file, and the map
// expected back.
struct FileCase {
    std::string name;
    std::string content;
    ConfigEnv expected;
};

TEST(ReadConfigEnv, ReadsFilesAsTheRulesSay) {
    // Rows worth noting: for a repeated key the last occurrence decides, so a later number removes
    // an earlier string. A double that overflows, such as 1e400, rejects the file, while an
    // integer too large for 64 bits is a number and is only ignored. Depth 127 is accepted and 128
    // is not, whether the levels are arrays or objects. Keys differing only in case are separate
    // entries.
    const std::vector<FileCase> cases = {
        {"empty file", "", {}},
        {"only a byte-order mark", kBom, {}},
        {"only white space", " \t\r\n", {}},
        {"empty object", "{}", {}},
        {"object with white space", " \r\n\t{\"A\":\"1\"}\r\n\t ", {{"A", "1"}}},
        {"one byte-order mark dropped", kBom + R"({"A":"1"})", {{"A", "1"}}},
        {"two byte-order marks", kBom + kBom + R"({"A":"1"})", {}},
        {"mark after white space", " " + kBom + R"({"A":"1"})", {}},
        {"strings kept, the rest ignored",
         R"({"B":"2","A":"1","C":3,"D":null,"E":["s"],"F":{"G":"s"},"H":true,"I":false,"J":1.5})",
         {{"A", "1"}, {"B", "2"}}},
        {"empty string value", R"({"X":""})", {{"X", ""}}},
        {"trailing text", R"({"A":"1"}x)", {}},
        {"second object", R"({"A":"1"}{})", {}},
        {"trailing NUL", std::string(R"({"A":"1"})") + '\0', {}},
        {"1e400 anywhere", R"({"A":"1","N":1e400})", {}},
        {"-1e400 nested", R"({"A":"1","N":[[-1e400]]})", {}},
        {"huge integers are numbers",
         R"({"A":"1","N":123456789012345678901234567890})",
         {{"A", "1"}}},
        {"top-level array", R"(["A","1"])", {}},
        {"top-level string", R"("A")", {}},
        {"top-level number", "1", {}},
        {"top-level null", "null", {}},
        {"keys differing in case", R"({"Foo":"1","FOO":"2"})", {{"FOO", "2"}, {"Foo", "1"}}},
        {"PORT is just a key here", R"({"PORT":"1234"})", {{"PORT", "1234"}}},
        {"string then number", R"({"A":"x","A":1})", {}},
        {"number then string", R"({"A":1,"A":"x"})", {{"A", "x"}}},
        {"string then string", R"({"A":"x","A":"y"})", {{"A", "y"}}},
        {"NUL escaped in key and value",
         R"({"a\u0000b":"c\u0000d"})",
         {{std::string("a\0b", 3), std::string("c\0d", 3)}}},
        {"escapes resolved",
         R"({"\u00e9\ud83d\ude00\n":"\"\\\/"})",
         {{"\xC3\xA9\xF0\x9F\x98\x80\n", "\"\\/"}}},
        {"127 levels", config_with_depth(127), {{"KEEP", "yes"}}},
        {"128 levels", config_with_depth(128), {}},
        {"128 objects", nested(128, "{\"a\":", "}"), {}},
        {"100000 levels", config_with_depth(100000), {}},
        {"unescaped control character", "{\"A\":\"a\x01\"}", {}},
        {"lone surrogate escape", R"({"A":"\ud800","B":"2"})", {}},
        {"invalid UTF-8 in a value", "{\"A\":\"\xFF\"}", {}},
        {"invalid UTF-8 outside strings", "{\"A\":\"1\"}\xFF", {}},
        {"comment", "{\"A\":\"1\"} // note", {}},
    };
    // One folder serves every row; write truncates, so each row replaces the previous file's
    // content.
    TempFolder folder;
    for (const auto& c : cases) {
        const auto path = folder.write("config.json", c.content);
        // The row name labels any mismatch, since every row shares one file name.
        EXPECT_EQ(read_config_env(path), c.expected) << c.name;
    }
}

TEST(ReadConfigEnv, RealFiles) {
    // HALVANE_SOURCE_DIR is pasted onto the following string literal, so it must expand to a
    // string literal.
    const std::filesystem::path data = HALVANE_SOURCE_DIR "/tests/data/config";
    const ConfigEnv mixed = {{"A", "1"}, {"B", "2"}, {"X", ""}};
    EXPECT_EQ(read_config_env(data / "mixed.json"), mixed);
    // A UTF-16 little-endian mark is not the UTF-8 mark, so the file counts as invalid and gives
    // nothing.
    EXPECT_EQ(read_config_env(data / "utf16le-bom.json"), ConfigEnv{});
    // UTF-16 BE of ASCII is valid UTF-8, full of NUL bytes.
    EXPECT_EQ(read_config_env(data / "utf16be.json"), ConfigEnv{});
    EXPECT_EQ(read_config_env(data / "latin1.json"), ConfigEnv{});
}

// A missing file, a missing parent folder, a folder at the path and the temporary folder itself
// all give an empty map instead of an error.
TEST(ReadConfigEnv, FilesThatCannotBeReadGiveNothing) {
    TempFolder folder;
    EXPECT_EQ(read_config_env(folder.path() / "config.json"), ConfigEnv{});
    EXPECT_EQ(read_config_env(folder.path() / "missing" / "config.json"), ConfigEnv{});

    // The path now names a folder, so opening it as a file must fail.
    std::filesystem::create_directory(folder.path() / "config.json");
    EXPECT_EQ(read_config_env(folder.path() / "config.json"), ConfigEnv{});
    EXPECT_EQ(read_config_env(folder.path()), ConfigEnv{});
}

#if defined(__unix__)
// A link to a readable file is read through; a link to nothing behaves like a missing file.
TEST(ReadConfigEnv, LinksAreFollowed) {
    TempFolder folder;
    const auto target = folder.write("real.json", R"({"A":"1"})");
    std::filesystem::create_symlink(target, folder.path() / "config.json");
    EXPECT_EQ(read_config_env(folder.path() / "config.json"), (ConfigEnv{{"A", "1"}}));

    std::filesystem::create_symlink(folder.path() / "nowhere.json", folder.path() / "dangling");
    EXPECT_EQ(read_config_env(folder.path() / "dangling"), ConfigEnv{});
}

// mkfifo creates a named pipe that no process writes. If read_config_env opened it for a blocking
// read, this test would hang instead of failing.
TEST(ReadConfigEnv, FifoGivesNothingWithoutBlocking) {
    TempFolder folder;
    const auto fifo = folder.path() / "config.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading would wait for a writer forever.
    EXPECT_EQ(read_config_env(fifo), ConfigEnv{});
}

// perms::none clears every permission bit on the file, including the owner's read bit.
TEST(ReadConfigEnv, PermissionDeniedGivesNothing) {
    TempFolder folder;
    const auto path = folder.write("config.json", R"({"A":"1"})");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    // An ordinary user is refused at open, so checking the result is enough.
    if (geteuid() != 0) {
        EXPECT_EQ(read_config_env(path), ConfigEnv{});
        return;
    }
    // Root reads anything: check from a child that has become an ordinary user.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_exec);
    // The privilege drop happens in a forked child, so the test process keeps root for the checks
    // that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first because after setuid the process may no longer change its
        // group. Exit codes 3 and 4 tell setup failures apart from a wrong result (1); the parent
        // accepts only 0.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        // The folder was given execute rights for others above so the child can reach the file;
        // this checks that reach before testing the read.
        if (!std::filesystem::exists(path))
            _exit(4);
        // _exit ends the child without running exit handlers or the test framework's shutdown, and
        // carries the verdict in its status.
        _exit(read_config_env(path).empty() ? 0 : 1);
    }
    int status = 0;
    // Waiting reaps the child; WIFEXITED rules out a crash or signal before WEXITSTATUS is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The same file with read permission is read, so the refusal above is the permission's.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_EQ(read_config_env(path), (ConfigEnv{{"A", "1"}}));
}
#endif

// ConfigEnv lists keys in unsigned byte order, with a key before any longer key it is a prefix of.
// So "PATH" (0x50) comes before "path" (0x70), "pa" before "path", 0x7F after "z", and multi-byte
// UTF-8 keys last in order of their first bytes.
TEST(ConfigEnvOrder, UnsignedBytesPrefixFirst) {
    TempFolder folder;
    const auto path = folder.write(
        "config.json",
        R"({"path":"3","\u00e9":"6","Path":"2","PATH":"1","pa":"0","\u007f":"5","z":"4","\ud83d\ude00":"7"})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : read_config_env(path)) {
        keys.push_back(key);
    }
    const std::vector<std::string> expected = {
        "PATH", "Path", "pa", "path", "z", "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80",
    };
    EXPECT_EQ(keys, expected);

    // The map itself, whatever fills it: bytes of 0x80 and above after ASCII.
    ConfigEnv env{{"\x80", ""}, {"\xFF", ""}, {"a", ""}, {"\x01", ""}};
    // Here 0x80 and 0xFF must follow "a" (0x61); read as signed bytes they would sort before 0x01.
    std::vector<std::string> order;
    for (const auto& [key, value] : env)
        order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"\x01", "a", "\x80", "\xFF"}));
}

// Only a JSON string value gives a pair. The key and value come back byte for byte, including
// empty strings and embedded NUL bytes.
TEST(KeepStringEntry, KeepsOnlyStrings) {
    const auto kept = keep_string_entry("K", nlohmann::json("v"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->first, "K");
    EXPECT_EQ(kept->second, "v");

    const auto empty = keep_string_entry("", nlohmann::json(""));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, (std::pair<std::string, std::string>{"", ""}));

    // The value is passed as std::string and becomes a JSON string, so its NUL byte is kept.
    const auto with_nul = keep_string_entry(std::string("a\0b", 3), std::string("c\0d", 3));
    ASSERT_TRUE(with_nul.has_value());
    EXPECT_EQ(with_nul->first, std::string("a\0b", 3));
    EXPECT_EQ(with_nul->second, std::string("c\0d", 3));

    // Every other JSON type gives no entry: null, booleans, integers up to the largest unsigned
    // 64-bit value, doubles, and empty or filled arrays and objects.
    const nlohmann::json others[] = {
        nullptr,
        true,
        false,
        0,
        -1,
        18446744073709551615ull,
        1.5,
        nlohmann::json::array({"s"}),
        nlohmann::json::object({{"k", "s"}}),
        nlohmann::json::array(),
        nlohmann::json::object(),
    };
    for (const auto& value : others) {
        // dump() prints the rejected value when a row fails.
        EXPECT_FALSE(keep_string_entry("K", value).has_value()) << value.dump();
    }
}

}  // namespace
}  // namespace halvane

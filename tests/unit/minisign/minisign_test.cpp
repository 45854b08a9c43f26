/*
 * Tests minisign signature verification against key pairs and signatures that the minisign
 * command-line tool creates once per suite in a temporary directory. Each signature or key is
 * passed as Base64 of the whole file text. Helpers split a file into lines, replace a line or edit
 * the decoded bytes of a record line, then rejoin and re-encode the text. The tests cover
 * prehashed and legacy signatures, line-ending tolerance, tampering, key-identifier and algorithm
 * checks, and the exact error texts for malformed input.
 */
#include "platform/minisign/minisign.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base64/base64.h"

namespace halvane::platform {
namespace {

namespace fs = std::filesystem;

// The failure texts below are compared exactly against Status error messages.
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupported =
    "This signature algorithm is not supported by this implementation";
constexpr const char* kOtherKey =
    "The signature was created with a different key than the one provided";
constexpr const char* kFailed = "The signature verification failed";

// Binary mode keeps the bytes exactly as written, line ends included.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// getline drops each '\n' but keeps a '\r'; a final line without a line end is still returned.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The line end is appended after every line, the last included, so the result mirrors a file that
// ends in a newline.
std::string join_lines(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += end;
    }
    return text;
}

// A text that is not valid Base64 fails the current test and yields an empty string instead of
// throwing.
std::string decode(std::string_view text) {
    auto bytes = base64_decode(text);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

// Key pairs and signatures made by the real minisign tool, once for the whole suite.
class MinisignTest : public ::testing::Test {
  protected:
    // ASSERT_* in a void function only returns from that function, so a failed step stops setup
    // early. mkdtemp replaces the X's with a unique name.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/halvane-minisign-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Key b exists only to sign other.sig and to act as the wrong key in tests.
        make_key("a");
        make_key("b");
        write_file(dir_ / "payload", kPayload);
        sign("a", "payload", "hashed.sig", "");
        // -l makes the legacy form, while the other signatures use the default prehashed form.
        sign("a", "payload", "legacy.sig", "-l");
        sign("b", "payload", "other.sig", "");
        write_file(dir_ / "empty", "");
        // empty.sig is signed over a zero-byte file, which is what the empty-payload test relies
        // on.
        sign("a", "empty", "empty.sig", "");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static void run(const std::string& command) {
        // Runs inside the suite directory with stdin from /dev/null so nothing waits for input;
        // any nonzero exit fails the assertion and shows the command.
        std::string line =
            "cd '" + dir_.string() + "' && " + command + " </dev/null >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    static void make_key(const std::string& name) {
        // -W creates the secret key without a password, so signing needs no input.
        run("minisign -G -W -p " + name + ".pub -s " + name + ".key");
    }
    static void sign(const std::string& key, const std::string& file, const std::string& sig,
                     const std::string& flags) {
        // -t sets the trusted comment, which the comment-tampering and prefix tests depend on.
        run("minisign -S " + flags + " -s " + key + ".key -m " + file + " -x " + sig +
            " -t 'release 1.2.0 of Halvane'");
    }

    // The file texts as they are handed over: Base64 of the whole file.
    static std::string file_text(const std::string& name) { return read_file(dir_ / name); }
    // Verification takes Base64 of the file text, not the file text itself, so every file passes
    // through here.
    static std::string b64(const std::string& text) { return base64_encode(text); }
    static std::string pub(const std::string& name = "a") { return b64(file_text(name + ".pub")); }
    static std::string sig(const std::string& name) { return b64(file_text(name)); }

    static Status verify(std::string_view payload, const std::string& signature_text,
                         const std::string& key_text) {
        return verify_minisign_signature(payload, signature_text, key_text);
    }
    static void expect_failure(const Status& status, const std::string& text) {
        ASSERT_FALSE(status.has_value()) << "verified, expected: " << text;
        // The message must match exactly, not just be present.
        EXPECT_EQ(status.error().message, text);
    }

    // Replaces line `index` (0-based) of the signature file and gives the Base64 text.
    static std::string sig_with_line(const std::string& name, std::size_t index,
                                     const std::string& line) {
        // lines.at throws on an out-of-range index rather than growing the file.
        std::vector<std::string> lines = lines_of(file_text(name));
        lines.at(index) = line;
        return b64(join_lines(lines));
    }
    // Record bytes of line `index`, changed by `edit`, written back as Base64.
    template <typename Edit>
    static std::string with_record(const std::string& text, std::size_t index, Edit edit) {
        std::vector<std::string> lines = lines_of(text);
        std::string record = decode(lines.at(index));
        edit(record);
        lines.at(index) = base64_encode(record);
        return b64(join_lines(lines));
    }

    static constexpr std::string_view kPayload = "installer bytes \x00\x01\xff of release 1.2.0";
    // inline lets the static path be defined in the class and shared by every test in the suite.
    static inline fs::path dir_;
};

TEST_F(MinisignTest, MinisignMakesThePrehashedAndTheLegacyForms) {
    EXPECT_EQ(decode(lines_of(file_text("hashed.sig")).at(1)).substr(0, 2), "ED");
    EXPECT_EQ(decode(lines_of(file_text("legacy.sig")).at(1)).substr(0, 2), "Ed");
}

TEST_F(MinisignTest, PrehashedSignatureVerifies) {
    EXPECT_TRUE(verify(kPayload, sig("hashed.sig"), pub()).has_value());
}

TEST_F(MinisignTest, LegacySignatureVerifies) {
    EXPECT_TRUE(verify(kPayload, sig("legacy.sig"), pub()).has_value());
}

TEST_F(MinisignTest, CrLfLineEndsReadLikeLf) {
    for (const char* name : {"hashed.sig", "legacy.sig"}) {
        // Both signature and key are rebuilt with CRLF, since lines_of has kept any '\r' and the
        // parser must strip it.
        std::string signature = b64(join_lines(lines_of(file_text(name)), "\r\n"));
        std::string key = b64(join_lines(lines_of(file_text("a.pub")), "\r\n"));
        EXPECT_TRUE(verify(kPayload, signature, key).has_value()) << name;
    }
}

TEST_F(MinisignTest, LinesAfterTheFourthAreIgnored) {
    // A fifth line appended after the global signature must not affect the result.
    std::string text = file_text("hashed.sig") + "anything at all\n";
    EXPECT_TRUE(verify(kPayload, b64(text), pub()).has_value());
}

TEST_F(MinisignTest, FinalLineWithoutLineEndCounts) {
    std::string text = file_text("hashed.sig");
    ASSERT_TRUE(text.ends_with('\n'));
    text.pop_back();
    EXPECT_TRUE(verify(kPayload, b64(text), pub()).has_value());
}

TEST_F(MinisignTest, ChangedPayloadFails) {
    std::string changed(kPayload);
    // Flips the lowest bit of the final payload byte.
    changed.back() ^= 1;
    expect_failure(verify(changed, sig("hashed.sig"), pub()), kFailed);
    expect_failure(verify(changed, sig("legacy.sig"), pub()), kFailed);
}

TEST_F(MinisignTest, EmptyPayloadFailsVerification) {
    expect_failure(verify("", sig("hashed.sig"), pub()), kFailed);
    expect_failure(verify("", sig("legacy.sig"), pub()), kFailed);
    // A signature made over the empty payload does verify it.
    EXPECT_TRUE(verify("", sig("empty.sig"), pub()).has_value());
}

TEST_F(MinisignTest, ChangedTrustedCommentFails) {
    for (const char* name : {"hashed.sig", "legacy.sig"}) {
        expect_failure(
            verify(kPayload, sig_with_line(name, 2, "trusted comment: release 9.9.9"), pub()),
            kFailed);
    }
}

TEST_F(MinisignTest, ChangedGlobalSignatureFails) {
    std::string signature =
        with_record(file_text("hashed.sig"), 3, [](std::string& bytes) { bytes[10] ^= 0x40; });
    expect_failure(verify(kPayload, signature, pub()), kFailed);
}

TEST_F(MinisignTest, ChangedSignatureBytesFail) {
    // Byte 20 lies in the signature bytes that follow the algorithm and key identifier.
    std::string signature =
        with_record(file_text("hashed.sig"), 1, [](std::string& bytes) { bytes[20] ^= 0x01; });
    expect_failure(verify(kPayload, signature, pub()), kFailed);
}

TEST_F(MinisignTest, SwitchingTheAlgorithmBytesFails) {
    // "ED" relabelled "Ed": the signature is over the hash, not over the payload.
    std::string signature =
        with_record(file_text("hashed.sig"), 1, [](std::string& bytes) { bytes[1] = 'd'; });
    // Relabelling tells the verifier to check the payload directly, but the bytes were signed over
    // the payload's hash, so verification fails.
    expect_failure(verify(kPayload, signature, pub()), kFailed);
}

TEST_F(MinisignTest, AnotherKeyGivesTheKeyText) {
    expect_failure(verify(kPayload, sig("other.sig"), pub("a")), kOtherKey);
    expect_failure(verify(kPayload, sig("hashed.sig"), pub("b")), kOtherKey);
}

TEST_F(MinisignTest, KeyIdentifierIsComparedBeforeAnySignatureWork) {
    // A signature that is valid for the key, but names another key identifier.
    std::string renamed =
        with_record(file_text("hashed.sig"), 1, [](std::string& bytes) { bytes[2] ^= 0x01; });
    expect_failure(verify(kPayload, renamed, pub()), kOtherKey);
    // Garbage signature bytes under another identifier: still the key text.
    std::string garbage = with_record(file_text("hashed.sig"), 1, [](std::string& bytes) {
        bytes[3] ^= 0x01;
        // Zeroing everything from byte 10 on leaves nothing valid to verify, yet the identifier
        // check still comes first.
        for (std::size_t i = 10; i < bytes.size(); ++i) {
            bytes[i] = 0;
        }
    });
    expect_failure(verify(kPayload, garbage, pub()), kOtherKey);
}

TEST_F(MinisignTest, KeyAlgorithmAcceptsUpperCaseD) {
    std::string key =
        with_record(file_text("a.pub"), 1, [](std::string& bytes) { bytes[1] = 'D'; });
    EXPECT_TRUE(verify(kPayload, sig("hashed.sig"), key).has_value());
}

TEST_F(MinisignTest, UnsupportedAlgorithms) {
    // The signature side accepts only the two exact forms shown above, so a case change ("ed") or
    // a wrong letter in either byte is refused.
    for (const char* algorithm : {"Ex", "ed", "XD", "EE"}) {
        std::string signature = with_record(file_text("hashed.sig"), 1, [&](std::string& bytes) {
            bytes[0] = algorithm[0];
            bytes[1] = algorithm[1];
        });
        expect_failure(verify(kPayload, signature, pub()), kUnsupported);
    }
    // For the key, "DD" is refused as well: only the second byte may vary in case.
    for (const char* algorithm : {"Ex", "ed", "DD"}) {
        std::string key = with_record(file_text("a.pub"), 1, [&](std::string& bytes) {
            bytes[0] = algorithm[0];
            bytes[1] = algorithm[1];
        });
        expect_failure(verify(kPayload, sig("hashed.sig"), key), kUnsupported);
    }
}

TEST_F(MinisignTest, MalformedSignatureFilesGiveTheEncodingText) {
    std::vector<std::string> lines = lines_of(file_text("hashed.sig"));
    ASSERT_EQ(lines.size(), 4u);
    const std::string& record = lines[1];
    const std::string& comment = lines[2];
    const std::string& global = lines[3];
    // 73 bytes is one short of the record length and the "x" variant is one too long; 63 is one
    // short of the global signature.
    std::string short_record = base64_encode(decode(record).substr(0, 73));
    std::string long_record = base64_encode(decode(record) + "x");
    std::string short_global = base64_encode(decode(global).substr(0, 63));
    std::string untrusted_comment = lines[0];

    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty text", ""},
        {"only line 1", untrusted_comment + "\n"},
        {"no line 3", join_lines({untrusted_comment, record})},
        {"no line 4", join_lines({untrusted_comment, record, comment})},
        {"record too short", join_lines({untrusted_comment, short_record, comment, global})},
        {"record too long", join_lines({untrusted_comment, long_record, comment, global})},
        {"record not Base64", join_lines({untrusted_comment, record + "!", comment, global})},
        {"global too short", join_lines({untrusted_comment, record, comment, short_global})},
        {"global not Base64", join_lines({untrusted_comment, record, comment, "%%%%"})},
        {"no prefix", join_lines({untrusted_comment, record, "release 1.2.0", global})},
        {"prefix without blank",
         join_lines({untrusted_comment, record, "trusted comment:", global})},
        {"prefix in capitals", join_lines({untrusted_comment, record,
                                           "Trusted comment: release 1.2.0 of Halvane", global})},
        {"lone CR as line end", untrusted_comment + "\r" + record + "\r" + comment + "\r" + global},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        expect_failure(verify(kPayload, b64(text), pub()), kInvalidEncoding);
    }
}

TEST_F(MinisignTest, MalformedKeyFilesGiveTheEncodingText) {
    std::vector<std::string> lines = lines_of(file_text("a.pub"));
    ASSERT_EQ(lines.size(), 2u);
    std::string record = decode(lines[1]);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty text", ""},
        {"only line 1", lines[0] + "\n"},
        {"record too short", join_lines({lines[0], base64_encode(record.substr(0, 41))})},
        {"record too long", join_lines({lines[0], base64_encode(record + "x")})},
        {"record not Base64", join_lines({lines[0], lines[1] + "A"})},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        expect_failure(verify(kPayload, sig("hashed.sig"), b64(text)), kInvalidEncoding);
    }
}

TEST_F(MinisignTest, TextsThatAreNotBase64GiveTheDecoderTexts) {
    std::string signature = sig("hashed.sig");
    // The outer Base64 errors come through unchanged; the appended newline sits at offset
    // signature.size().
    expect_failure(verify(kPayload, signature + "\n", pub()),
                   "Invalid symbol 10, offset " + std::to_string(signature.size()) + ".");
    expect_failure(verify(kPayload, "abcde", pub()), "Invalid input length: 5");
    expect_failure(verify(kPayload, "abc", pub()), "Invalid padding");
    // A space at offset 2 is the first bad symbol, and in "RWR=" the 'R' at offset 2 leaves bits
    // set after the last byte.
    expect_failure(verify(kPayload, signature, "RW Q="), "Invalid symbol 32, offset 2.");
    expect_failure(verify(kPayload, signature, "RWR="), "Invalid last symbol 82, offset 2.");
}

TEST_F(MinisignTest, BytesThatAreNotUtf8GiveTheSignatureText) {
    // The text is valid Base64, but its bytes are not UTF-8, which gives this error instead of the
    // encoding text.
    std::string bad_bytes = base64_encode("untrusted comment: \xff\xfe\n");
    expect_failure(verify(kPayload, bad_bytes, pub()),
                   "The signature " + bad_bytes +
                       " could not be decoded, please check if it is a valid base64 string. The "
                       "signature must be the contents of the `.sig` file generated by the "
                       "Halvane bundler, as a string.");
    // The key text is read first and names itself.
    expect_failure(verify(kPayload, sig("hashed.sig"), bad_bytes),
                   "The signature " + bad_bytes +
                       " could not be decoded, please check if it is a valid base64 string. The "
                       "signature must be the contents of the `.sig` file generated by the "
                       "Halvane bundler, as a string.");
}

TEST_F(MinisignTest, KeyIsCheckedBeforeTheSignature) {
    // The key's single line is reported even though the signature text is not Base64, showing that
    // the key is parsed first.
    expect_failure(verify(kPayload, "not base64 at all", b64("one line only\n")), kInvalidEncoding);
    // Here the key is not Base64, and its decoder error is reported before the short signature is
    // looked at.
    expect_failure(verify(kPayload, b64("x\n"), "@"), "Invalid symbol 64, offset 0.");
}

}  // namespace
}  // namespace halvane::platform

/*
 * Checks extract_zip_archive, which unpacks Zip bytes held in memory into a folder that already
 * exists. Some archives come from the zip command-line tool run in a scratch source folder, for
 * real layouts, streamed entries and encryption. Others come from make_zip, for names and Unix
 * modes the tool would not produce. The tests check that contents and permission bits survive and
 * that bits above 0777 are dropped. Names leading outside the folder, link entries, damaged data
 * and encrypted entries must each fail with their expected message and leave no files behind.
 */
#include "platform/zip/zip_extract.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvane::platform {
namespace {

using update::testing::listing;
using update::testing::make_zip;
using update::testing::read_file;
using update::testing::run_in;
using update::testing::TempDir;
using update::testing::write_file;
using update::testing::ZipEntry;
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// The archive's bytes, made by the zip tool from files laid out in a scratch folder.
class ZipExtractTest : public ::testing::Test {
  protected:
    // The output folder sits two levels below temp_, so escape tests can check both its parent and
    // temp_ itself for stray files.
    void SetUp() override {
        fs::create_directory(source());
        fs::create_directories(out());
    }
    fs::path source() const { return temp_.path() / "source"; }
    fs::path out() const { return temp_.path() / "outer" / "out"; }
    // The tool always writes source()/archive.zip, so each call replaces the previous archive.
    // Only the returned bytes are tested.
    std::string zip_tool(const std::string& arguments) {
        EXPECT_TRUE(run_in(source(), "zip " + arguments)) << arguments;
        return read_file(source() / "archive.zip");
    }

    TempDir temp_;
};

// Files, nested folders and binary content go through the tool with -r. The listing includes the
// folders themselves, and modes 0755 and 0640 are restored exactly.
TEST_F(ZipExtractTest, ExtractsFilesAndFoldersKeepingPermissionBits) {
    write_file(source() / "setup.exe", "#!/bin/sh\necho installer\n");
    fs::permissions(source() / "setup.exe", fs::perms(0755));
    write_file(source() / "readme.txt", "read me");
    fs::permissions(source() / "readme.txt", fs::perms(0640));
    fs::create_directories(source() / "data" / "deep");
    write_file(source() / "data" / "deep" / "blob.bin", std::string("\0\1\2\3", 4));
    std::string archive = zip_tool("-r archive.zip setup.exe readme.txt data");

    ASSERT_TRUE(extract_zip_archive(archive, out()).has_value());
    EXPECT_EQ(listing(out()), (std::vector<std::string>{"data", "data/deep", "data/deep/blob.bin",
                                                        "readme.txt", "setup.exe"}));
    EXPECT_EQ(read_file(out() / "setup.exe"), "#!/bin/sh\necho installer\n");
    EXPECT_EQ(read_file(out() / "data" / "deep" / "blob.bin"), std::string("\0\1\2\3", 4));
    EXPECT_EQ(mode_of(out() / "setup.exe") & 07777, 0755u);
    EXPECT_EQ(mode_of(out() / "readme.txt") & 07777, 0640u);
}

TEST_F(ZipExtractTest, StreamedArchiveWithDataDescriptorsExtracts) {
    write_file(source() / "setup.exe", "streamed installer");
    // As written to a pipe: sizes and checksums follow the data instead of the local header.
    std::string archive = zip_tool("-fd archive.zip setup.exe");
    ASSERT_GT(archive.size(), 6u);
    // The byte at offset 6 holds the low flag bits of the first local header. Checking bit 0x08
    // confirms that the tool really wrote data descriptors before extraction is tested.
    ASSERT_EQ(archive[6] & 0x08, 0x08) << "no data descriptor flag";
    ASSERT_TRUE(extract_zip_archive(archive, out()).has_value());
    EXPECT_EQ(read_file(out() / "setup.exe"), "streamed installer");
}

// The parent folders a and b are created even though the archive has no folder entries for them,
// and the entry's 0700 mode is applied.
TEST_F(ZipExtractTest, FoldersAreMadeForEntriesWithoutFolderEntries) {
    std::string archive = make_zip({{"a/b/c.exe", "payload", 0100700}, {"top.msi", "msi"}});
    ASSERT_TRUE(extract_zip_archive(archive, out()).has_value());
    EXPECT_EQ(read_file(out() / "a" / "b" / "c.exe"), "payload");
    EXPECT_EQ(mode_of(out() / "a" / "b" / "c.exe") & 07777, 0700u);
    EXPECT_EQ(read_file(out() / "top.msi"), "msi");
}

// Mode 0106755 sets bits above 0777; only 0755 remains after extraction.
TEST_F(ZipExtractTest, SetuidAndStickyBitsAreDropped) {
    std::string archive = make_zip({{"setup.exe", "x", 0106755}});
    ASSERT_TRUE(extract_zip_archive(archive, out()).has_value());
    EXPECT_EQ(mode_of(out() / "setup.exe") & 07777, 0755u);
}

// Both separator styles are covered: parent segments, absolute paths, a leading backslash, and
// drive letters with or without a separator must all give the same message.
TEST_F(ZipExtractTest, EscapingEntriesAreRefusedAndNothingIsWritten) {
    struct Case {
        std::string name;
        std::string text;
    };
    const std::string escapes = "invalid Zip archive: entry escapes the extraction folder";
    std::vector<Case> cases = {
        {"../evil.exe", escapes},  {"sub/../../evil.exe", escapes},
        {"..", escapes},           {"/tmp/evil.exe", escapes},
        {"..\\evil.exe", escapes}, {"sub\\..\\..\\evil.exe", escapes},
        {"\\evil.exe", escapes},   {"C:\\evil.exe", escapes},
        {"c:evil.exe", escapes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A harmless entry first: it must not be written either.
        std::string archive = make_zip({{"setup.exe", "good", 0100755}, {c.name, "evil"}});
        auto extracted = extract_zip_archive(archive, out());
        ASSERT_FALSE(extracted.has_value());
        EXPECT_EQ(extracted.error().message, c.text);
        EXPECT_TRUE(listing(out()).empty());
        // Neither the output's parent nor temp_ may receive the file that an escaping name points
        // at.
        EXPECT_FALSE(fs::exists(out().parent_path() / "evil.exe"));
        EXPECT_FALSE(fs::exists(temp_.path() / "evil.exe"));
    }
}

TEST_F(ZipExtractTest, SymbolicLinkEntriesAreRefused) {
    // Made by the zip tool from a real link, as an archive of a Unix tree carries it.
    fs::create_symlink("/etc", source() / "setup.exe");
    std::string by_tool = zip_tool("--symlinks archive.zip setup.exe");
    // Made by hand: a link entry followed by a file that would be written through it.
    std::string by_hand = make_zip(
        {{"dir", out().parent_path().string(), 0120777}, {"dir/evil.exe", "evil", 0100755}});
    // Both archives fail with the link message and leave the output empty, so no link was created
    // before the refusal.
    for (const std::string& archive : {by_tool, by_hand}) {
        auto extracted = extract_zip_archive(archive, out());
        ASSERT_FALSE(extracted.has_value());
        EXPECT_EQ(extracted.error().message, "invalid Zip archive: entry is a symbolic link");
        EXPECT_TRUE(listing(out()).empty());
        EXPECT_FALSE(fs::exists(out().parent_path() / "evil.exe"));
    }
}

// Dot segments and repeated slashes are dropped, so ./a//b/./c.exe lands at a/b/c.exe and the ./
// folder entry adds nothing.
TEST_F(ZipExtractTest, DotSegmentsAndEmptySegmentsStayInside) {
    std::string archive = make_zip({{"./a//b/./c.exe", "c"}, {"./", "", std::nullopt, true}});
    ASSERT_TRUE(extract_zip_archive(archive, out()).has_value());
    EXPECT_EQ(listing(out()), (std::vector<std::string>{"a", "a/b", "a/b/c.exe"}));
}

// A backslash in a name splits it into folders, so sub\setup.exe becomes sub/setup.exe.
TEST_F(ZipExtractTest, BackslashesAreSeparators) {
    std::string archive = make_zip({{"sub\\setup.exe", "x"}});
    ASSERT_TRUE(extract_zip_archive(archive, out()).has_value());
    EXPECT_EQ(listing(out()), (std::vector<std::string>{"sub", "sub/setup.exe"}));
}

// The 22-byte end record alone, with zero entries, is a valid archive and extracts to nothing.
TEST_F(ZipExtractTest, EmptyArchiveExtractsNothing) {
    std::string archive("PK\x05\x06", 4);
    archive += std::string(18, '\0');
    ASSERT_TRUE(extract_zip_archive(archive, out()).has_value());
    EXPECT_TRUE(listing(out()).empty());
}

// The tool's archive is damaged in three ways, plus the empty string. Cutting the last 22 bytes
// removes the end record, since the tool was given no archive comment.
TEST_F(ZipExtractTest, DamagedArchivesAreInvalid) {
    write_file(source() / "setup.exe", std::string(5000, 'x'));
    std::string archive = zip_tool("archive.zip setup.exe");

    std::vector<std::pair<std::string, std::string>> cases = {
        {"local header only", std::string("PK\x03\x04", 4) + std::string(60, '\x11')},
        {"cut in half", archive.substr(0, archive.size() / 2)},
        {"no central directory end", archive.substr(0, archive.size() - 22)},
        {"nothing", ""},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        auto extracted = extract_zip_archive(bytes, out());
        ASSERT_FALSE(extracted.has_value());
        EXPECT_TRUE(extracted.error().message.starts_with("invalid Zip archive: "))
            << extracted.error().message;
    }
    // After all four failures, the output folder still holds nothing.
    EXPECT_TRUE(listing(out()).empty());
}

TEST_F(ZipExtractTest, CorruptEntryDataFailsAndLeavesNoPartialFile) {
    write_file(source() / "setup.exe", std::string(5000, 'x') + "tail");
    // With -0 the entry is stored, so the word tail appears verbatim and can be changed in place.
    // That leaves the data out of step with the CRC-32 kept in the archive.
    std::string archive = zip_tool("-0 archive.zip setup.exe");  // stored: the data is in the clear
    std::size_t at = archive.find("tail");
    ASSERT_NE(at, std::string::npos);
    archive[at] = 'T';
    auto extracted = extract_zip_archive(archive, out());
    ASSERT_FALSE(extracted.has_value());
    EXPECT_TRUE(extracted.error().message.starts_with("invalid Zip archive: "))
        << extracted.error().message;
    // The partly written file is removed after the failure.
    EXPECT_FALSE(fs::exists(out() / "setup.exe"));
}

TEST_F(ZipExtractTest, EncryptedEntryNeedsAPassword) {
    write_file(source() / "setup.exe", "secret installer");
    // With -P the entry is encrypted. Extracting without a password fails with that exact message
    // before anything is written.
    std::string archive = zip_tool("-P secret archive.zip setup.exe");
    auto extracted = extract_zip_archive(archive, out());
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error().message, "provided password is incorrect");
    EXPECT_TRUE(listing(out()).empty());
}

TEST_F(ZipExtractTest, UnwritableDestinationIsAnIoError) {
    std::string archive = make_zip({{"setup.exe", "x"}});
    // The destination is not created, so a missing folder gives the bare i/o error message.
    auto missing = extract_zip_archive(archive, temp_.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "i/o error");

    // A file entry where an earlier entry made a folder.
    std::string clash = make_zip({{"sub/a.txt", "a"}, {"sub", "not a folder"}});
    // sub/a.txt creates a folder named sub, so writing the file entry sub fails with the same
    // message.
    auto clashed = extract_zip_archive(clash, out());
    ASSERT_FALSE(clashed.has_value());
    EXPECT_EQ(clashed.error().message, "i/o error");
}

}  // namespace
}  // namespace halvane::platform

/*
 * Checks the update-folder helpers. make_update_folder creates a private folder named
 * product-version-updater-suffix under TMPDIR, drawing a new six-character suffix for as long as
 * the name is taken. write_installer_file writes a payload into a new such folder. write_new_file
 * creates a file that must not already exist and writes all of it through an exchangeable write
 * function. Tests inject the suffix source and the write function to force collisions,
 * interruptions and short or failing writes, and they check exact error texts, which carry the
 * system message and the path.
 */
#include "update/update_folder.h"

#include <cerrno>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvane::update {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// lstat reports a link itself rather than its target.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

class UpdateFolderTest : public ::testing::Test {
  protected:
    TempDir temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
};

// Twenty folders are made for a version containing dots, a hyphen and a plus. Each must sit
// directly in TMPDIR, carry the version unchanged, be a directory with mode 0700, and differ from
// all the others.
TEST_F(UpdateFolderTest, NameHasAppVersionAndSixRandomCharacters) {
    std::vector<fs::path> made;
    for (int i = 0; i < 20; ++i) {
        auto folder = make_update_folder("Halvane", "1.2.0-beta.1+7");
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        EXPECT_EQ(folder->parent_path(), temp_.path());
        EXPECT_TRUE(
            std::regex_match(folder->filename().string(),
                             std::regex("Halvane-1\\.2\\.0-beta\\.1\\+7-updater-[A-Za-z0-9]{6}")))
            << *folder;
        EXPECT_TRUE(fs::is_directory(*folder));
        EXPECT_EQ(mode_of(*folder) & 0777, 0700u);
        made.push_back(*folder);
    }
    std::sort(made.begin(), made.end());
    // After sorting, std::unique returning end means no two paths were equal.
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
}

TEST_F(UpdateFolderTest, RandomSuffixDrawsFromLettersAndDigits) {
    std::string seen;
    // Every suffix must be exactly six characters, and all of them together may contain only
    // letters and digits.
    for (int i = 0; i < 2000; ++i) {
        std::string suffix = random_update_folder_suffix();
        ASSERT_EQ(suffix.size(), 6u);
        seen += suffix;
    }
    EXPECT_TRUE(std::regex_match(seen, std::regex("[A-Za-z0-9]+")));
    // 12,000 draws from 62 symbols: every one of them turns up.
    for (char c : std::string("AZaz09")) {
        EXPECT_NE(seen.find(c), std::string::npos) << c;
    }
}

// The first draw hits an existing folder and the second an existing file. Both count as taken, so
// the third draw is used and exactly three draws are made.
TEST_F(UpdateFolderTest, TakenNameDrawsAgain) {
    fs::create_directory(temp_.path() / "Halvane-1.2.0-updater-AAAAAA");
    testing::write_file(temp_.path() / "Halvane-1.2.0-updater-BBBBBB", "a file takes the name too");
    std::vector<std::string> draws = {"AAAAAA", "BBBBBB", "CCCCCC"};
    std::size_t next = 0;
    auto folder = make_update_folder("Halvane", "1.2.0", [&] { return draws.at(next++); });
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(*folder, temp_.path() / "Halvane-1.2.0-updater-CCCCCC");
    EXPECT_EQ(next, 3u);
}

// When every draw collides, the function stops after 65536 attempts. Its error names the temporary
// folder, not the last candidate.
TEST_F(UpdateFolderTest, GivesUpAfter65536TakenNames) {
    fs::create_directory(temp_.path() / "Halvane-1.2.0-updater-AAAAAA");
    int draws = 0;
    auto folder = make_update_folder("Halvane", "1.2.0", [&] {
        ++draws;
        return std::string("AAAAAA");
    });
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(draws, 65536);
    EXPECT_EQ(folder.error().message,
              "too many temporary files exist at path \"" + temp_.path().string() + "\"");
}

// Any failure other than a taken name ends after a single draw and reports the system text with
// the full attempted path.
TEST_F(UpdateFolderTest, OtherFailuresEndAtOnce) {
    ScopedEnv missing("TMPDIR", (temp_.path() / "missing").string());
    int draws = 0;
    auto folder = make_update_folder("Halvane", "1.2.0", [&] {
        ++draws;
        return std::string("AAAAAA");
    });
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(folder.error().message, "No such file or directory (os error 2) at path \"" +
                                          temp_.path().string() +
                                          "/missing/Halvane-1.2.0-updater-AAAAAA\"");
}

// A relative TMPDIR is resolved against the current directory, so the expected folder lies under
// temp_/rel.
TEST_F(UpdateFolderTest, RelativeTemporaryFolderIsTakenFromTheCurrentDirectory) {
    fs::path old = fs::current_path();
    fs::current_path(temp_.path());
    fs::create_directory("rel");
    {
        ScopedEnv relative("TMPDIR", "rel");
        auto folder = make_update_folder("Halvane", "1.2.0", [] { return std::string("xyz123"); });
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        EXPECT_EQ(*folder, temp_.path() / "rel" / "Halvane-1.2.0-updater-xyz123");
    }
    fs::current_path(old);
}

// The result is the path in double quotes with each backslash doubled, and a byte that is not
// valid UTF-8 is replaced rather than copied through.
TEST(QuotedPathTextTest, DoublesBackslashes) {
    EXPECT_EQ(quoted_path_text("/tmp/a b"), "\"/tmp/a b\"");
    EXPECT_EQ(quoted_path_text("C:\\Users\\me"), "\"C:\\\\Users\\\\me\"");
    EXPECT_EQ(quoted_path_text("/tmp/\xff"), "\"/tmp/\xef\xbf\xbd\"");
}

// A payload of 300,002 bytes must come back byte for byte. The injected suffix fixes the folder
// name, so the full path can be checked.
TEST_F(UpdateFolderTest, InstallerFileHoldsThePayloadExactly) {
    std::string payload = "MZ";
    for (int i = 0; i < 300000; ++i) {
        payload += static_cast<char>(i * 7);
    }
    auto file = write_installer_file(payload, "Halvane", "1.2.0", ".exe",
                                     [] { return std::string("Q1w2E3"); });
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(*file, temp_.path() / "Halvane-1.2.0-updater-Q1w2E3" / "Halvane-1.2.0-installer.exe");
    EXPECT_EQ(testing::read_file(*file), payload);
    // Where it runs, an .exe is a program.
    EXPECT_NE(mode_of(*file) & S_IXUSR, 0u);

    // Without an injected suffix a random one is drawn, and this second call makes a second
    // folder.
    auto msi = write_installer_file("\xD0\xCF", "Halvane", "1.2.0", ".msi");
    ASSERT_TRUE(msi.has_value()) << msi.error().message;
    EXPECT_EQ(msi->filename(), "Halvane-1.2.0-installer.msi");
    EXPECT_EQ(testing::read_file(*msi), "\xD0\xCF");
    EXPECT_EQ(mode_of(*msi) & S_IXUSR, 0u);
    // Each file gets its own new folder.
    EXPECT_NE(msi->parent_path(), file->parent_path());
}

// write_new_file fails with the file-exists error instead of truncating the file, and the old
// content stays.
TEST_F(UpdateFolderTest, NewFileNeverReplacesWhatIsThere) {
    fs::path file = temp_.path() / "Halvane-1.2.0-installer.exe";
    testing::write_file(file, "already here");
    auto written = write_new_file(file, "new payload", 0644);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message,
              "File exists (os error 17) at path \"" + file.string() + "\"");
    EXPECT_EQ(testing::read_file(file), "already here");

    // A link in its place is not followed.
    fs::path target = temp_.path() / "target";
    fs::path link = temp_.path() / "link.exe";
    fs::create_symlink(target, link);
    EXPECT_FALSE(write_new_file(link, "new payload", 0644).has_value());
    // The dangling link's target was not created, which shows that opening the file did not follow
    // the link.
    EXPECT_FALSE(fs::exists(target));
}

// The stub fails every odd call with EINTR and writes at most three bytes on each even call. Ten
// bytes take four real writes (3+3+3+1) and four interrupted ones, so eight calls in all.
TEST_F(UpdateFolderTest, InterruptedAndPartialWritesAreRepeated) {
    int calls = 0;
    WriteFunction stutter = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, std::min<std::size_t>(size, 3));
    };
    fs::path file = temp_.path() / "out.exe";
    auto written = write_new_file(file, "0123456789", 0644, stutter);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(testing::read_file(file), "0123456789");
    EXPECT_EQ(calls, 8);
}

// The first call writes five of the ten bytes and the second fails with ENOSPC. The error carries
// the system text and the path, and the partly written file is removed.
TEST_F(UpdateFolderTest, FailedWriteDeletesTheFile) {
    fs::path file = temp_.path() / "out.exe";
    int calls = 0;
    WriteFunction failing = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++calls == 1) {
            return ::write(fd, data, size / 2);
        }
        errno = ENOSPC;
        return -1;
    };
    auto written = write_new_file(file, "0123456789", 0644, failing);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message,
              "No space left on device (os error 28) at path \"" + file.string() + "\"");
    EXPECT_FALSE(fs::exists(file));
}

// A write that returns 0 without setting an error counts as a failure rather than being retried.
// The file is removed, but its new update folder is kept.
TEST_F(UpdateFolderTest, ShortWriteWithoutErrorDeletesTheFile) {
    WriteFunction stops = [](int, const void*, std::size_t) -> ssize_t { return 0; };
    auto file = write_installer_file(
        "MZ payload", "Halvane", "1.2.0", ".exe", [] { return std::string("short1"); }, stops);
    ASSERT_FALSE(file.has_value());
    fs::path expected =
        temp_.path() / "Halvane-1.2.0-updater-short1" / "Halvane-1.2.0-installer.exe";
    EXPECT_EQ(file.error().message,
              "failed to write whole buffer at path \"" + expected.string() + "\"");
    EXPECT_FALSE(fs::exists(expected));
    // The folder stays.
    EXPECT_TRUE(fs::is_directory(expected.parent_path()));
}

// An empty payload still creates the file, with size zero.
TEST_F(UpdateFolderTest, EmptyPayloadMakesAnEmptyFile) {
    auto file = write_installer_file("", "Halvane", "1.2.0", ".msi");
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(fs::file_size(*file), 0u);
}

}  // namespace
}  // namespace halvane::update

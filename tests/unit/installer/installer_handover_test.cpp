/*
 * Checks the installer hand-over in two ways. First, a table fixes which leading bytes
 * detect_payload_kind accepts as an NSIS program, a Zip archive or an MSI package. Second,
 * hand_over_to_installer is run for real: it writes or unpacks the payload into a new update
 * folder under TMPDIR, then asks a callback to start the installer. The HandOverTest fixture
 * points TMPDIR at a private temporary folder and unsets SYSTEMROOT. It also records each start
 * together with whether the offer's before-exit hook had already run. Tests can then check the
 * program, the exact parameter text, and that a refusal starts nothing and leaves the hook unrun.
 */
#include "update/installer_handover.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvane::update {
namespace {

using testing::listing;
using testing::make_zip;
using testing::read_file;
using testing::run_in;
using testing::sample_offer;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Casts each integer to char, so test data can list byte values above 0x7F as plain numbers
// instead of escape sequences.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// One row of the detection table: a label used both for printing and for the test name, the
// payload bytes, and the expected kind, where nullopt means the bytes are not recognised.
struct KindCase {
    std::string what;
    std::string payload;
    std::optional<PayloadKind> kind;
};

// Lets gtest print a failing row by its label instead of dumping its raw payload bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.what;
}

class PayloadKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(PayloadKindTest, FromTheFirstBytes) {
    EXPECT_EQ(detect_payload_kind(GetParam().payload), GetParam().kind);
}

// Eight fixed bytes that the table and the hand-over tests treat as an MSI package; rows expect
// all eight as a prefix to give msi, and seven of them to give nothing.
const std::string kMsiMagic = bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});

// The rows pin the edges. "MZ" alone already counts as nsis, but the lower-case form does not. A
// Zip needs its full four-byte signature with one of the three accepted endings, so a three-byte
// prefix and the 03 06 ending both fail. A spanned marker counts only when a complete local header
// follows it.
INSTANTIATE_TEST_SUITE_P(
    Table, PayloadKindTest,
    ::testing::Values(
        KindCase{"empty", "", std::nullopt}, KindCase{"one byte", "M", std::nullopt},
        KindCase{"MZ alone", "MZ", PayloadKind::nsis},
        KindCase{"MZ program", "MZ\x90\x00rest", PayloadKind::nsis},
        KindCase{"mz in lower case", "mz..", std::nullopt},
        KindCase{"local header", bytes({0x50, 0x4B, 0x03, 0x04}), PayloadKind::zip},
        KindCase{"central end", bytes({0x50, 0x4B, 0x05, 0x06, 0, 0}), PayloadKind::zip},
        KindCase{"data descriptor", bytes({0x50, 0x4B, 0x07, 0x08}), PayloadKind::zip},
        KindCase{"03 06 is no pair", bytes({0x50, 0x4B, 0x03, 0x06, 0, 0, 0, 0}), std::nullopt},
        KindCase{"PK and three bytes", bytes({0x50, 0x4B, 0x03}), std::nullopt},
        KindCase{"spanned marker", bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}),
                 PayloadKind::zip},
        KindCase{"spanned marker cut", bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}),
                 std::nullopt},
        KindCase{"msi", kMsiMagic + "rest", PayloadKind::msi},
        KindCase{"msi exactly", kMsiMagic, PayloadKind::msi},
        KindCase{"msi cut", kMsiMagic.substr(0, 7), std::nullopt},
        KindCase{"script", "#!/bin/sh\n", std::nullopt}),
    [](const ::testing::TestParamInfo<KindCase>& kind_case) {
        // Parameterized test names may hold only letters, digits and underscores, so each other
        // character becomes '_'. For example, "MZ alone" becomes "MZ_alone" and "03 06 is no pair"
        // becomes "03_06_is_no_pair". The cast to unsigned char keeps std::isalnum defined for
        // bytes above 127.
        std::string name;
        for (char c : kind_case.param.what) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// Hand-overs run against a temporary folder of their own; the final start is recorded.
class HandOverTest : public ::testing::Test {
  protected:
    // One recorded call of the start callback: the program, its full parameter text, and whether
    // the before-exit hook had run by the time the start was requested.
    struct Start {
        fs::path program;
        std::string parameters;
        bool hook_ran_before = false;
    };

    // Runs the real hand-over but passes a callback that only records the start. Nothing is
    // launched, and tests inspect starts_ afterwards.
    std::expected<void, UpdateError> hand_over(const AvailableUpdate& offer,
                                               std::string_view payload) {
        return hand_over_to_installer(
            offer, payload, [this](const fs::path& program, std::string_view parameters) {
                starts_.push_back({program, std::string(parameters), hook_runs_ > 0});
            });
    }
    // The sample offer plus a before-exit hook that counts its calls in hook_runs_. Tests use it
    // to see that the hook runs once before a start and not at all on a refusal.
    AvailableUpdate offer() {
        AvailableUpdate o = sample_offer();
        o.before_exit_hook = [this] { ++hook_runs_; };
        return o;
    }
    // The one update folder the hand-over made.
    fs::path update_folder() {
        // Collects the entries directly under the temporary folder and expects exactly one. If
        // there are none, it returns an empty path, so later checks fail instead of indexing an
        // empty vector.
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(temp_.path())) {
            folders.push_back(entry.path());
        }
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? fs::path() : folders[0];
    }
    // ASSERT_FALSE returns only from this helper, so a caller looping over several payloads still
    // goes on to the next one. Because starts_ and hook_runs_ are never reset, each later call
    // also confirms that every earlier attempt started nothing.
    void expect_failure(const std::expected<void, UpdateError>& result, const std::string& text) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, text);
        EXPECT_TRUE(starts_.empty());
        EXPECT_EQ(hook_runs_, 0);
    }

    // Members are built in declaration order, so temp_ exists before tmpdir_ reads its path. They
    // are destroyed in reverse, so TMPDIR and SYSTEMROOT are restored before temp_ is removed.
    TempDir temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
    // With SYSTEMROOT unset, msiexec is expected as a bare program name unless a test sets the
    // variable itself.
    ScopedEnv systemroot_{"SYSTEMROOT", std::nullopt};
    std::vector<Start> starts_;
    int hook_runs_ = 0;
};

// None of the four payloads matches a known kind. Each must be refused before any update folder is
// made, which the final emptiness check confirms.
TEST_F(HandOverTest, UnknownPayloadIsRefused) {
    for (const std::string& payload :
         {std::string(), std::string("M"), bytes({0x50, 0x4B, 3, 6}), std::string("#!/bin/sh\n")}) {
        expect_failure(hand_over(offer(), payload), "invalid updater binary format");
    }
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(HandOverTest, NsisInstallerIsWrittenAndStartedWithTheForwardedArguments) {
    AvailableUpdate o = offer();
    // The first argument is the running program and is not forwarded. Only the ones after it
    // follow /ARGS, and only the one containing a blank is quoted.
    o.arguments = {"/opt/halvane/halvane", "--open", "C:\\My Files\\"};
    std::string payload = "MZ\x90\x00 an installer";
    ASSERT_TRUE(hand_over(o, payload).has_value());

    // A raw NSIS payload is written under the fixed name product-version-installer.exe inside the
    // one new update folder, and that file is what gets started.
    fs::path file = update_folder() / "Halvane-1.2.0-installer.exe";
    EXPECT_EQ(read_file(file), payload);
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].program, file);
    EXPECT_EQ(starts_[0].parameters, "/P /R /UPDATE /ARGS --open \"C:\\My Files\\\\\"");
    EXPECT_TRUE(starts_[0].hook_ran_before);
    EXPECT_EQ(hook_runs_, 1);
}

// An MSI payload is saved as a .msi file and run through msiexec with /i and the quoted file path.
// With no arguments beyond the program, LAUNCHAPPARGS is an empty quoted value.
TEST_F(HandOverTest, MsiPackageGoesToMsiexec) {
    std::string payload = kMsiMagic + "package";
    ASSERT_TRUE(hand_over(offer(), payload).has_value());
    fs::path file = update_folder() / "Halvane-1.2.0-installer.msi";
    EXPECT_EQ(read_file(file), payload);
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].program, "msiexec.exe");
    EXPECT_EQ(starts_[0].parameters, "/i \"" + file.string() +
                                         "\" /passive /promptrestart AUTOLAUNCHAPP=True "
                                         "LAUNCHAPPARGS=\"\"");
}

// These inner ScopedEnv objects override the fixture's TMPDIR and SYSTEMROOT for this test only,
// and they restore the fixture's values when the test ends.
TEST_F(HandOverTest, MsiexecFromSystemRootAndPathWithBlankQuoted) {
    fs::path spaced = temp_.path() / "my temp";
    fs::create_directory(spaced);
    ScopedEnv tmpdir("TMPDIR", spaced.string());
    ScopedEnv root("SYSTEMROOT", "C:\\Windows");
    AvailableUpdate o = offer();
    // The forwarded text is "" --name="a b", and inside the LAUNCHAPPARGS value each of its quotes
    // is doubled. That gives """" for the empty argument and --name=""a b"" for the other, all
    // inside one more pair of quotes.
    o.arguments = {"/opt/halvane/halvane", "", "--name=a b"};
    // The quiet install mode puts /quiet where the passive mode puts /passive.
    o.settings.install_mode = InstallMode::quiet;
    ASSERT_TRUE(hand_over(o, kMsiMagic).has_value());

    ASSERT_EQ(starts_.size(), 1u);
    // The update folder is the only entry of the spaced TMPDIR. Its path contains a blank, which
    // must stay inside the quotes that follow /i.
    fs::path folder = fs::directory_iterator(spaced)->path();
    // With SYSTEMROOT set, msiexec is taken from the System32 folder below it.
    EXPECT_EQ(starts_[0].program, "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(starts_[0].parameters, "/i \"" + (folder / "Halvane-1.2.0-installer.msi").string() +
                                         "\" /quiet /promptrestart AUTOLAUNCHAPP=True "
                                         "LAUNCHAPPARGS=\"\"\"\"\" --name=\"\"a b\"\"\"");
}

// The zip tool stores the setup file's 0755 mode as Unix attributes. The hand-over must extract it
// with its execute bits and start it directly from the update folder.
TEST_F(HandOverTest, ZipInstallerAtTheTopLevelKeepsItsExecuteBits) {
    TempDir source;
    write_file(source.path() / "Halvane_1.2.0_x64-setup.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(source.path() / "Halvane_1.2.0_x64-setup.exe", fs::perms(0755));
    write_file(source.path() / "notes.txt", "notes");
    ASSERT_TRUE(run_in(source.path(), "zip a.zip Halvane_1.2.0_x64-setup.exe notes.txt"));
    std::string payload = read_file(source.path() / "a.zip");

    AvailableUpdate o = offer();
    // A forwarded argument containing a blank is quoted whole after /ARGS.
    o.arguments = {"/opt/halvane/halvane", "https://example.test/a b"};
    ASSERT_TRUE(hand_over(o, payload).has_value());

    fs::path folder = update_folder();
    EXPECT_TRUE(folder.filename().string().starts_with("Halvane-1.2.0-updater-")) << folder;
    fs::path installer = folder / "Halvane_1.2.0_x64-setup.exe";
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].program, installer);
    EXPECT_EQ(starts_[0].parameters, "/P /R /UPDATE /ARGS \"https://example.test/a b\"");
    struct stat st {};
    ASSERT_EQ(::stat(installer.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Entries other than the installer are extracted as well.
    EXPECT_EQ(read_file(folder / "notes.txt"), "notes");
}

// An .msi at the archive's top level is run through msiexec using its extracted path inside the
// update folder.
TEST_F(HandOverTest, ZipWithMsiAtTheTopLevel) {
    std::string payload = make_zip({{"Halvane_1.2.0_x64_en-US.msi", kMsiMagic}});
    ASSERT_TRUE(hand_over(offer(), payload).has_value());
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].program, "msiexec.exe");
    EXPECT_EQ(starts_[0].parameters,
              "/i \"" + (update_folder() / "Halvane_1.2.0_x64_en-US.msi").string() +
                  "\" /passive /promptrestart AUTOLAUNCHAPP=True "
                  "LAUNCHAPPARGS=\"\"");
}

// No archive here has a top-level name that ends in lower-case .exe or .msi with something before
// the dot. Nested, upper-case, bare-extension and near-miss names are all passed over, and each
// refusal must start nothing.
TEST_F(HandOverTest, ZipWithoutTopLevelInstallerIsRefused) {
    const std::string not_found = "binary for the current target not found in the archive";
    std::vector<std::vector<testing::ZipEntry>> archives = {
        {{"sub/setup.exe", "MZ"}},
        {{"SETUP.EXE", "MZ"}, {"Package.MSI", "x"}},
        {{".exe", "MZ"}, {".msi", "x"}},
        {{"setup.exe.txt", "MZ"}, {"setup.", "x"}, {"setupexe", "x"}},
    };
    for (const auto& entries : archives) {
        TempDir own;
        ScopedEnv tmpdir("TMPDIR", own.path().string());
        expect_failure(hand_over(offer(), make_zip(entries)), not_found);
    }
    // An archive with no entries at all.
    expect_failure(hand_over(offer(), bytes({0x50, 0x4B, 0x05, 0x06}) + std::string(18, '\0')),
                   not_found);
}

// With both an .msi and an .exe at the top level, the expected choice is whichever of the two
// comes first in the extracted folder's directory listing. The test finds it the same way.
TEST_F(HandOverTest, ZipWithBothKindsTakesTheFirstListed) {
    std::string payload = make_zip({{"a.msi", "m"}, {"b.exe", "e"}, {"readme", "r"}});
    ASSERT_TRUE(hand_over(offer(), payload).has_value());
    ASSERT_EQ(starts_.size(), 1u);
    fs::path folder = update_folder();
    fs::path first;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name == "a.msi" || name == "b.exe") {
            first = entry.path();
            break;
        }
    }
    // A chosen .exe is started itself, while a chosen .msi goes through msiexec.
    EXPECT_EQ(starts_[0].program, first.extension() == ".exe" ? first : fs::path("msiexec.exe"));
}

// Each archive holds an entry that would land outside the update folder, or a link entry. The
// whole hand-over must fail with the invalid Zip archive prefix before any start or hook.
TEST_F(HandOverTest, ZipThatEscapesItsFolderStartsNothing) {
    std::vector<std::vector<testing::ZipEntry>> archives = {
        {{"setup.exe", "MZ", 0100755}, {"../setup.exe", "MZ", 0100755}},
        {{"setup.exe", "MZ", 0100755}, {"/tmp/setup.exe", "MZ"}},
        {{"link", "/", 0120777}, {"setup.exe", "MZ", 0100755}},
    };
    // A fresh TMPDIR for each archive means the listing below sees only this attempt's folder.
    for (const auto& entries : archives) {
        TempDir own;
        ScopedEnv tmpdir("TMPDIR", own.path().string());
        auto result = hand_over(offer(), make_zip(entries));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().message.starts_with("invalid Zip archive: "))
            << result.error().message;
        EXPECT_TRUE(starts_.empty());
        EXPECT_EQ(hook_runs_, 0);
        // Only the empty update folder is there.
        std::vector<std::string> names = listing(own.path());
        // The listing is recursive, so a single name also shows that the valid setup.exe entry was
        // not extracted.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("Halvane-1.2.0-updater-"));
    }
}

// The leading bytes make this detect as zip, but the filler cannot be read as an archive, so the
// failure comes from extraction.
TEST_F(HandOverTest, CorruptZipIsInvalid) {
    std::string payload = bytes({0x50, 0x4B, 0x03, 0x04}) + std::string(100, '\x7f');
    auto result = hand_over(offer(), payload);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("invalid Zip archive: "))
        << result.error().message;
    EXPECT_TRUE(starts_.empty());
}

// TMPDIR names a folder that does not exist, so making the update folder fails. The system error
// text and the attempted path are reported unchanged.
TEST_F(HandOverTest, UpdateFolderFailureIsReported) {
    ScopedEnv missing("TMPDIR", (temp_.path() / "missing").string());
    auto result = hand_over(offer(), "MZ");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with(
        "No such file or directory (os error 2) at path \"" + (temp_.path() / "missing").string() +
        "/Halvane-1.2.0-updater-"))
        << result.error().message;
    EXPECT_TRUE(starts_.empty());
}

// sample_offer sets no hook, and the installer must still be started without one.
TEST_F(HandOverTest, WithoutHookTheStartStillHappens) {
    AvailableUpdate o = sample_offer();
    ASSERT_FALSE(o.before_exit_hook);
    ASSERT_TRUE(hand_over(o, "MZ").has_value());
    EXPECT_EQ(starts_.size(), 1u);
}

// A listing failure reports only the system error text, without the path suffix that folder
// creation adds to its errors.
TEST(FindInstallerTest, ListingErrorsGiveTheSystemText) {
    auto result = find_installer_in_folder("/nonexistent/halvane-update-folder");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace halvane::update

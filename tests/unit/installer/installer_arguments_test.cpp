/*
 * Tests how installer command lines are built: quoting one argument, escaping one MSI property
 * value, and building and joining the parameter items for each installer kind and mode. It also
 * tests how the msiexec program path comes from SYSTEMROOT. Table-driven tests use TextCase pairs
 * of input and expected output. The parameters helper chains installer_parameter_items and
 * join_installer_parameters, so each expected string is the full text handed to the installer.
 */
#include "update/installer_arguments.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvane::update {
namespace {

using testing::ScopedEnv;

struct TextCase {
    std::string input;
    std::string expected;
};

// Labels each case by its quoted input in test output.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.input);
}

class QuoteInstallerArgumentTest : public ::testing::TestWithParam<TextCase> {};

// An argument is wrapped in quotes when it is empty or holds a blank, tab or '/', so "/S" becomes
// "\"/S\"". Inside it, n backslashes before a quote become 2n+1; for example, a\"b turns into
// a\\\"b. A trailing backslash is doubled only when the closing wrap quote follows it, so `C:\My
// Files\` gives "C:\My Files\\" while `C:\dir\` stays as it is.
TEST_P(QuoteInstallerArgumentTest, Quotes) {
    EXPECT_EQ(quote_installer_argument(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteInstallerArgumentTest,
    ::testing::Values(TextCase{"abc", "abc"}, TextCase{"a b", "\"a b\""},
                      TextCase{"a\"b", "a\\\"b"}, TextCase{"", "\"\""},
                      TextCase{"C:\\My Files\\", "\"C:\\My Files\\\\\""},
                      TextCase{"a\tb", "\"a\tb\""}, TextCase{"/S", "\"/S\""},
                      TextCase{"--dir=a/b", "\"--dir=a/b\""},
                      // backslashes stay single unless a quote or the wrapped end follows
                      TextCase{"C:\\dir\\", "C:\\dir\\"}, TextCase{"a\\\\b", "a\\\\b"},
                      // n backslashes before a quote become 2n+1
                      TextCase{"a\\\"b", "a\\\\\\\"b"}, TextCase{"a\\\\\"b", "a\\\\\\\\\\\"b"},
                      TextCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                      // a quote resets the count: the final backslash is doubled alone
                      TextCase{"a\\\"b c\\", "\"a\\\\\\\"b c\\\\\""},
                      TextCase{"caf\xc3\xa9", "caf\xc3\xa9"},
                      TextCase{"x\xff y", "\"x\xef\xbf\xbd y\""}));

class EscapeMsiPropertyTest : public ::testing::TestWithParam<TextCase> {};

// Only a blank or a quote triggers wrapping; a tab alone does not. The wrap is a doubled quote on
// each side, and each inner quote becomes four quotes. When the text starts with '-' and holds
// '=', only the part after the first '=' is wrapped: "-a=b=c d" gives -a=""b=c d"". Text such as
// "x=a b" is wrapped whole, and empty input gives four quotes.
TEST_P(EscapeMsiPropertyTest, Escapes) {
    EXPECT_EQ(escape_msi_property(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeMsiPropertyTest,
    ::testing::Values(TextCase{"--port=8080", "--port=8080"}, TextCase{"a b", "\"\"a b\"\""},
                      TextCase{"--name=a b", "--name=\"\"a b\"\""},
                      TextCase{"say \"hi", "\"\"say \"\"\"\"hi\"\""}, TextCase{"", "\"\"\"\""},
                      TextCase{"plain", "plain"}, TextCase{"a\"b", "\"\"a\"\"\"\"b\"\""},
                      TextCase{"--x y", "\"\"--x y\"\""}, TextCase{"-a=b=c d", "-a=\"\"b=c d\"\""},
                      TextCase{"x=a b", "\"\"x=a b\"\""}, TextCase{"a\tb", "a\tb"},
                      TextCase{"\xff b", "\"\"\xef\xbf\xbd b\"\""}));

// Where the package lies on the home platform: no blank, no "/", so it goes unquoted.
const std::filesystem::path kPackage =
    "C:\\Users\\me\\AppData\\Local\\Temp\\Halvane-1.2.0-updater-aB3dE9\\"
    "Halvane-1.2.0-installer.msi";
// String form of kPackage, used to build the expected msi command lines.
const std::string kPackageText = kPackage.string();

// Defaults to kPackage and no installer arguments; forwarded holds the app arguments passed on
// after the install.
std::string parameters(InstallerKind kind, InstallMode mode,
                       const std::vector<std::string>& forwarded,
                       const std::vector<std::string>& installer_args = {},
                       const std::filesystem::path& path = kPackage) {
    return join_installer_parameters(
        installer_parameter_items(kind, path, mode, installer_args, forwarded));
}

// For the nsis kind, passive adds /P /R, quiet adds /S /R and basic_ui adds no flag. All three end
// with /UPDATE /ARGS even when nothing is forwarded.
TEST(InstallerParametersTest, NsisWithoutArgumentsPerMode) {
    EXPECT_EQ(parameters(InstallerKind::nsis, InstallMode::passive, {}), "/P /R /UPDATE /ARGS");
    EXPECT_EQ(parameters(InstallerKind::nsis, InstallMode::basic_ui, {}), "/UPDATE /ARGS");
    EXPECT_EQ(parameters(InstallerKind::nsis, InstallMode::quiet, {}), "/S /R /UPDATE /ARGS");
}

TEST(InstallerParametersTest, NsisForwardsArgumentsQuoted) {
    EXPECT_EQ(parameters(InstallerKind::nsis, InstallMode::passive, {"--open", "C:\\My Files\\"}),
              "/P /R /UPDATE /ARGS --open \"C:\\My Files\\\\\"");
    EXPECT_EQ(parameters(InstallerKind::nsis, InstallMode::passive, {"https://example.test/a"}),
              "/P /R /UPDATE /ARGS \"https://example.test/a\"");
    EXPECT_EQ(parameters(InstallerKind::nsis, InstallMode::quiet, {""}),
              "/S /R /UPDATE /ARGS \"\"");
}

// Installer arguments are never quoted. For the nsis kind they follow the forwarded arguments; for
// the msi kind they come right after /promptrestart, before AUTOLAUNCHAPP.
TEST(InstallerParametersTest, InstallerArgsFollowAsTheyStand) {
    EXPECT_EQ(
        parameters(InstallerKind::nsis, InstallMode::passive, {"x y"}, {"/D=C:\\A B", "/NCRC"}),
        "/P /R /UPDATE /ARGS \"x y\" /D=C:\\A B /NCRC");
    EXPECT_EQ(parameters(InstallerKind::msi, InstallMode::passive, {"a"}, {"TARGETDIR=C:\\A B"}),
              "/i " + kPackageText +
                  " /passive /promptrestart TARGETDIR=C:\\A B "
                  "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"a\"");
}

// Every msi line is /i, the package path, the mode flag (/passive, /quiet or /qb+),
// /promptrestart, AUTOLAUNCHAPP=True and LAUNCHAPPARGS, which is present even when empty.
TEST(InstallerParametersTest, MsiPerMode) {
    EXPECT_EQ(parameters(InstallerKind::msi, InstallMode::passive, {}),
              "/i " + kPackageText +
                  " /passive /promptrestart AUTOLAUNCHAPP=True "
                  "LAUNCHAPPARGS=\"\"");
    EXPECT_EQ(parameters(InstallerKind::msi, InstallMode::quiet, {}),
              "/i " + kPackageText +
                  " /quiet /promptrestart AUTOLAUNCHAPP=True "
                  "LAUNCHAPPARGS=\"\"");
    EXPECT_EQ(parameters(InstallerKind::msi, InstallMode::basic_ui, {}),
              "/i " + kPackageText +
                  " /qb+ /promptrestart AUTOLAUNCHAPP=True "
                  "LAUNCHAPPARGS=\"\"");
}

// All forwarded arguments share one pair of quotes in LAUNCHAPPARGS, with inner quotes doubled.
// One empty argument therefore gives six quotes in a row, and `C:\My Files\` sits between doubled
// quotes with its trailing backslash kept single.
TEST(InstallerParametersTest, MsiLaunchArguments) {
    EXPECT_EQ(parameters(InstallerKind::msi, InstallMode::passive, {""}),
              "/i " + kPackageText +
                  " /passive /promptrestart AUTOLAUNCHAPP=True "
                  "LAUNCHAPPARGS=\"\"\"\"\"\"");
    EXPECT_EQ(parameters(InstallerKind::msi, InstallMode::passive, {"--open", "C:\\My Files\\"}),
              "/i " + kPackageText +
                  " /passive /promptrestart AUTOLAUNCHAPP=True "
                  "LAUNCHAPPARGS=\"--open \"\"C:\\My Files\\\"\"\"");
}

TEST(InstallerParametersTest, MsiPathWithBlankIsQuoted) {
    EXPECT_EQ(parameters(InstallerKind::msi, InstallMode::passive, {}, {},
                         "C:\\Users\\A B\\Temp\\Halvane-1.2.0-installer.msi"),
              "/i \"C:\\Users\\A B\\Temp\\Halvane-1.2.0-installer.msi\" "
              "/passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
    // Here every absolute path holds a "/", so it is always quoted.
    EXPECT_EQ(parameters(InstallerKind::msi, InstallMode::passive, {}, {},
                         "/tmp/Halvane-1.2.0-installer.msi"),
              "/i \"/tmp/Halvane-1.2.0-installer.msi\" "
              "/passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

// Items are joined with one blank each, with nothing added at either end. An empty item keeps its
// place, so "a", "", "b" gives two blanks in a row.
TEST(InstallerParametersTest, NoBlankAtEitherEnd) {
    EXPECT_EQ(join_installer_parameters({}), "");
    EXPECT_EQ(join_installer_parameters({"a"}), "a");
    EXPECT_EQ(join_installer_parameters({"a", "", "b"}), "a  b");
}

// With SYSTEMROOT unset, only the bare program name is returned. A set value gives
// root\System32\msiexec.exe, and the third value falls back to the bare name as well.
TEST(MsiexecProgramTest, FromSystemRoot) {
    {
        ScopedEnv root("SYSTEMROOT", std::nullopt);
        EXPECT_EQ(msiexec_program(), "msiexec.exe");
    }
    {
        ScopedEnv root("SYSTEMROOT", "C:\\Windows");
        EXPECT_EQ(msiexec_program(), "C:\\Windows\\System32\\msiexec.exe");
    }
    {
        ScopedEnv root("SYSTEMROOT", "C:\\Win\xff");
        EXPECT_EQ(msiexec_program(), "msiexec.exe");
    }
}

}  // namespace
}  // namespace halvane::update

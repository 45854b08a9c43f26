#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/available_update.h"

namespace halvane::update {

// What kind of installer the hand-over starts.
enum class InstallerKind { nsis, msi };

// Quotes one parameter item for an installer's command line: wrapped in double quotes when it
// is empty or holds a blank, tab or "/"; n backslashes before a double quote become 2n+1
// backslashes and the quote; when wrapped, trailing backslashes are doubled before the closing
// quote. Invalid UTF-8 becomes U+FFFD first.
std::string quote_installer_argument(std::string_view item);

// Escapes one forwarded argument for the msiexec property LAUNCHAPPARGS: empty gives four
// double quotes; text without blank and double quote stays; otherwise each double quote becomes
// four, and the text is wrapped in two double quotes on each side ("-name=value" forms wrap only
// the value). Invalid UTF-8 becomes U+FFFD first.
std::string escape_msi_property(std::string_view argument);

// The parameter items handed to the installer, in order.
//   nsis: the mode's switches, "/UPDATE", "/ARGS", each forwarded argument quoted, installer_args
//   msi:  "/i", the quoted installer path, the mode's msiexec switch, "/promptrestart",
//         installer_args, "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"<escaped arguments>\""
std::vector<std::string> installer_parameter_items(InstallerKind kind,
                                                   const std::filesystem::path& installer,
                                                   InstallMode mode,
                                                   const std::vector<std::string>& installer_args,
                                                   const std::vector<std::string>& forwarded_args);

// The items joined by one blank each.
std::string join_installer_parameters(const std::vector<std::string>& items);

// The program that installs a Windows Installer package: SYSTEMROOT + "\System32\msiexec.exe",
// or "msiexec.exe" when SYSTEMROOT is unset or not valid UTF-8.
std::filesystem::path msiexec_program();

}  // namespace halvane::update

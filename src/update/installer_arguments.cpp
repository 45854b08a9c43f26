/*
 * Builds the command line that hands an update to an NSIS installer or to msiexec.
 * installer_parameter_items lays out the switches for the kind and install mode; forwarded
 * arguments are quoted by quote_installer_argument for NSIS or escaped by escape_msi_property into
 * the LAUNCHAPPARGS property for msiexec. join_installer_parameters joins the items with blanks,
 * and msiexec_program finds msiexec.exe under SYSTEMROOT.
 */
#include "update/installer_arguments.h"

#include <cstdlib>

#include "platform/utf8.h"

namespace halvane::update {

std::string quote_installer_argument(std::string_view item) {
    std::string text = platform::utf8_lossy(item);
    bool wrap = text.empty() || text.find_first_of(" \t/") != std::string::npos;
    std::string out;
    if (wrap) {
        out += '"';
    }
    // Counts the run of backslashes just copied; any other character resets it. e.g. a\"b becomes
    // a\\\"b: the one backslash before the quote becomes three.
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            out.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    if (wrap) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::string escape_msi_property(std::string_view argument) {
    std::string text = platform::utf8_lossy(argument);
    if (text.empty()) {
        return "\"\"\"\"";
    }
    if (text.find_first_of(" \"") == std::string::npos) {
        return text;
    }
    std::string escaped;
    for (char c : text) {
        if (c == '"') {
            escaped += "\"\"\"\"";
        } else {
            escaped += c;
        }
    }
    // Only text starting with '-' and holding '=' is split, at the first '='; e.g. -name=a b
    // becomes -name=""a b"", while a b becomes ""a b"".
    std::size_t equals = escaped.find('=');
    if (escaped.starts_with('-') && equals != std::string::npos) {
        return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
    }
    return "\"\"" + escaped + "\"\"";
}

std::vector<std::string> installer_parameter_items(InstallerKind kind,
                                                   const std::filesystem::path& installer,
                                                   InstallMode mode,
                                                   const std::vector<std::string>& installer_args,
                                                   const std::vector<std::string>& forwarded_args) {
    std::vector<std::string> items;
    // The NSIS list holds no installer path, and basic_ui adds no mode switch; forwarded arguments
    // follow /ARGS and the caller's installer_args come last.
    if (kind == InstallerKind::nsis) {
        switch (mode) {
            case InstallMode::basic_ui:
                break;
            case InstallMode::quiet:
                items = {"/S", "/R"};
                break;
            case InstallMode::passive:
                items = {"/P", "/R"};
                break;
        }
        items.push_back("/UPDATE");
        items.push_back("/ARGS");
        for (const std::string& argument : forwarded_args) {
            items.push_back(quote_installer_argument(argument));
        }
        items.insert(items.end(), installer_args.begin(), installer_args.end());
        return items;
    }

    // For msiexec the package path follows /i, and installer_args come before the AUTOLAUNCHAPP
    // and LAUNCHAPPARGS properties.
    items.push_back("/i");
    items.push_back(quote_installer_argument(installer.native()));
    switch (mode) {
        case InstallMode::basic_ui:
            items.push_back("/qb+");
            break;
        case InstallMode::quiet:
            items.push_back("/quiet");
            break;
        case InstallMode::passive:
            items.push_back("/passive");
            break;
    }
    items.push_back("/promptrestart");
    items.insert(items.end(), installer_args.begin(), installer_args.end());
    items.push_back("AUTOLAUNCHAPP=True");
    std::string launch_args;
    // Escaped arguments are joined by single blanks inside one pair of quotes; e.g. {"--x", "a b"}
    // gives LAUNCHAPPARGS="--x ""a b""".
    for (std::size_t i = 0; i < forwarded_args.size(); ++i) {
        if (i > 0) {
            launch_args += ' ';
        }
        launch_args += escape_msi_property(forwarded_args[i]);
    }
    items.push_back("LAUNCHAPPARGS=\"" + launch_args + "\"");
    return items;
}

std::string join_installer_parameters(const std::vector<std::string>& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            joined += ' ';
        }
        joined += items[i];
    }
    return joined;
}

std::filesystem::path msiexec_program() {
    const char* root = std::getenv("SYSTEMROOT");
    // e.g. SYSTEMROOT C:\Windows gives C:\Windows\System32\msiexec.exe; unset or non-UTF-8 gives
    // the bare name.
    if (root == nullptr || !platform::is_valid_utf8(root)) {
        return "msiexec.exe";
    }
    return std::string(root) + "\\System32\\msiexec.exe";
}

}  // namespace halvane::update

/*
 * Turns a downloaded update payload into an installer on disk and starts it. detect_payload_kind
 * sorts the payload by its first bytes. place_installer then either writes a lone .exe or .msi
 * into a fresh update folder, or extracts a ZIP there and picks its installer with
 * find_installer_in_folder. hand_over_to_installer builds the installer's parameters from the
 * offer, runs the offer's before_exit_hook, and passes the program and parameters to
 * start_and_exit, whose default starts the program detached and ends the process with status 0.
 */
#include "update/installer_handover.h"

#include <system_error>

#include "platform/fatal.h"
#include "platform/process/launchers.h"
#include "platform/process/os_error.h"
#include "platform/zip/zip_extract.h"

namespace halvane::update {
namespace {

// A payload shorter than `magic` yields a shorter substr, so it never matches.
bool begins_with(std::string_view payload, std::string_view magic) {
    return payload.substr(0, magic.size()) == magic;
}

// The text after the last "." of `name`, when that "." is not its first character.
std::string_view extension_of(std::string_view name) {
    // rfind takes the last dot: "setup.tar.exe" gives "exe", while ".msi" gives nothing because
    // its dot is the first character, and "setup" gives nothing.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

}  // namespace

std::optional<PayloadKind> detect_payload_kind(std::string_view payload) {
    using namespace std::string_view_literals;
    // The ZIP signatures are tried first, then "MZ", then the Windows Installer signature; the
    // first match wins, and an empty or unrecognised payload gives nullopt.
    if (begins_with(payload, "PK\x03\x04"sv) || begins_with(payload, "PK\x05\x06"sv) ||
        begins_with(payload, "PK\x07\x08"sv) || begins_with(payload, "PK00PK\x03\x04"sv)) {
        return PayloadKind::zip;
    }
    if (begins_with(payload, "MZ"sv)) {
        // Any payload starting with "MZ" is treated as an NSIS installer and later written with an
        // ".exe" extension.
        return PayloadKind::nsis;
    }
    if (begins_with(payload, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) {
        return PayloadKind::msi;
    }
    return std::nullopt;
}

std::expected<Installer, UpdateError> find_installer_in_folder(
    const std::filesystem::path& folder) {
    std::error_code error;
    // The constructor and increment both report through `error` instead of throwing; the loop
    // stops at the first error, and the check after it turns that error into the OS error text.
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // The extension comparison below is exact and case-sensitive, so "Setup.EXE" is not
        // picked; subfolders are never entered.
        std::string name = it->path().filename().native();
        std::string_view extension = extension_of(name);
        if (extension == "exe") {
            return Installer{InstallerKind::nsis, it->path()};
        }
        if (extension == "msi") {
            return Installer{InstallerKind::msi, it->path()};
        }
    }
    // Once an error occurs, the search ends with the OS text even if earlier entries were already
    // listed.
    if (error) {
        return update_failure(platform::os_error_text(error.value()));
    }
    return update_failure("binary for the current target not found in the archive");
}

std::expected<Installer, UpdateError> place_installer(const AvailableUpdate& update,
                                                      std::string_view payload,
                                                      const RandomSuffix& random_suffix) {
    std::optional<PayloadKind> kind = detect_payload_kind(payload);
    if (!kind) {
        return update_failure("invalid updater binary format");
    }
    // A bare installer gets its own file with the matching extension; only a ZIP payload reaches
    // the extraction below.
    if (*kind == PayloadKind::nsis || *kind == PayloadKind::msi) {
        bool nsis = *kind == PayloadKind::nsis;
        auto file = write_installer_file(payload, update.product_name, update.version,
                                         nsis ? ".exe" : ".msi", random_suffix);
        if (!file) {
            return std::unexpected(file.error());
        }
        return Installer{nsis ? InstallerKind::nsis : InstallerKind::msi, std::move(*file)};
    }

    // write_installer_file makes its own folder, so this folder exists only for the ZIP case; each
    // call gets a fresh folder either way.
    auto folder = make_update_folder(update.product_name, update.version, random_suffix);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    platform::Status extracted = platform::extract_zip_archive(payload, *folder);
    if (!extracted) {
        return update_failure(extracted.error().message);
    }
    // Which installer wins depends on the directory's listing order when the archive held more
    // than one.
    return find_installer_in_folder(*folder);
}

void start_installer_and_exit(const std::filesystem::path& program, std::string_view parameters) {
    platform::start_detached_program(program, parameters);
    platform::exit_process_now(0);
}

std::expected<void, UpdateError> hand_over_to_installer(const AvailableUpdate& update,
                                                        std::string_view payload,
                                                        const StartAndExit& start_and_exit) {
    auto installer = place_installer(update, payload);
    if (!installer) {
        return std::unexpected(installer.error());
    }

    // arguments[0] is the program path, so it is dropped: {"app", "--x"} forwards only "--x", and
    // one or no argument forwards nothing.
    std::vector<std::string> forwarded;
    if (update.arguments.size() > 1) {
        forwarded.assign(update.arguments.begin() + 1, update.arguments.end());
    }
    std::string parameters = join_installer_parameters(
        installer_parameter_items(installer->kind, installer->path, update.settings.install_mode,
                                  update.settings.installer_args, forwarded));

    // The hook runs only after every step that can fail, so a failed placement or parameter build
    // never triggers the application's clean-up.
    if (update.before_exit_hook) {
        update.before_exit_hook();
    }
    // An NSIS installer runs as itself; an MSI is started through msiexec_program(), and the
    // installer's path goes into the parameter builder above.
    std::filesystem::path program =
        installer->kind == InstallerKind::nsis ? installer->path : msiexec_program();
    // With the default this never returns; a replacement that does return leads to the success
    // result below.
    start_and_exit(program, parameters);
    return {};
}

}  // namespace halvane::update

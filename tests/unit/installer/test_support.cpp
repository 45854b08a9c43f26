/*
 * Shared helpers for the installer tests. TempDir and ScopedEnv undo their effect when destroyed;
 * other helpers read and write whole files, run a shell command, build a Zip archive with libzip,
 * list a folder recursively in sorted order, and produce a fixed sample update offer. make_zip
 * builds its archive inside a TempDir of its own and returns only the bytes, so no file outlives
 * the call.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zip.h>

namespace halvane::update::testing {

// mkdtemp replaces the X characters in place, which is why the pattern must be a writable array.
// If it fails, the constructor throws and no destructor runs for this object.
TempDir::TempDir() {
    char pattern[] = "/tmp/halvane-installer-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders made read-only by a test must not keep their contents.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so links are skipped to keep permission changes inside the
        // tree. Errors are ignored throughout, since a destructor has no way to report them.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

// The previous value is saved before the change. A variable that was absent stays nullopt, so the
// destructor unsets it rather than setting it to an empty string.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// Binary mode returns the bytes unchanged. A file that cannot be opened gives an empty string
// rather than an error.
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

// All output is discarded, so only the exit status reaches the caller.
bool run_in(const fs::path& dir, const std::string& command) {
    std::string line = "cd '" + dir.string() + "' && " + command + " </dev/null >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
    TempDir scratch;
    fs::path file = scratch.path() / "archive.zip";
    int error = 0;
    // ZIP_TRUNCATE together with ZIP_CREATE starts an empty archive even if the file already
    // exists.
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open failed");
    }
    for (const ZipEntry& entry : entries) {
        zip_int64_t index;
        if (entry.folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // With a freep of 0, the buffer is neither copied nor freed by libzip. entry.data must
            // therefore stay alive until zip_close writes the archive, which holds because entries
            // is borrowed for the whole call.
            zip_source_t* source =
                zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // When the add fails, the source is still owned here and has to be freed; after a
            // successful add, the archive owns it.
            if (index < 0) {
                zip_source_free(source);
            }
        }
        if (index < 0) {
            throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
        }
        // The mode goes into the upper 16 bits of the external attributes, for example 0100755 for
        // an ordinary executable file or 0120777 for a link.
        if (entry.unix_mode) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, *entry.unix_mode << 16);
        }
    }
    // Nothing is written to the file until zip_close. If it fails, the handle is still open and
    // has to be discarded after its error text is saved.
    if (zip_close(archive) != 0) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip_close failed: " + message);
    }
    return read_file(file);
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

AvailableUpdate sample_offer() {
    AvailableUpdate offer;
    offer.version = "1.2.0";
    offer.current_version = "1.1.5";
    offer.target = "windows";
    offer.download_url = "https://updates.example.test/files/halvane-1.2.0-setup.exe";
    offer.product_name = "Halvane";
    offer.settings.install_mode = InstallMode::passive;
    offer.arguments = {"/opt/halvane/halvane"};
    offer.executable_path = "/opt/halvane/halvane";
    offer.extract_path = "/opt/halvane";
    return offer;
}

}  // namespace halvane::update::testing

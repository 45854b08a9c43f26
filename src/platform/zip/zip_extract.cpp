/*
 * Unpacks an in-memory ZIP archive into a folder in two passes. check_entry first vets every
 * entry: it normalises separators, refuses absolute, drive-prefixed and ".." names, symbolic links
 * and encrypted entries, and splits the name into parts. Only when all entries pass is the
 * destination opened and each entry written by extract_entry. extract_entry walks or creates the
 * folder chain with open_folder, relative to directory descriptors and without following links,
 * then streams the data through copy_entry. libzip error codes become the fixed texts of
 * zip_error_text throughout.
 */
#include "platform/zip/zip_extract.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace halvane::platform {
namespace {

constexpr std::string_view kIoError = "i/o error";
constexpr std::size_t kEndRecordBytes = 22;  // the smallest archive: an end of central directory

struct ArchiveCloser {
    // The archive is opened read-only, and discarding closes it without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

// Move-only owner of a POSIX descriptor. A moved-from Fd holds -1, so only one owner ever closes a
// descriptor.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

// Groups libzip codes into the texts the header promises. Any code not listed, including system
// errors, becomes the plain i/o text.
Error zip_error_text(zip_error_t* error) {
    std::string description = zip_error_strerror(error);
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_NOZIP:
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
        case ZIP_ER_EOF:
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
        case ZIP_ER_INVAL:
            return Error("invalid Zip archive: " + description);
        case ZIP_ER_MULTIDISK:
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_OPNOTSUPP:
            return Error("unsupported Zip archive: " + description);
        case ZIP_ER_NOENT:
        case ZIP_ER_DELETED:
            return Error("specified file not found in archive");
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return Error("provided password is incorrect");
        default:
            return Error(std::string(kIoError));
    }
}

// Builds a temporary zip_error_t for codes that arrive as plain integers, such as the result of
// zip_fclose.
Error zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Error result = zip_error_text(&error);
    zip_error_fini(&error);
    return result;
}

// One entry, checked and split into the folder names and the final name below the destination.
struct Entry {
    zip_uint64_t index = 0;
    std::vector<std::string> parts;  // never empty for a file
    bool is_folder = false;
    std::optional<mode_t> unix_mode;  // permission bits, when made on Unix
};

Result<Entry> check_entry(zip_t* archive, zip_uint64_t index) {
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) {
        return std::unexpected(zip_error_text(zip_get_error(archive)));
    }
    std::string name = raw_name;
    // Backslashes become separators before any check, so "..\\x" and "C:\\x" are caught by the
    // same tests.
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    const auto escapes = [] {
        return fail("invalid Zip archive: entry escapes the extraction folder");
    };
    if (name.starts_with('/')) {
        return escapes();
    }
    // A drive prefix ("C:") makes a name absolute where backslashes are separators.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return escapes();
    }

    Entry entry;
    entry.index = index;
    entry.is_folder = name.ends_with('/');
    std::size_t start = 0;
    // Uses <= so the piece after the last separator is also visited. Empty and "." pieces are
    // dropped. For example, "dir\\sub/./f.txt" gives parts {dir, sub, f.txt}, and "dir/" gives
    // {dir} with is_folder set.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        std::string part = name.substr(start, end - start);
        if (part == "..") {
            return escapes();
        }
        if (!part.empty() && part != ".") {
            entry.parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    // A folder may end with no parts, as with "./", and then stands for the destination itself. An
    // empty file name is refused.
    if (entry.parts.empty() && !entry.is_folder) {
        return fail("invalid Zip archive: entry has no file name");
    }

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return std::unexpected(zip_error_text(zip_get_error(archive)));
    }
    if (system == ZIP_OPSYS_UNIX) {
        // Unix archivers keep st_mode in the upper 16 bits of the external attributes. Only the
        // 0777 bits are kept, so setuid, setgid and sticky are dropped. Zero bits leave unix_mode
        // empty, and the file keeps the mode it was created with.
        mode_t mode = static_cast<mode_t>(attributes >> 16);
        if (S_ISLNK(mode)) {
            return fail("invalid Zip archive: entry is a symbolic link");
        }
        if ((mode & 0777) != 0) {
            entry.unix_mode = mode & 0777;
        }
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
        return std::unexpected(zip_error_text(zip_get_error(archive)));
    }
    // Encryption is refused here, before extraction, with the password text, because no password
    // is ever supplied.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
        return fail("provided password is incorrect");
    }
    return entry;
}

// Opens (making it when missing) the folder `parts[0..count)` below `root`, never following a
// symbolic link on the way.
Result<Fd> open_folder(int root, const std::vector<std::string>& parts, std::size_t count) {
    // Works on a duplicate so that the caller's root descriptor stays open when current is
    // replaced or destroyed.
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) {
        return fail(std::string(kIoError));
    }
    for (std::size_t i = 0; i < count; ++i) {
        // EEXIST is tolerated so that folders shared by several entries, or already present, are
        // reused.
        if (::mkdirat(current.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            return fail(std::string(kIoError));
        }
        Fd next(::openat(current.get(), parts[i].c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            return fail(std::string(kIoError));
        }
        current = std::move(next);
    }
    return current;
}

// Repeats write until all bytes are out, because write may take only part of the data. EINTR
// retries. A zero-byte write counts as failure so the loop cannot spin forever.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

Status copy_entry(zip_t* archive, const Entry& entry, int out) {
    EntryFile file(zip_fopen_index(archive, entry.index, 0));
    if (!file) {
        return std::unexpected(zip_error_text(zip_get_error(archive)));
    }
    // The entry is copied in 64 KiB chunks, so memory use does not grow with the entry size.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            return std::unexpected(zip_error_text(zip_file_get_error(file.get())));
        }
        if (got == 0) {
            break;
        }
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(got))) {
            return fail(std::string(kIoError));
        }
    }
    // The CRC is checked at the end of the data; closing reports a mismatch.
    int closed = zip_fclose(file.release());
    if (closed != 0) {
        return std::unexpected(zip_error_text(closed));
    }
    // Permissions are set only after the data is written. fchmod is not masked by the umask, so
    // the stored bits apply exactly.
    if (entry.unix_mode && ::fchmod(out, *entry.unix_mode) != 0) {
        return fail(std::string(kIoError));
    }
    return {};
}

Status extract_entry(zip_t* archive, const Entry& entry, int root) {
    // check_entry guarantees at least one part for a file, so size() - 1 cannot wrap. The last
    // part is the file name, and the parts before it are folders.
    std::size_t folders = entry.is_folder ? entry.parts.size() : entry.parts.size() - 1;
    auto folder = open_folder(root, entry.parts, folders);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (entry.is_folder) {
        return {};
    }
    const std::string& name = entry.parts.back();
    Fd out(::openat(folder->get(), name.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) {
        return fail(std::string(kIoError));
    }
    Status copied = copy_entry(archive, entry, out.get());
    // The descriptor is closed before a failed file is unlinked. Folders created on the way are
    // kept.
    out.reset();
    if (!copied) {
        ::unlinkat(folder->get(), name.c_str(), 0);
    }
    return copied;
}

}  // namespace

Status extract_zip_archive(std::string_view archive_bytes,
                           const std::filesystem::path& destination) {
    // libzip takes an empty buffer for a new, empty archive; there is no end record to read.
    if (archive_bytes.size() < kEndRecordBytes) {
        return std::unexpected(zip_error_text(ZIP_ER_NOZIP));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
    if (source == nullptr) {
        Error result = zip_error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(result);
    }
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        // On failure zip_open_from_source leaves the source with the caller, so it is freed here.
        // On success the archive owns it.
        zip_source_free(source);
        Error result = zip_error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(result);
    }
    zip_error_fini(&error);

    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) {
        return std::unexpected(zip_error_text(zip_get_error(archive.get())));
    }
    // Check every entry before anything is written, so a refused archive leaves nothing behind.
    std::vector<Entry> entries;
    // count is known to be non-negative at this point, so the casts cannot wrap.
    entries.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        auto entry = check_entry(archive.get(), i);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        entries.push_back(std::move(*entry));
    }

    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        return fail(std::string(kIoError));
    }
    // Entries are written in directory order, and the first failure stops the rest. Entries
    // written before it remain.
    for (const Entry& entry : entries) {
        Status extracted = extract_entry(archive.get(), entry, root.get());
        if (!extracted) {
            return extracted;
        }
    }
    return {};
}

}  // namespace halvane::platform

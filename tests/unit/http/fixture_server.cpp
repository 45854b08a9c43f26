/*
 * TestCertificates runs the openssl command line to build, in a fresh temporary folder, two CAs
 * and three server certificates signed by them, plus a hashed copy of the first CA. ok() is true
 * only if every step succeeded. FixtureServer starts node on server.js with that folder and reads
 * its first stdout line for the four ports. It keeps the child's stdin pipe open until stop, which
 * kills and reaps the child and is also run by the destructor. unused_port finds a loopback port
 * with no listener.
 */
#include "fixture_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <system_error>

// Passed to posix_spawnp so the server inherits the test process's environment.
extern char** environ;

namespace halvane::testing {

namespace {

// Runs the command through the shell with all output discarded; true only when the exit status is
// zero.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Single quotes make a path with spaces one shell word.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// True when the stream is still good after writing; false also when the file could not be opened.
bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return bool(out);
}

// Options shared by every key: a new P-256 EC key, written without a passphrase (-nodes).
constexpr const char* kNewKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// Writes a self-signed certificate as name.crt and its key as name.key, valid for two days, with
// critical CA and certificate-signing usages.
bool make_ca(const std::filesystem::path& dir, const std::string& name, const std::string& cn) {
    return run("openssl req -x509 -new" + std::string(kNewKey) + " -keyout " +
               quoted(dir / (name + ".key")) + " -out " + quoted(dir / (name + ".crt")) +
               " -days 2 -subj '/CN=" + cn + "'" + " -addext basicConstraints=critical,CA:TRUE" +
               " -addext keyUsage=critical,keyCertSign,cRLSign");
}

// Three steps joined by &&, so the first failure stops the rest: write the extension file, make a
// key and signing request, and sign it with the given CA's key. Each leaf passes its own serial
// number.
bool make_leaf(const std::filesystem::path& dir, const std::string& name, const std::string& ca,
               const std::string& cn, const std::string& alt_names, int serial) {
    const auto ext = dir / (name + ".ext");
    return write_file(ext, "subjectAltName=" + alt_names +
                               "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                               "extendedKeyUsage=serverAuth\n") &&
           run("openssl req -new" + std::string(kNewKey) + " -keyout " +
               quoted(dir / (name + ".key")) + " -out " + quoted(dir / (name + ".csr")) +
               " -subj '/CN=" + cn + "'") &&
           run("openssl x509 -req -in " + quoted(dir / (name + ".csr")) + " -CA " +
               quoted(dir / (ca + ".crt")) + " -CAkey " + quoted(dir / (ca + ".key")) +
               " -set_serial " + std::to_string(serial) + " -days 2 -out " +
               quoted(dir / (name + ".crt")) + " -extfile " + quoted(ext));
}

}  // namespace

TestCertificates::TestCertificates() {
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "halvane-http-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        // On failure dir_ stays empty and ok_ stays false, so the destructor removes nothing.
        return;
    }
    dir_ = pattern;
    const std::string local = "DNS:localhost,IP:127.0.0.1";
    ok_ = make_ca(dir_, "ca", "Halvane Test CA") && make_ca(dir_, "other-ca", "Some Other CA") &&
          make_leaf(dir_, "trusted", "ca", "localhost", local, 1001) &&
          make_leaf(dir_, "untrusted", "other-ca", "localhost", local, 1002) &&
          make_leaf(dir_, "wronghost", "ca", "wrong.example", "DNS:wrong.example", 1003);
    // The same CA once more as a hashed folder, the form SSL_CERT_DIR takes.
    std::error_code ec;
    // openssl rehash adds links named by subject hash, which is how a certificate folder is
    // searched.
    std::filesystem::create_directory(hashed_dir(), ec);
    std::filesystem::copy_file(ca_file(), hashed_dir() / "ca.pem", ec);
    ok_ = ok_ && !ec && run("openssl rehash " + quoted(hashed_dir()));
}

// Only a folder that mkdtemp created is removed.
TestCertificates::~TestCertificates() {
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// in feeds the child's stdin and out carries its stdout. O_CLOEXEC keeps all four ends out of the
// child except the two duplicated onto its stdin and stdout.
FixtureServer::FixtureServer(const TestCertificates& certificates) {
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 in the child gives the new descriptors no close-on-exec flag, so they survive exec
    // while the originals close.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string script = std::string(HALVANE_SOURCE_DIR) + "/tests/data/http/server.js";
    const std::string dir = certificates.dir().string();
    char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()),
                    const_cast<char*>(dir.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawnp looks up node on PATH.
    const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so out[0] reaches end of file once the child's stdout
    // closes.
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        return;
    }
    // The write end of the child's stdin is kept open until stop closes it.
    pid_ = pid;
    stdin_fd_ = in[1];

    // First line: the ports. Bounded, so that a server that fails to start fails the test.
    std::string line;
    pollfd watch{out[0], POLLIN, 0};
    // Reads until the text holds a newline, or until 15 seconds pass with no data, or until read
    // returns end of file or an error.
    while (line.find('\n') == std::string::npos && poll(&watch, 1, 15000) == 1) {
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        line.append(buffer, size_t(n));
    }
    close(out[0]);
    // Finds "name":digits anywhere in the line. For example, a line containing "trusted":40123
    // gives 40123. A missing name gives 0, and trusted_ at 0 makes running() false.
    auto port = [&line](const char* name) {
        std::smatch match;
        const std::regex pattern(std::string("\"") + name + "\":(\\d+)");
        return std::regex_search(line, match, pattern) ? std::stoi(match[1]) : 0;
    };
    trusted_ = port("trusted");
    untrusted_ = port("untrusted");
    wronghost_ = port("wronghost");
    plain_ = port("plain");
}

FixtureServer::~FixtureServer() {
    stop();
}

// SIGKILL, then waitpid to reap the child. Both handles are reset, so a second call does nothing.
void FixtureServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (stdin_fd_ >= 0) {
        close(stdin_fd_);
        stdin_fd_ = -1;
    }
}

std::string FixtureServer::trusted_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(trusted_) + path;
}
std::string FixtureServer::untrusted_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(untrusted_) + path;
}
std::string FixtureServer::wronghost_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(wronghost_) + path;
}
std::string FixtureServer::plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_) + path;
}

// Binding port 0 lets the kernel choose a free loopback port, which getsockname reads. Closing the
// socket leaves nothing listening there, and 0 is returned if binding fails.
int unused_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace halvane::testing

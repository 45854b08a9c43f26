#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace halvane::testing {

// A temporary folder with a test CA and the certificates the fixture server presents; removed
// with the object. Keys are made here, at test time, and never kept.
class TestCertificates {
  public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path ca_file() const { return dir_ / "ca.crt"; }
    std::filesystem::path hashed_dir() const { return dir_ / "hashed"; }  // the CA, rehashed
    bool ok() const { return ok_; }

  private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

// tests/data/http/server.js running under node, with the ports it listens on.
class FixtureServer {
  public:
    explicit FixtureServer(const TestCertificates& certificates);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    bool running() const { return pid_ > 0 && trusted_ > 0; }
    void stop();

    std::string trusted_url(const std::string& path) const;    // https, cert of the test CA
    std::string untrusted_url(const std::string& path) const;  // https, cert of another CA
    std::string wronghost_url(const std::string& path) const;  // https, cert for another host
    std::string plain_url(const std::string& path) const;      // http
    int trusted_port() const { return trusted_; }

  private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int trusted_ = 0;
    int untrusted_ = 0;
    int wronghost_ = 0;
    int plain_ = 0;
};

// A loopback port on which nothing listens (bound once, then closed).
int unused_port();

}  // namespace halvane::testing

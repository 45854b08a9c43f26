/*
 * Runs the process launchers against fake programs copied from the test data into a temporary bin
 * folder placed at the front of PATH. The fakes are steered and observed only through environment
 * variables: one names the record file they write and another gives their exit code. ScopedEnv
 * sets each variable for a scope. open_in_browser is expected to wait for the launcher and return
 * failures as error text. start_detached_program returns at once, so its test polls for the
 * record.
 */
#include "platform/process/launchers.h"

#include <sys/stat.h>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/process/command_line.h"
#include "test_support.h"

namespace halvane::platform {
namespace {

using test::TempDir;

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // The old value is copied into old_ before setenv runs, because the pointer getenv returned
    // may not stay valid once the variable changes.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the value seen at construction, or removes the variable if it had none; locals are
    // destroyed in reverse order, so nested ScopedEnv objects for one name unwind correctly.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

// A copy of a fake program from the test data, made executable whatever git kept.
std::filesystem::path install_fake(const TempDir& dir, const std::string& name) {
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    const auto target = bin / name;
    // copy_file with default options fails when the target exists, so each name can be installed
    // only once per TempDir.
    std::filesystem::copy_file(test::data_path("bin/" + name), target);
    ::chmod(target.c_str(), 0755);
    return target;
}

TEST(OpenInBrowser, StartsXdgOpenWithTheAddressAndWaits) {
    TempDir dir;
    install_fake(dir, "xdg-open");
    const auto record = dir / "record";
    ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    ScopedEnv record_env("FAKE_XDG_OPEN_RECORD", record.string());

    // The second address holds quotes, $(...) and backticks, and the third holds spaces and a
    // glob; each must arrive as exactly one unchanged argument, and any shell expansion would
    // create a file named x, which is checked after the loop.
    const std::string addresses[] = {
        "https://example.com/",
        "http://example.com/a%20b?x=1&y=\"q\";$(touch x)`id`#frag",
        "https://host.test/ leading-space-and * glob",
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        std::filesystem::remove(record);
        ScopedEnv exit_code("FAKE_XDG_OPEN_EXIT", "0");
        EXPECT_TRUE(open_in_browser(address).has_value());
        // Waited for: the record is there as soon as the call returns.
        EXPECT_EQ(test::read_file(record),
                  "1\n[" + address + "]\n/dev/null\n/dev/null\n/dev/null\n");
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "x"));
}

TEST(OpenInBrowser, ANonZeroExitIsAFailure) {
    TempDir dir;
    install_fake(dir, "xdg-open");
    ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    ScopedEnv record_env("FAKE_XDG_OPEN_RECORD", (dir / "record").string());
    for (const char* code : {"1", "4", "255"}) {
        ScopedEnv exit_code("FAKE_XDG_OPEN_EXIT", code);
        auto result = open_in_browser("https://example.com/");
        ASSERT_FALSE(result.has_value()) << code;
        EXPECT_NE(result.error().message.find(code), std::string::npos) << result.error().message;
    }
}

// A PATH naming only the empty temporary folder leaves no launcher to find; the error is the
// system text for ENOENT followed by the error number.
TEST(OpenInBrowser, NoLauncherIsAFailureWithTheSystemsText) {
    TempDir dir;
    ScopedEnv path("PATH", dir.path().string());
    auto result = open_in_browser("https://example.com/");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
}

TEST(OpenInBrowser, ANulByteIsRefused) {
    using namespace std::string_literals;
    TempDir dir;
    install_fake(dir, "xdg-open");
    ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    ScopedEnv record_env("FAKE_XDG_OPEN_RECORD", (dir / "record").string());
    auto result = open_in_browser("https://a.test/\0b"s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "nul byte found in provided data");
    EXPECT_FALSE(std::filesystem::exists(dir / "record"));
}

TEST(StartDetachedProgram, SplitsTheParametersAndDoesNotWait) {
    TempDir dir;
    const auto installer = install_fake(dir, "fake-installer");
    const auto record = dir / "record";
    ScopedEnv record_env("FAKE_INSTALLER_RECORD", record.string());

    // quote_windows_argument guards the trailing backslash and the inner quotes, and the final ""
    // yields an empty argument, giving the eight arguments of the expected record.
    const std::string parameters = "/P /R /UPDATE /ARGS --open " +
                                   quote_windows_argument("C:\\My Files\\") + " " +
                                   quote_windows_argument("say \"hi\"") + " \"\"";
    start_detached_program(installer, parameters);
    // The call returns without waiting, so the record may appear only later; eventually polls
    // until the hang limit.
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(record); }));
    const std::string recorded = test::read_file(record);
    const std::string expected_head =
        "8\n[/P]\n[/R]\n[/UPDATE]\n[/ARGS]\n[--open]\n[C:\\My Files\\]\n[say \"hi\"]\n[]\n"
        "/dev/null\n/dev/null\n/dev/null\n";
    ASSERT_EQ(recorded.substr(0, expected_head.size()), expected_head);
    // A session of its own: its session id is its own pid.
    std::istringstream tail(recorded.substr(expected_head.size()));
    std::string pid;
    std::string session;
    std::getline(tail, pid);
    std::getline(tail, session);
    EXPECT_EQ(session, pid);
}

}  // namespace
}  // namespace halvane::platform

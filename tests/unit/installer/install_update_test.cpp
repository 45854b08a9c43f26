/*
 * Tests install_update, which runs four steps in a fixed order: stop the server, download, verify,
 * hand over. RecordingSteps logs each step it runs and can make any step fail. The tests show that
 * the first failure writes one "[updater] install failed: " line to stderr and ends the run, while
 * success writes nothing. The overload that takes an application handle is tested through
 * halvane::stop_server, which this file defines to record the handle in g_stops. A last test wires
 * in the real download_payload, verify_payload_signature and hand_over_to_installer, using a
 * minisign key pair, and stops only at the installer start.
 */
#include "update/install_update.h"

#include <mutex>

#include <gtest/gtest.h>

#include "platform/base64/base64.h"
#include "test_support.h"
#include "update/download_payload.h"
#include "update/installer_handover.h"

namespace {

// Every stop the production task asks for, in order.
std::mutex g_stops_lock;
// Every read and write takes g_stops_lock, and the list is global, so each test that checks it
// must clear it first.
std::vector<const halvane::platform::Application*> g_stops;

}  // namespace

namespace halvane {
// Stands in for the shell's stop of the server child.
void stop_server(const platform::ApplicationHandle& app) {
    // Only the raw pointer is stored, so the test can compare it with app.get(); it is never
    // dereferenced.
    std::lock_guard guard(g_stops_lock);
    g_stops.push_back(app.get());
}
}  // namespace halvane

namespace halvane::update {
namespace {

using testing::read_file;
using testing::run_in;
using testing::run_sync;
using testing::sample_offer;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Gives the production overload an application without a window or real paths. cleanups counts
// cleanup_before_exit calls, so a test can show that a failed install never cleans up.
class FakeApplication : public platform::Application {
  public:
    platform::Status build_window(platform::WindowSettings) override { return {}; }
    std::shared_ptr<platform::Window> get_window(std::string_view) override { return nullptr; }
    // Runs the work at once on the calling thread, so it has finished when the call returns.
    platform::Status run_on_ui_thread(std::function<void()> work) override {
        work();
        return {};
    }
    void message_box(platform::MessageBoxRequest, std::function<void(bool)>) override {}
    platform::StateStore& state() override { return state_; }
    platform::Result<fs::path> resource_dir() override { return fs::path("/opt/halvane"); }
    platform::Result<fs::path> app_data_dir() override { return fs::path("/tmp"); }
    platform::Result<fs::path> executable_path() override {
        return fs::path("/opt/halvane/halvane");
    }
    const std::vector<std::string>& arguments() const override { return arguments_; }
    void request_exit() override {}
    void request_restart() override {}
    void cleanup_before_exit() override { ++cleanups; }

    int cleanups = 0;

  private:
    platform::StateStore state_;
    std::vector<std::string> arguments_{"/opt/halvane/halvane"};
};

// Steps that record the order in which they run and fail where the test says.
struct RecordingSteps {
    std::vector<std::string> events;
    std::optional<std::string> download_error, verify_error, hand_over_error;
    std::string payload = "the payload";
    std::string verified_payload, handed_over_payload;

    // Every lambda captures this, so the RecordingSteps must outlive the run. Download yields
    // payload unless download_error is set; verify and hand_over store the bytes they receive
    // before they check their own error.
    InstallSteps steps() {
        return InstallSteps{
            .stop_server = [this] { events.push_back("stop"); },
            .download = [this](const AvailableUpdate&)
                -> asio::awaitable<std::expected<std::string, UpdateError>> {
                events.push_back("download");
                if (download_error) {
                    co_return update_failure(*download_error);
                }
                co_return payload;
            },
            .verify = [this](const AvailableUpdate&,
                             std::string_view bytes) -> std::expected<void, UpdateError> {
                events.push_back("verify");
                verified_payload = bytes;
                if (verify_error) {
                    return update_failure(*verify_error);
                }
                return {};
            },
            .hand_over = [this](const AvailableUpdate&,
                                std::string_view bytes) -> std::expected<void, UpdateError> {
                events.push_back("hand_over");
                handed_over_payload = bytes;
                if (hand_over_error) {
                    return update_failure(*hand_over_error);
                }
                return {};
            },
        };
    }
};

// The result of install_update is discarded, so callers judge a run only by the recorded events
// and the captured stderr.
std::string install_and_capture_stderr(RecordingSteps& recording) {
    ::testing::internal::CaptureStderr();
    run_sync(install_update(sample_offer(), recording.steps()));
    return ::testing::internal::GetCapturedStderr();
}

// On success the same bytes reach verify and hand_over, and stderr stays empty.
TEST(InstallUpdateTest, StopsFirstThenDownloadsVerifiesAndHandsOver) {
    RecordingSteps recording;
    std::string errors = install_and_capture_stderr(recording);
    EXPECT_EQ(recording.events,
              (std::vector<std::string>{"stop", "download", "verify", "hand_over"}));
    EXPECT_EQ(recording.verified_payload, "the payload");
    EXPECT_EQ(recording.handed_over_payload, "the payload");
    EXPECT_EQ(errors, "");
}

// Each case fails one step and expects the events to stop right after it, with exactly one stderr
// line holding that step's message.
TEST(InstallUpdateTest, FirstFailureWritesOneLineAndEnds) {
    struct Case {
        std::string failing;
        std::vector<std::string> events;
    };
    for (const Case& c : std::vector<Case>{
             {"download", {"stop", "download"}},
             {"verify", {"stop", "download", "verify"}},
             {"hand_over", {"stop", "download", "verify", "hand_over"}},
         }) {
        SCOPED_TRACE(c.failing);
        RecordingSteps recording;
        std::string text = "`Download request failed with status: 404 Not Found`";
        if (c.failing == "download") {
            recording.download_error = text;
        } else if (c.failing == "verify") {
            // The chained assignment sets both the injected error and the expected text. The
            // hand_over error is set as well, so if hand_over ran, its entry would show up in
            // events.
            recording.verify_error = text = "The signature verification failed";
            recording.hand_over_error = "never reached";
        } else {
            recording.hand_over_error = text = "invalid updater binary format";
        }
        std::string errors = install_and_capture_stderr(recording);
        EXPECT_EQ(recording.events, c.events);
        EXPECT_EQ(errors, "[updater] install failed: " + text + "\n");
    }
}

// The decoder's own "Invalid padding" text comes back as the error message, unchanged.
TEST(InstallUpdateTest, VerifyPassesTheMinisignTexts) {
    auto result = verify_payload_signature("payload", "QUJD", "QUI");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Invalid padding");
}

// Drives the overload that takes an application: stop_server must get this exact app before the
// download fails. The failure line must name the host, and cleanup_before_exit must not run.
TEST(InstallUpdateTest, ProductionTaskStopsTheServerBeforeItDownloads) {
    {
        // g_stops is shared by every test, so entries from an earlier run are dropped first.
        std::lock_guard guard(g_stops_lock);
        g_stops.clear();
    }
    auto app = std::make_shared<FakeApplication>();
    AvailableUpdate offer = sample_offer();
    // Nothing listens on port 1 of the loopback address: the download fails at once.
    offer.download_url = "http://127.0.0.1:1/halvane-1.2.0-setup.exe";
    ::testing::internal::CaptureStderr();
    run_sync(install_update(app, offer));
    std::string errors = ::testing::internal::GetCapturedStderr();
    {
        std::lock_guard guard(g_stops_lock);
        ASSERT_EQ(g_stops.size(), 1u);
        EXPECT_EQ(g_stops[0], app.get());
    }
    EXPECT_TRUE(errors.starts_with("[updater] install failed: ")) << errors;
    EXPECT_NE(errors.find("127.0.0.1"), std::string::npos) << errors;
    EXPECT_TRUE(errors.ends_with("\n"));
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    EXPECT_EQ(app->cleanups, 0);
}

// The real download (over a scripted transport), the real signature check with a key pair made
// by minisign, and the real hand-over up to the start of the installer.
TEST(InstallUpdateTest, SignedZipGoesAllTheWayToTheInstallerStart) {
    TempDir work;
    TempDir temp;
    // Points TMPDIR at the test's own directory, so whatever the hand-over writes as a temporary
    // file lands there.
    ScopedEnv tmpdir("TMPDIR", temp.path().string());
    // A shell script that exits 0 stands in for the installer inside the zip; mode 0755 makes it
    // runnable.
    write_file(work.path() / "Halvane_1.2.0_x64-setup.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(work.path() / "Halvane_1.2.0_x64-setup.exe", fs::perms(0755));
    ASSERT_TRUE(run_in(work.path(), "zip bundle.zip Halvane_1.2.0_x64-setup.exe"));
    // -G makes a key pair and -W leaves the secret key without a password, so the signing step
    // asks for nothing. -S then writes bundle.zip.sig.
    ASSERT_TRUE(run_in(work.path(), "minisign -G -W -p key.pub -s key.sec"));
    ASSERT_TRUE(run_in(work.path(), "minisign -S -s key.sec -m bundle.zip -x bundle.zip.sig"));
    std::string payload = read_file(work.path() / "bundle.zip");

    AvailableUpdate offer = sample_offer();
    // The offer carries the whole signature file and the whole public key file, each encoded as
    // base64.
    offer.signature = platform::base64_encode(read_file(work.path() / "bundle.zip.sig"));
    offer.settings.pubkey = platform::base64_encode(read_file(work.path() / "key.pub"));
    // The first argument is the program path and is not forwarded; only "--open" shows up after
    // /ARGS.
    offer.arguments = {"/opt/halvane/halvane", "--open"};
    int hook_runs = 0;
    offer.before_exit_hook = [&] { ++hook_runs; };

    std::vector<std::string> events;
    std::vector<std::pair<fs::path, std::string>> starts;
    InstallSteps steps{
        .stop_server = [&] { events.push_back("stop"); },
        .download =
            [&](const AvailableUpdate& o) {
                events.push_back("download");
                // The real download runs against a transport that answers 200 with the zip bytes.
                return download_payload(
                    o,
                    [&](platform::HttpRequest)
                        -> asio::awaitable<
                            std::expected<platform::HttpResponse, platform::HttpError>> {
                        co_return platform::HttpResponse{200, {}, payload};
                    });
            },
        .verify =
            [&](const AvailableUpdate& o, std::string_view bytes) {
                events.push_back("verify");
                return verify_payload_signature(bytes, o.signature, o.settings.pubkey);
            },
        .hand_over =
            [&](const AvailableUpdate& o, std::string_view bytes) {
                events.push_back("hand_over");
                // The start callback records the program and its parameters instead of launching
                // anything.
                return hand_over_to_installer(
                    o, bytes, [&](const fs::path& program, std::string_view parameters) {
                        starts.emplace_back(program, std::string(parameters));
                    });
            },
    };
    ::testing::internal::CaptureStderr();
    run_sync(install_update(offer, std::move(steps)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(events, (std::vector<std::string>{"stop", "download", "verify", "hand_over"}));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].first.filename(), "Halvane_1.2.0_x64-setup.exe");
    EXPECT_EQ(read_file(starts[0].first), "#!/bin/sh\nexit 0\n");
    // The sample offer selects the nsis kind in passive mode, so the parameters read "/P /R
    // /UPDATE /ARGS" followed by the forwarded "--open". The before-exit hook runs exactly once.
    EXPECT_EQ(starts[0].second, "/P /R /UPDATE /ARGS --open");
    EXPECT_EQ(hook_runs, 1);
}

}  // namespace
}  // namespace halvane::update

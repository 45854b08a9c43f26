/*
 * Exercises the update-check task end to end against a fake application and a ScriptedTransport,
 * so no real network request is made. Each test builds an application with or without a managed
 * UpdaterSetup, runs a check through hooks that record log lines, box counts and install requests,
 * and then inspects the boxes the fake application shows. Checks from run_update_check run to
 * completion on the test thread; spawn_update_check runs them detached, so the test waits for
 * their boxes. An install starts only after a prompt box is answered through answer_box.
 */
#include "update/update_check_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "fake_application.h"
#include "test_support.h"

namespace halvane::update {
namespace {

using test::json_body;
using test::ScriptedTransport;
using test::send_failure;
using test::status_only;

// With the fake's version 1.1.5, this endpoint template resolves to kRequest, and the expected
// send-failure log line is built from that URL.
constexpr const char* kEndpoint = "https://updates.example.test/u?current={{current_version}}";
constexpr const char* kRequest = "https://updates.example.test/u?current=1.1.5";

// The box texts are compared byte for byte against what the box builders and prompts produce.
constexpr const char* kUpToDateText = "You're on the latest version.";
constexpr const char* kFailedText =
    "Couldn't check for updates \xE2\x80\x94 check this PC's internet connection.";

// Builds a single-entry release document with version, url and signature fields. The version is
// inserted verbatim, so tests can pass forms such as "v2.0.0".
std::string flat_doc(std::string_view version) {
    return std::string(R"({"version": ")") + std::string(version) +
           R"(", "url": "https://dl.example.test/setup.exe", "signature": "c2ln"})";
}

// Records log lines and installs, and how many boxes were up when each line was written.
struct Recorder {
    // Guards every field below, because detached checks may log or start installs from threads
    // other than the test's.
    std::mutex lock;
    std::vector<std::string> lines;
    // Holds box_count() as it was at each log call, which shows whether the line was written
    // before any box appeared.
    std::vector<size_t> boxes_at_line;
    std::vector<std::pair<platform::ApplicationHandle, AvailableUpdate>> installs;
};

// Without a setup the application has no UpdaterSetup, which the check reports as having no
// endpoints.
std::shared_ptr<fakes::FakeApplication> app_with_updater(bool with_setup = true) {
    auto app = std::make_shared<fakes::FakeApplication>();
    if (with_setup) {
        auto setup = std::make_shared<UpdaterSetup>();
        setup->config.endpoints = {kEndpoint};
        setup->product_name = "Halvane";
        setup->current_version = platform::parse_semver("1.1.5").value();
        app->state().manage(setup);
    }
    return app;
}

UpdateCheckHooks hooks_for(Recorder& rec, ScriptedTransport& transport,
                           const std::shared_ptr<fakes::FakeApplication>& app) {
    UpdateCheckHooks hooks;
    hooks.transport = transport.transport();
    // rec is captured by reference, so the Recorder must outlive the check. The app is captured by
    // value so that box_count() can be read at log time.
    hooks.log = [&rec, app](std::string_view line) {
        std::lock_guard guard(rec.lock);
        rec.lines.emplace_back(line);
        rec.boxes_at_line.push_back(app->box_count());
    };
    hooks.start_install = [&rec](platform::ApplicationHandle handle, AvailableUpdate update) {
        std::lock_guard guard(rec.lock);
        rec.installs.emplace_back(std::move(handle), std::move(update));
    };
    return hooks;
}

// The up-to-date and check-failed boxes are info level and have no custom button labels. The
// prompt inserts the offered version into its text and supplies "Install now" and "Later" labels.
TEST(UpdateBoxes, Texts) {
    platform::MessageBoxRequest up = up_to_date_box();
    EXPECT_EQ(up.title, "Halvane");
    EXPECT_EQ(up.text, kUpToDateText);
    EXPECT_EQ(up.level, platform::MessageLevel::info);
    EXPECT_FALSE(up.accept_label.has_value());
    EXPECT_FALSE(up.cancel_label.has_value());

    platform::MessageBoxRequest failed = check_failed_box();
    EXPECT_EQ(failed.title, "Halvane");
    EXPECT_EQ(failed.text, kFailedText);
    EXPECT_EQ(failed.level, platform::MessageLevel::info);
    EXPECT_FALSE(failed.accept_label.has_value());
    EXPECT_FALSE(failed.cancel_label.has_value());

    AvailableUpdate update;
    update.version = "2.0.0";
    platform::MessageBoxRequest prompt = update_prompt(update);
    EXPECT_EQ(prompt.title, "Update available");
    EXPECT_EQ(prompt.text,
              "Halvane 2.0.0 is available.\n\nInstall it now? The app will close briefly and "
              "reopen.");
    EXPECT_EQ(prompt.level, platform::MessageLevel::info);
    EXPECT_EQ(prompt.accept_label, "Install now");
    EXPECT_EQ(prompt.cancel_label, "Later");
}

// The outcome of a check against the log line and the boxes, with and without `interactive`.
TEST(RunUpdateCheck, LogLinesAndBoxes) {
    // The cases show the rules. A missing client logs "unavailable" and never shows a box. A
    // failed request, a 204 and a same-version document show a box only when interactive is true.
    // A newer version always prompts. A 404 counts as a failed check. A leading "v" is dropped
    // from the logged version.
    enum class Box { none, up_to_date, failed, prompt };
    struct Case {
        std::string name;
        bool with_setup;
        std::vector<test::HttpOutcome> script;
        bool interactive;
        std::string line;
        Box box;
    };
    const std::string unavailable =
        "[updater] unavailable: Updater does not have any endpoints set.\n";
    const std::string failed =
        "[updater] check failed: error sending request for url (" + std::string(kRequest) + ")\n";
    const std::vector<Case> cases = {
        {"no client, start-up", false, {}, false, unavailable, Box::none},
        {"no client, requested", false, {}, true, unavailable, Box::none},
        {"failure, start-up", true, {send_failure(kRequest)}, false, failed, Box::none},
        {"failure, requested", true, {send_failure(kRequest)}, true, failed, Box::failed},
        {"up to date, start-up",
         true,
         {status_only(204)},
         false,
         "[updater] up to date\n",
         Box::none},
        {"up to date, requested",
         true,
         {status_only(204)},
         true,
         "[updater] up to date\n",
         Box::up_to_date},
        {"same version, requested",
         true,
         {json_body(flat_doc("1.1.5"))},
         true,
         "[updater] up to date\n",
         Box::up_to_date},
        {"newer, start-up",
         true,
         {json_body(flat_doc("v2.0.0"))},
         false,
         "[updater] update available: 2.0.0\n",
         Box::prompt},
        {"newer, requested",
         true,
         {json_body(flat_doc("v2.0.0"))},
         true,
         "[updater] update available: 2.0.0\n",
         Box::prompt},
        {"not found, requested",
         true,
         {status_only(404)},
         true,
         "[updater] check failed: Could not fetch a valid release JSON from the remote\n",
         Box::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = app_with_updater(c.with_setup);
        ScriptedTransport transport(c.script);
        Recorder rec;
        // run_to_end drives the coroutine on its own io_context until the whole check, including
        // any box it opens, has been handed off.
        test::run_to_end(run_update_check(app, c.interactive, hooks_for(rec, transport, app)));

        EXPECT_EQ(rec.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(rec.boxes_at_line, std::vector<size_t>{0});  // the line comes first
        auto boxes = app->boxes();
        if (c.box == Box::none) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        switch (c.box) {
            case Box::up_to_date:
                EXPECT_EQ(boxes[0].text, kUpToDateText);
                break;
            case Box::failed:
                EXPECT_EQ(boxes[0].text, kFailedText);
                break;
            case Box::prompt:
                EXPECT_EQ(boxes[0].title, "Update available");
                EXPECT_EQ(boxes[0].text,
                          "Halvane 2.0.0 is available.\n\nInstall it now? The app will close "
                          "briefly and reopen.");
                break;
            case Box::none:
                break;
        }
        // No box has been answered, so no install may have started yet.
        EXPECT_TRUE(rec.installs.empty());  // nothing starts before an answer
        // Closes any box left open so that nothing from this case carries over.
        app->dismiss_open_boxes();
    }
}

// A failed executable-path lookup makes the client unavailable before any request, so the
// transport is never called and no box appears, even when interactive is true.
TEST(RunUpdateCheck, APathLookupFailureIsUnavailable) {
    auto app = app_with_updater();
    app->set_executable_path(platform::fail("No such file or directory (os error 2)"));
    ScriptedTransport transport({});
    Recorder rec;
    test::run_to_end(run_update_check(app, true, hooks_for(rec, transport, app)));
    EXPECT_EQ(rec.lines, std::vector<std::string>{
                             "[updater] unavailable: No such file or directory (os error 2)\n"});
    EXPECT_EQ(app->box_count(), 0u);
    EXPECT_EQ(transport.calls(), 0u);
}

TEST(RunUpdateCheck, ThePromptShowsTheCanonicalVersion) {
    auto app = app_with_updater();
    ScriptedTransport transport({json_body(flat_doc("1.2.0-beta.1+build.5"))});
    Recorder rec;
    test::run_to_end(run_update_check(app, false, hooks_for(rec, transport, app)));
    ASSERT_EQ(app->box_count(), 1u);
    // The prompt shows the version in its full canonical form, keeping the prerelease and build
    // metadata.
    EXPECT_EQ(app->boxes()[0].text,
              "Halvane 1.2.0-beta.1+build.5 is available.\n\nInstall it now? The app will close "
              "briefly and reopen.");
    app->dismiss_open_boxes();
}

TEST(RunUpdateCheck, AcceptingThePromptStartsTheInstallation) {
    auto app = app_with_updater();
    ScriptedTransport transport({json_body(flat_doc("2.0.0"))});
    Recorder rec;
    test::run_to_end(run_update_check(app, false, hooks_for(rec, transport, app)));
    ASSERT_EQ(app->box_count(), 1u);

    // Accepting the prompt calls start_install at once, with the same application handle and an
    // update built from the release document and the application's arguments.
    app->answer_box(0, true);
    EXPECT_EQ(app->open_box_count(), 0u);
    ASSERT_EQ(rec.installs.size(), 1u);
    EXPECT_EQ(rec.installs[0].first, app);
    const AvailableUpdate& update = rec.installs[0].second;
    EXPECT_EQ(update.version, "2.0.0");
    EXPECT_EQ(update.download_url, "https://dl.example.test/setup.exe");
    EXPECT_EQ(update.signature, "c2ln");
    EXPECT_EQ(update.arguments, app->arguments());
    // The offer's hook is the application's clean-up before exit.
    ASSERT_TRUE(update.before_exit_hook);
    EXPECT_EQ(app->cleanups(), 0);
    // The update's hook is the application's clean-up; it runs only when called, moving cleanups
    // from 0 to 1.
    update.before_exit_hook();
    EXPECT_EQ(app->cleanups(), 1);
    EXPECT_EQ(rec.lines.size(), 1u);  // nothing more is logged
}

// Declining leaves no trace: no install, no extra log line, no second prompt, no exit request and
// no clean-up.
TEST(RunUpdateCheck, DecliningThePromptDoesNothing) {
    auto app = app_with_updater();
    ScriptedTransport transport({json_body(flat_doc("2.0.0"))});
    Recorder rec;
    test::run_to_end(run_update_check(app, true, hooks_for(rec, transport, app)));
    ASSERT_EQ(app->box_count(), 1u);
    app->answer_box(0, false);
    EXPECT_TRUE(rec.installs.empty());
    EXPECT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(app->box_count(), 1u);  // no second prompt
    EXPECT_EQ(app->exit_requests(), 0);
    EXPECT_EQ(app->cleanups(), 0);
}

TEST(RunUpdateCheck, AnEndedEventLoopDropsTheBoxButNotTheLine) {
    auto app = app_with_updater();
    // With the UI refusing work, the log line is still written, but the prompt is dropped and so
    // no install can start.
    app->set_ui_accepts_work(false);
    ScriptedTransport transport({json_body(flat_doc("2.0.0"))});
    Recorder rec;
    test::run_to_end(run_update_check(app, true, hooks_for(rec, transport, app)));
    EXPECT_EQ(rec.lines, std::vector<std::string>{"[updater] update available: 2.0.0\n"});
    EXPECT_EQ(app->box_count(), 0u);
    EXPECT_TRUE(rec.installs.empty());
}

TEST(RunUpdateCheck, TheDefaultLogIsStandardError) {
    // Without an updater setup nothing reaches the network: the line is all there is.
    auto app = app_with_updater(false);
    ::testing::internal::CaptureStderr();
    // When no log hook is given, the line goes to standard error; the captured text must match it
    // exactly.
    test::run_to_end(run_update_check(app, true));
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "[updater] unavailable: Updater does not have any endpoints set.\n");
    EXPECT_EQ(app->box_count(), 0u);
}

// Only start_install is set, which is all on_update_prompt_answer needs. A false answer does
// nothing; a true answer passes the update through unchanged.
TEST(OnUpdatePromptAnswer, OnlyAcceptanceStarts) {
    auto app = app_with_updater();
    Recorder rec;
    UpdateCheckHooks hooks;
    hooks.start_install = [&rec](platform::ApplicationHandle handle, AvailableUpdate update) {
        rec.installs.emplace_back(std::move(handle), std::move(update));
    };
    AvailableUpdate update;
    update.version = "3.0.0";
    on_update_prompt_answer(app, update, false, hooks);
    EXPECT_TRUE(rec.installs.empty());
    on_update_prompt_answer(app, update, true, hooks);
    ASSERT_EQ(rec.installs.size(), 1u);
    EXPECT_EQ(rec.installs[0].second.version, "3.0.0");
}

TEST(SpawnUpdateCheck, ChecksAreIndependentAndDetached) {
    auto app = app_with_updater();
    // Two navigations in quick succession: two checks, two prompts, two installs.
    ScriptedTransport transport({json_body(flat_doc("2.0.0")), json_body(flat_doc("2.0.0"))});
    Recorder rec;
    spawn_update_check(app, true, hooks_for(rec, transport, app));
    spawn_update_check(app, true, hooks_for(rec, transport, app));
    // The checks run detached, so the test waits up to 20 seconds for both prompts before
    // answering them.
    ASSERT_TRUE(app->wait_for_boxes(2, std::chrono::seconds(20)));
    EXPECT_EQ(transport.calls(), 2u);
    app->answer_box(0, true);
    app->answer_box(1, true);
    // The lock is taken before reading rec because the detached checks write to it from their own
    // threads. Both log lines are identical, so their order does not matter.
    std::lock_guard guard(rec.lock);
    EXPECT_EQ(rec.installs.size(), 2u);
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"[updater] update available: 2.0.0\n",
                                                   "[updater] update available: 2.0.0\n"}));
}

}  // namespace
}  // namespace halvane::update

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "fake_application.h"
#include "main_window.h"
#include "setup_app.h"

namespace halvane {
namespace {

// A server that starts answering after `failures` refused probes, on a clock of its own.
struct ScriptedServer {
    int failures;
    int probes = 0;
    int pauses = 0;

    ReadinessSteps steps() {
        return {
            [this] { return ++probes > failures; },
            [this]() -> asio::awaitable<void> {
                ++pauses;
                co_return;
            },
        };
    }
};

int run(asio::awaitable<int> task) {
    asio::io_context io;
    auto result = asio::co_spawn(io, std::move(task), asio::use_future);
    io.run();
    return result.get();
}

TEST(ReadinessWait, ProbesAndPausesAsTheServerAnswers) {
    struct Case {
        int failures;
        int probes;
        int pauses;
    };
    const Case cases[] = {
        {0, 1, 0},         // listening already: one probe, no pause
        {10, 11, 10},      // the 11th probe succeeds without an 11th pause
        {119, 120, 119},   // the last probe still counts
        {1000, 120, 120},  // never: 120 probes, each followed by its pause
    };
    for (const Case& c : cases) {
        ScriptedServer server{c.failures};
        const int made = run(wait_for_server(server.steps()));
        EXPECT_EQ(made, c.probes) << "failures " << c.failures;
        EXPECT_EQ(server.probes, c.probes) << "failures " << c.failures;
        EXPECT_EQ(server.pauses, c.pauses) << "failures " << c.failures;
    }
}

TEST(MainWindowTask, BuildsMainThenClosesTheSplashEvenWhenNothingAnswers) {
    auto app = std::make_shared<fakes::FakeApplication>();
    ASSERT_TRUE(app->build_window(splash_window_settings()));
    app->set_queue_ui_work(true);

    ScriptedServer server{1000};
    asio::io_context io;
    asio::co_spawn(io, open_main_window_when_ready(app, server.steps()), asio::detached);
    io.run();
    EXPECT_EQ(server.probes, 120);

    // Nothing has touched a window yet: both requests wait for the UI thread, in order.
    EXPECT_FALSE(app->window("splash")->closed());
    app->run_ui_queue();
    ASSERT_NE(app->window("main"), nullptr);
    EXPECT_TRUE(app->window("splash")->closed());
    app->forget_windows();
}

TEST(MainWindowTask, NoSplashLeftIsNotAnError) {
    auto app = std::make_shared<fakes::FakeApplication>();
    ScriptedServer server{0};
    asio::io_context io;
    asio::co_spawn(io, open_main_window_when_ready(app, server.steps()), asio::detached);
    io.run();
    EXPECT_NE(app->window("main"), nullptr);
    app->forget_windows();
}

TEST(MainWindowSettings, AreThoseOfTheProduct) {
    auto app = std::make_shared<fakes::FakeApplication>();
    const platform::WindowSettings main = main_window_settings(app);
    EXPECT_EQ(main.label, "main");
    ASSERT_TRUE(std::holds_alternative<platform::ExternalAddress>(main.content));
    EXPECT_EQ(std::get<platform::ExternalAddress>(main.content).url, "http://localhost:8910/");
    EXPECT_EQ(main.title, "Halvane");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 800);
    ASSERT_TRUE(main.min_size.has_value());
    EXPECT_EQ(main.min_size->first, 999);
    EXPECT_EQ(main.min_size->second, 640);
    EXPECT_TRUE(main.resizable);
    EXPECT_TRUE(main.decorations);
    EXPECT_TRUE(main.centered);
    EXPECT_FALSE(main.file_drop);
    EXPECT_TRUE(main.document_start_scripts.empty());
    EXPECT_TRUE(static_cast<bool>(main.on_navigation));
    EXPECT_TRUE(static_cast<bool>(main.on_title_changed));

    // The start address satisfies the rule for local pages.
    auto start = platform::parse_url(std::get<platform::ExternalAddress>(main.content).url);
    ASSERT_TRUE(start);
    EXPECT_TRUE(main.on_navigation(*start));
}  // the settings, and the handle their hook holds, end here

TEST(MainWindowTitle, FollowsEveryReportExactly) {
    auto app = std::make_shared<fakes::FakeApplication>();
    ASSERT_TRUE(app->build_window(main_window_settings(app)));
    auto window = app->window("main");
    for (const std::string title : {"One", "  padded  ", "", "Last — title"}) {
        window->settings().on_title_changed(*window, title);
        EXPECT_EQ(window->title(), title);
    }
    app->forget_windows();
}

}  // namespace
}  // namespace halvane

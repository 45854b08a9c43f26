/*
 * Tests setup helpers of the shell. They cover stripping the Windows verbatim path prefix, finding
 * the node program from the executable path, building the server's environment, the splash window
 * settings, and which window a second launch raises. The environment test also runs the entries
 * through the POSIX merge. It shows that later fixed entries override same-named config and
 * inherited values, while names that differ only in case stay separate. The second-instance test
 * reads the fake application's recorded window calls and state flags to see which window was
 * raised.
 */
#include <gtest/gtest.h>

#include "fake_application.h"
#include "launch_server.h"
#include "platform/process/environment.h"
#include "second_instance.h"
#include "setup_app.h"

namespace halvane {
namespace {

TEST(StripVerbatimPrefix, RemovesOnlyTheVerbatimMarker) {
    // Only the exact prefix `\\?\` is removed, so a verbatim UNC path keeps its UNC segment. The
    // bare `\\?` without a trailing backslash and the device prefix `\\.\` stay unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {R"(\\?\C:\Apps\Halvane)", R"(C:\Apps\Halvane)"},
        {R"(\\?\UNC\server\share\Halvane)", R"(UNC\server\share\Halvane)"},
        {R"(\\?\C:\)", R"(C:\)"},
        {R"(C:\Users\me\AppData\Roaming\com.quellon.halvane)",
         R"(C:\Users\me\AppData\Roaming\com.quellon.halvane)"},
        {"/opt/halvane", "/opt/halvane"},
        {R"(\\?)", R"(\\?)"},
        {R"(\\.\pipe)", R"(\\.\pipe)"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(strip_verbatim_prefix(input).string(), expected) << input;
    }
}

TEST(NodeProgram, LiesBesideTheExecutableOrAboveItsDepsFolder) {
    // A parent folder named exactly deps is skipped, so the first two paths give the same node
    // path. deps2 is an ordinary folder, and node sits beside the executable there.
    EXPECT_EQ(node_program_path("/opt/halvane/halvane").value(), "/opt/halvane/node");
    EXPECT_EQ(node_program_path("/opt/halvane/deps/halvane").value(), "/opt/halvane/node");
    EXPECT_EQ(node_program_path("/opt/deps2/halvane").value(), "/opt/deps2/node");
    auto none = node_program_path("halvane");
    ASSERT_FALSE(none);
    // A bare file name has no parent directory, so the lookup fails with this message.
    EXPECT_EQ(none.error().message, "current executable path has no parent");
}

TEST(ServerEnvironment, ConfigComesFirstAndNeverReplacesTheFixedVariables) {
    ConfigEnv config{{"APP_VERSION", "9"}, {"LOG_LEVEL", "debug"}, {"PORT", "1234"}, {"port", "1"}};
    // Config entries come first in their own order, followed by the fixed PORT 8910, WEB_DIR,
    // DATA_DIR and APP_VERSION entries. A config PORT of 1234 therefore stays in the list instead
    // of being replaced there.
    auto entries = server_environment_entries(config, "/stage/resources/web", "/cfg/data");
    const platform::EnvironmentList expected_entries = {
        {"APP_VERSION", "9"},      {"LOG_LEVEL", "debug"},
        {"PORT", "1234"},          {"port", "1"},
        {"PORT", "8910"},          {"WEB_DIR", "/stage/resources/web"},
        {"DATA_DIR", "/cfg/data"}, {"APP_VERSION", "1.1.5"},
    };
    EXPECT_EQ(entries, expected_entries);

    const platform::EnvironmentList inherited = {{"PATH", "/usr/bin"}, {"PORT", "80"}};
    // In the merge, the last entry for a name wins but sits where that name first appeared.
    // Inherited PORT 80 becomes 8910 in second place, and the config APP_VERSION 9 is overwritten
    // by the fixed 1.1.5. Lowercase port is a separate name on POSIX and is appended.
    auto merged = platform::merge_environment_posix(inherited, entries);
    const platform::EnvironmentList expected_env = {
        {"PATH", "/usr/bin"},      {"PORT", "8910"}, {"APP_VERSION", "1.1.5"},
        {"LOG_LEVEL", "debug"},    {"port", "1"},    {"WEB_DIR", "/stage/resources/web"},
        {"DATA_DIR", "/cfg/data"},
    };
    EXPECT_EQ(merged, expected_env);
}

TEST(SplashWindowSettings, AreThoseOfTheProduct) {
    const platform::WindowSettings splash = splash_window_settings();
    EXPECT_EQ(splash.label, "splash");
    ASSERT_TRUE(std::holds_alternative<platform::AppPage>(splash.content));
    EXPECT_EQ(std::get<platform::AppPage>(splash.content).path, "index.html");
    EXPECT_EQ(splash.title, "Halvane");
    EXPECT_EQ(splash.width, 420);
    EXPECT_EQ(splash.height, 260);
    EXPECT_FALSE(splash.resizable);
    EXPECT_FALSE(splash.decorations);
    EXPECT_TRUE(splash.centered);
    EXPECT_TRUE(splash.file_drop);
    // The version injected before page scripts run is the same one passed to the server as
    // APP_VERSION.
    EXPECT_EQ(splash.document_start_scripts,
              std::vector<std::string>{"window.__APP_VERSION__='1.1.5';"});
    EXPECT_FALSE(static_cast<bool>(splash.on_navigation));
    EXPECT_FALSE(static_cast<bool>(splash.on_title_changed));
}

TEST(SecondInstance, RaisesMainElseSplashElseNothing) {
    auto app = std::make_shared<fakes::FakeApplication>();
    // No window has been built yet, so the call must return without effect.
    on_second_instance(app, {"/opt/halvane/halvane", "x|y"}, "/home/me");  // no window: nothing

    ASSERT_TRUE(app->build_window(splash_window_settings()));
    // With only the splash window present, it is unminimized, shown and focused, in that order.
    on_second_instance(app, {}, "");
    EXPECT_EQ(app->window("splash")->calls(),
              (std::vector<std::string>{"unminimize", "show", "set_focus"}));

    platform::WindowSettings main;
    main.label = "main";
    ASSERT_TRUE(app->build_window(std::move(main)));
    app->window("main")->set_state_flag("is_minimized", true);
    // Once a main window exists, it is raised instead of the splash. Its unminimize call clears
    // the fake's is_minimized flag.
    on_second_instance(app, {}, "");
    EXPECT_EQ(app->window("main")->calls(),
              (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    EXPECT_EQ(app->window("main")->state_flag("is_minimized"), false);
    // The splash still has only the three calls from the first launch, so the second launch
    // touched main alone.
    EXPECT_EQ(app->window("splash")->calls().size(), 3u);  // untouched the second time
}

}  // namespace
}  // namespace halvane

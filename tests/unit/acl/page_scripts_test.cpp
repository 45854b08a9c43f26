// Runs the page scripts under Node.js in a context shaped like a WebKit page.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/page_bridge/page_scripts.h"

namespace halvane::platform {
namespace {

namespace fs = std::filesystem;

// Each test parameter is a scenario name handed to the Node.js harness. All scenarios share one
// folder, which holds the three generated scripts and is written once for the suite.
class PageScripts : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() {
        // The process id in the folder name keeps test processes running at the same time from
        // writing into, or deleting, each other's folder.
        folder_ =
            fs::temp_directory_path() / ("halvane-page-scripts-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // The bridge script is generated with a fixed key argument. The harness finds each script
        // in the folder by its file name.
        write("bridge.js", bridge_script("k-0123456789"));
        write("blank_link.js", std::string(blank_link_script()));
        write("dialog.js", std::string(dialog_script()));
    }
    static void TearDownTestSuite() {
        // The error_code overload of remove_all reports failure instead of throwing, so a failed
        // cleanup cannot fail the teardown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    static void write(const std::string& name, const std::string& text) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out << text;
        // An ASSERT inside this static helper returns only from write itself, so SetUpTestSuite
        // goes on to write the remaining files.
        ASSERT_TRUE(out.good()) << name;
    }
    static fs::path folder_;
};

fs::path PageScripts::folder_;

TEST_P(PageScripts, Scenario) {
    const std::string harness =
        std::string(HALVANE_SOURCE_DIR) + "/tests/data/acl/page_scripts_harness.js";
    // Both paths are single-quoted for the shell. Redirecting stderr into the pipe means Node's
    // own error text lands in output and is shown with any failure.
    const std::string command =
        "node '" + harness + "' '" + folder_.string() + "' " + GetParam() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), n);
    }
    // pclose returns the wait status, which is 0 only when node exited normally with code 0.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // The harness must print exactly "ok" and a newline. Any other output, such as a warning,
    // fails the scenario.
    EXPECT_EQ(output, "ok\n");
}

// The name generator uses each scenario string itself as the test name. This works because every
// name is made only of letters and underscores.
INSTANTIATE_TEST_SUITE_P(
    Node, PageScripts,
    testing::Values("resolves_with_the_reply", "undefined_args_are_left_out",
                    "rejection_is_the_native_text_itself", "dropped_request_stays_pending",
                    "malformed_replies_reject", "failures_before_posting_reject_without_throwing",
                    "page_cannot_replace_the_bridge_or_what_it_uses",
                    "only_the_bridge_is_a_new_global", "running_the_bridge_twice_keeps_the_first",
                    "blank_links_go_to_shell_open", "the_nearest_link_decides",
                    "odd_links_never_throw", "alert_calls_message_and_swallows_the_refusal",
                    "confirm_returns_the_refused_promise", "helpers_do_nothing_without_the_bridge"),
    [](const testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace halvane::platform

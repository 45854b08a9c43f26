/*
 * Runs fatal_error in a child process through EXPECT_EXIT, requiring exit code 101 and standard
 * error of exactly a line naming this file and line, then the message alone on its own line.
 */
#include <gtest/gtest.h>

#include "platform/fatal.h"

namespace halvane::platform {
namespace {

TEST(FatalReport, CarriesMessageAndPlaceAndEndsWith101) {
    EXPECT_EXIT(
        fatal_error("error while building Halvane: broken"), testing::ExitedWithCode(101),
        "^fatal error at .*fatal_test\\.cpp:[0-9]+:\nerror while building Halvane: broken\n$");
}

TEST(FatalReport, HasNoLogPrefix) {
    EXPECT_EXIT(
        fatal_error("Failed to setup app: error encountered during setup hook: unknown path"),
        testing::ExitedWithCode(101),
        "^fatal error at [^\n]*\nFailed to setup app: error encountered during setup hook: "
        "unknown path\n$");
}

}  // namespace
}  // namespace halvane::platform

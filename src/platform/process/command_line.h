#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvane::platform {

// Splits the argument part of a Windows command line as the Microsoft C run-time
// does for argv[1..]: blanks and tabs separate arguments outside quotes; a double
// quote toggles quoting; 2n backslashes before a quote give n backslashes and the
// quote acts, 2n+1 give n backslashes and a literal quote; inside quotes a doubled
// quote gives one literal quote; backslashes not before a quote are literal.
std::vector<std::string> split_windows_command_line(std::string_view parameters);

// Quotes one argument so that the splitter above (and CommandLineToArgvW) gives it
// back unchanged: quoted when empty or holding a blank, tab, newline, vertical tab or
// double quote; 2n+1 backslashes before an inner quote and 2n before the closing one.
std::string quote_windows_argument(std::string_view argument);

}  // namespace halvane::platform

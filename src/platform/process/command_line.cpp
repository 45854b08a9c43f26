/*
 * Converts between a Windows-style command-line string and a list of arguments.
 * split_windows_command_line walks the string once, tracking a quoting flag and a count of pending
 * backslashes; quote_windows_argument does the reverse for one argument.
 */
#include "platform/process/command_line.h"

namespace halvane::platform {

std::vector<std::string> split_windows_command_line(std::string_view parameters) {
    std::vector<std::string> arguments;
    size_t i = 0;
    const size_t n = parameters.size();
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    // Each pass skips leading blanks and reads one argument, so trailing blanks add no empty
    // argument, while a quoted pair such as `""` does give one.
    while (true) {
        while (i < n && is_blank(parameters[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::string argument;
        bool in_quotes = false;
        while (true) {
            size_t backslashes = 0;
            while (i < n && parameters[i] == '\\') {
                ++backslashes;
                ++i;
            }
            bool copy = true;
            if (i < n && parameters[i] == '"') {
                // With an even count, half the backslashes are kept and the quote acts; with an
                // odd count, e.g. `\\\"`, one backslash is kept and the quote is copied because
                // copy stays true.
                if (backslashes % 2 == 0) {
                    if (in_quotes && i + 1 < n && parameters[i + 1] == '"') {
                        ++i;  // "" inside quotes: one literal quote, still quoting
                    } else {
                        copy = false;
                        in_quotes = !in_quotes;
                    }
                }
                backslashes /= 2;
            }
            argument.append(backslashes, '\\');
            // A blank ends the argument only outside quotes, so `"a b" c` gives `a b` and `c`.
            if (i >= n || (!in_quotes && is_blank(parameters[i]))) {
                break;
            }
            if (copy) {
                argument.push_back(parameters[i]);
            }
            ++i;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string quote_windows_argument(std::string_view argument) {
    const bool needs_quotes =
        argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
    if (!needs_quotes) {
        return std::string(argument);
    }
    // Backslashes are held until the next character shows whether they precede a quote: `a"b`
    // becomes `"a\"b"`, and a trailing run is doubled so `x y\` becomes `"x y\\"`.
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

}  // namespace halvane::platform

#pragma once

#include <initializer_list>
#include <string_view>

namespace halvane::platform {

// Writes one line to standard error, piece by piece and unbuffered, under one
// process-wide lock so that lines of different threads never mix. Without a
// standard error, or with a reader that has gone away, the pieces are dropped.
void eprint_line(std::initializer_list<std::string_view> pieces);

inline void eprint_line(std::string_view line) {
    eprint_line({line});
}

// Makes a write to a closed pipe an error instead of a fatal signal.
void ignore_sigpipe();

// A process started without standard input, output or error gets /dev/null there, so that
// the next file it opens (the display connection, say) never takes that number and
// receives the log lines; the lines are then dropped, as they are meant to be.
void reserve_standard_streams();

}  // namespace halvane::platform

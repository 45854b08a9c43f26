#pragma once

#include <initializer_list>
#include <string_view>

namespace halvane::platform {

// Writes one line to standard error, piece by piece and unbuffered, under one
// process-wide lock so that lines of different threads never mix. Without a
// standard error, or with a reader that has gone away, the pieces are dropped.
void eprint_line(std::initializer_list<std::string_view> pieces);

inline void eprint_line(std::string_view line) { eprint_line({line}); }

// Makes a write to a closed pipe an error instead of a fatal signal.
void ignore_sigpipe();

}  // namespace halvane::platform

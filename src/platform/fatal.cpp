/*
 * Ends the process on an unrecoverable error after reporting where it happened, without running
 * any exit hooks.
 */
#include "platform/fatal.h"

#include <unistd.h>
#include <cstdio>
#include <string>

#include "platform/eprint.h"

namespace halvane::platform {

void fatal_error(std::string_view message, std::source_location where) {
    // The place reads as "file:line", taken from the caller's source location.
    std::string place = std::string(where.file_name()) + ":" + std::to_string(where.line());
    eprint_line({"fatal error at ", place, ":\n", message, "\n"});
    exit_process_now(kFatalExitStatus);
}

void exit_process_now(int status) {
    // _exit skips stdio flushing, so buffered standard output would otherwise be lost.
    std::fflush(stdout);
    ::_exit(status);
}

}  // namespace halvane::platform

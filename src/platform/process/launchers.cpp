/*
 * Starts external programs from the shell through spawn_process. open_in_browser runs xdg-open,
 * waits, and turns its wait status into a Status; start_detached_program splits Windows-style
 * parameters and leaves the child to a detached reaper thread.
 */
#include "platform/process/launchers.h"

#include <sys/wait.h>
#include <unistd.h>
#include <system_error>
#include <thread>

#include "platform/process/command_line.h"
#include "platform/process/os_error.h"
#include "platform/process/spawn_support.h"

namespace halvane::platform {

Status open_in_browser(std::string_view address) {
    // A NUL would cut the C string handed to the child, so such input is refused before spawning.
    if (detail::has_nul(address)) {
        return fail(detail::kNulByteText);
    }
    detail::CStringArray argv;
    argv.add("xdg-open");
    argv.add(std::string(address));
    detail::SpawnOptions options;
    options.search_path = true;
    // The empty ChildStdio leaves all three descriptors at -1, putting the child's streams on
    // /dev/null.
    Result<pid_t> pid = detail::spawn_process("xdg-open", argv.data(), environ, {}, options);
    if (!pid) {
        return std::unexpected(pid.error());
    }
    const int status = detail::wait_for_exit(*pid);
    // A negative value is a negated errno from waitpid, not a wait status.
    if (status < 0) {
        return fail(os_error_text(-status));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    if (WIFEXITED(status)) {
        return fail("xdg-open failed with exit status " + std::to_string(WEXITSTATUS(status)));
    }
    return fail("xdg-open was ended by signal " + std::to_string(WTERMSIG(status)));
}

void start_detached_program(const std::filesystem::path& program, std::string_view parameters) {
    const std::string& path = program.native();
    const std::vector<std::string> arguments = split_windows_command_line(parameters);
    bool nul = detail::has_nul(path);
    for (const std::string& argument : arguments) {
        nul = nul || detail::has_nul(argument);
    }
    if (nul) {
        return;
    }
    detail::CStringArray argv;
    argv.add(path);
    for (const std::string& argument : arguments) {
        argv.add(argument);
    }
    detail::SpawnOptions options;
    // As in a shell, a name containing '/' is used as a path and only a bare name is looked up on
    // PATH.
    options.search_path = path.find('/') == std::string::npos;
    options.new_session = true;
    Result<pid_t> pid = detail::spawn_process(path, argv.data(), environ, {}, options);
    if (!pid) {
        return;
    }
    try {
        // The thread captures only the pid, so the detached reaper depends on nothing that may be
        // destroyed meanwhile.
        std::thread([child = *pid] { detail::wait_for_exit(child); }).detach();
    } catch (const std::system_error&) {
        // Left as a zombie until the shell, which is about to end, is gone.
    }
}

}  // namespace halvane::platform

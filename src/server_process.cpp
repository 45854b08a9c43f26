/*
 * Stops the managed server child. stop_server moves the child out under its lock and kills it, so
 * a second call finds nothing. on_run_event calls it only on exit.
 */
#include "server_process.h"

namespace halvane {

void stop_server(const platform::ApplicationHandle& app) {
    // No managed ServerProcess means setup never launched a server, so there is nothing to stop.
    auto server = platform::try_managed_state<ServerProcess>(app);
    if (!server) {
        return;
    }
    std::lock_guard guard(server->lock);
    if (auto child = std::move(server->child)) {
        (void)platform::kill_child(std::move(child));
    }
}

void on_run_event(const platform::ApplicationHandle& app, platform::RunEvent event) {
    if (event == platform::RunEvent::exit) {
        stop_server(app);
    }
}

}  // namespace halvane

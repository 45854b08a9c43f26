#pragma once

#include <memory>
#include <mutex>

#include "platform/app.h"
#include "platform/app_builder.h"
#include "platform/process/child_process.h"

namespace halvane {

// The running server child, behind the only lock the shell itself takes.
// Stored once by the setup step; afterwards the child is only ever taken out.
struct ServerProcess {
    std::mutex lock;
    std::unique_ptr<platform::ChildHandle> child;
};

// The stop shared by the ordinary exit and the update installation: take the
// child out under the lock and kill it there, so the server is killed at most once.
void stop_server(const platform::ApplicationHandle& app);

// Stops the server when the event loop has ended; every other event is ignored.
void on_run_event(const platform::ApplicationHandle& app, platform::RunEvent event);

}  // namespace halvane

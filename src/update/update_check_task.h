#pragma once

// The update check as the program runs it: log line, boxes, and the user's answer.

#include <functional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/app.h"
#include "update/available_update.h"
#include "update/check_for_update.h"

namespace halvane::update {

// The outside world of a check; every empty member takes the production default:
// http_get, eprint_line, and install_update started detached on the task pool.
struct UpdateCheckHooks {
    HttpTransport transport;
    std::function<void(std::string_view line)> log;  // one whole line, "\n" included
    std::function<void(platform::ApplicationHandle, AvailableUpdate)> start_install;
};

// Starts run_update_check detached on the task pool and returns at once.
void spawn_update_check(platform::ApplicationHandle app, bool interactive);
void spawn_update_check(platform::ApplicationHandle app, bool interactive, UpdateCheckHooks hooks);

// The task body: build the client, check, write one "[updater] " line, then show the box
// the outcome calls for (the information boxes only when `interactive`).
asio::awaitable<void> run_update_check(platform::ApplicationHandle app, bool interactive);
asio::awaitable<void> run_update_check(platform::ApplicationHandle app, bool interactive,
                                       UpdateCheckHooks hooks);

platform::MessageBoxRequest up_to_date_box();
platform::MessageBoxRequest check_failed_box();
platform::MessageBoxRequest update_prompt(const AvailableUpdate& update);

// The answer to update_prompt: acceptance starts the installation, anything else does nothing.
void on_update_prompt_answer(platform::ApplicationHandle app, AvailableUpdate update,
                             bool accepted);
void on_update_prompt_answer(platform::ApplicationHandle app, AvailableUpdate update, bool accepted,
                             const UpdateCheckHooks& hooks);

}  // namespace halvane::update

/*
 * Runs one update check for the application and turns its outcome into a log line and message
 * boxes. run_update_check fills empty hooks with defaults, builds the client from the application,
 * and awaits check_for_update. It then logs that the updater is unavailable, that the check
 * failed, that the program is up to date, or which version is available. The failure and
 * up-to-date boxes appear only for interactive checks; an available update always shows
 * update_prompt. The prompt's answer callback later calls on_update_prompt_answer, which starts
 * the installation through start_install. spawn_update_check runs the same coroutine detached.
 */
#include "update/update_check_task.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/eprint.h"
#include "platform/task_runtime.h"
#include "update/install_update.h"
#include "update/update_client.h"

namespace halvane::update {
namespace {

constexpr std::string_view kProductTitle = "Halvane";

// Only log and start_install get defaults here. The default start_install runs install_update as
// its own detached task, so the caller returns at once.
UpdateCheckHooks with_defaults(UpdateCheckHooks hooks) {
    if (!hooks.log) {
        hooks.log = [](std::string_view line) { platform::eprint_line({line}); };
    }
    if (!hooks.start_install) {
        hooks.start_install = [](platform::ApplicationHandle app, AvailableUpdate update) {
            platform::spawn_detached([app = std::move(app), update = std::move(update)]() mutable {
                return install_update(std::move(app), std::move(update));
            });
        };
    }
    // An empty transport is check_for_update's own default.
    return hooks;
}

// Builds one line with a trailing newline: head "[updater] check failed: " with text "timeout"
// gives "[updater] check failed: timeout\n"; the reserve covers head, text and the newline.
void log_line(const UpdateCheckHooks& hooks, std::string_view head, std::string_view text = {}) {
    std::string line;
    line.reserve(head.size() + text.size() + 1);
    line += head;
    line += text;
    line += '\n';
    hooks.log(line);
}

}  // namespace

platform::MessageBoxRequest up_to_date_box() {
    platform::MessageBoxRequest box;
    box.title = std::string(kProductTitle);
    box.text = "You're on the latest version.";
    return box;
}

platform::MessageBoxRequest check_failed_box() {
    platform::MessageBoxRequest box;
    box.title = std::string(kProductTitle);
    box.text = "Couldn't check for updates \u2014 check this PC's internet connection.";
    return box;
}

platform::MessageBoxRequest update_prompt(const AvailableUpdate& update) {
    platform::MessageBoxRequest box;
    box.title = "Update available";
    box.text = std::string(kProductTitle) + " " + update.version +
                " is available.\n\nInstall it now? The app will close briefly and reopen.";
    box.accept_label = "Install now";
    box.cancel_label = "Later";
    return box;
}

void on_update_prompt_answer(platform::ApplicationHandle app, AvailableUpdate update, bool accepted,
                             const UpdateCheckHooks& hooks) {
    if (!accepted) {
        return;
    }
    // Defaults are filled here too, because a direct caller may pass empty hooks.
    UpdateCheckHooks full = with_defaults(hooks);
    full.start_install(std::move(app), std::move(update));
}

void on_update_prompt_answer(platform::ApplicationHandle app, AvailableUpdate update,
                             bool accepted) {
    on_update_prompt_answer(std::move(app), std::move(update), accepted, UpdateCheckHooks{});
}

asio::awaitable<void> run_update_check(platform::ApplicationHandle app, bool interactive,
                                       UpdateCheckHooks hooks) {
    hooks = with_defaults(std::move(hooks));

    auto client = build_update_client(app);
    // A missing client ends the check silently for the user, even when interactive; only the log
    // says why.
    if (!client) {
        log_line(hooks, "[updater] unavailable: ", client.error().message);
        co_return;
    }

    CheckResult result = co_await check_for_update(std::move(*client), hooks.transport);
    if (!result) {
        log_line(hooks, "[updater] check failed: ", result.error().message);
        if (interactive) {
            // The information box's answer is not needed, so its callback ignores it.
            app->message_box(check_failed_box(), [](bool) {});
        }
        co_return;
    }
    // The outer expected holds success and the inner optional holds the offer; an empty optional
    // means no newer release.
    if (!result->has_value()) {
        log_line(hooks, "[updater] up to date");
        if (interactive) {
            app->message_box(up_to_date_box(), [](bool) {});
        }
        co_return;
    }

    // This is a reference into result; the log line and the prompt text read it before it is moved
    // into the callback below.
    AvailableUpdate& update = **result;
    log_line(hooks, "[updater] update available: ", update.version);
    platform::MessageBoxRequest prompt = update_prompt(update);
    // The answer may come long after this task has ended: the callback owns what it needs.
    auto answer = [app = platform::clone_app_handle(app), update = std::move(update),
                   start_install = hooks.start_install](bool accepted) mutable {
        // Only start_install travels with the callback, which is all on_update_prompt_answer uses.
        UpdateCheckHooks answer_hooks;
        answer_hooks.start_install = start_install;
        on_update_prompt_answer(std::move(app), std::move(update), accepted, answer_hooks);
    };
    app->message_box(std::move(prompt), std::move(answer));
}

asio::awaitable<void> run_update_check(platform::ApplicationHandle app, bool interactive) {
    return run_update_check(std::move(app), interactive, UpdateCheckHooks{});
}

void spawn_update_check(platform::ApplicationHandle app, bool interactive, UpdateCheckHooks hooks) {
    platform::spawn_detached(
        [app = std::move(app), interactive, hooks = std::move(hooks)]() mutable {
            // The app and hooks were moved into the lambda, so the spawned task owns them once
            // spawn_update_check has returned.
            return run_update_check(std::move(app), interactive, std::move(hooks));
        });
}

void spawn_update_check(platform::ApplicationHandle app, bool interactive) {
    spawn_update_check(std::move(app), interactive, UpdateCheckHooks{});
}

}  // namespace halvane::update

#include "second_instance.h"

namespace halvane {

void on_second_instance(const platform::ApplicationHandle& app, const std::vector<std::string>&,
                        const std::string&) {
    auto window = app->get_window("main");
    if (!window) {
        window = app->get_window("splash");
    }
    if (!window) {
        return;
    }
    // Each step runs even when the one before failed.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace halvane

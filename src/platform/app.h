#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace halvane::platform {

struct Url;

// A native window with its embedded browser, found again by its label.
class Window {
  public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Status set_title(std::string title) = 0;
    virtual Status unminimize() = 0;
    virtual Status show() = 0;
    virtual Status set_focus() = 0;
    virtual Status close() = 0;
    // UI thread only.
    virtual std::string title() const = 0;
    // "is_minimized", "is_maximized", "is_visible", "is_focused", ...; none for an unknown name.
    virtual std::optional<bool> state_flag(std::string_view which) const = 0;
};

// What the window shows: an embedded page of the private asset origin, or a web address.
struct AppPage {
    std::string path;  // app-relative, e.g. "index.html"
};
struct ExternalAddress {
    std::string url;  // serialised absolute URL
};

struct WindowSettings {
    std::string label;
    std::variant<AppPage, ExternalAddress> content;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<std::pair<double, double>> min_size;
    bool resizable = true;
    bool decorations = true;
    bool centered = false;
    bool file_drop = true;
    std::vector<std::string> document_start_scripts;  // top frame only, before the page's scripts
    // Decides each top-level navigation; absent: every navigation allowed.
    std::function<bool(const Url&)> on_navigation;
    // Called with the page's document title each time it changes.
    std::function<void(Window&, const std::string&)> on_title_changed;
};

enum class MessageLevel { info, warning, error };

struct MessageBoxRequest {
    std::string title;
    std::string text;
    MessageLevel level = MessageLevel::info;
    // Empty: the single OK button. Otherwise the accept label first (the default), then the cancel
    // label.
    std::optional<std::string> accept_label;
    std::optional<std::string> cancel_label;
};

// The application state store: one value per type, shared by every handle.
class StateStore {
  public:
    template <typename T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard guard(lock_);
        values_[std::type_index(typeid(T))] = std::move(value);
    }
    template <typename T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard guard(lock_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) {
            return nullptr;
        }
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

  private:
    mutable std::mutex lock_;
    std::unordered_map<std::type_index, std::any> values_;
};

// The shared handle to the running application; every task and callback holds a clone.
class Application {
  public:
    virtual ~Application() = default;

    // Window requests. From the UI thread they are carried out at once; from any
    // other thread they are queued in order and not waited for (the result then
    // only says whether the request was queued).
    virtual Status build_window(WindowSettings settings) = 0;
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;  // UI thread only

    // Carries `work` to the UI thread; at once when called there. Fails once the loop has ended.
    virtual Status run_on_ui_thread(std::function<void()> work) = 0;

    // Shows a box owned by no window; the answer (true for acceptance) reaches
    // `on_answer` on a worker thread of its own. Returns at once.
    virtual void message_box(MessageBoxRequest box, std::function<void(bool)> on_answer) = 0;

    virtual StateStore& state() = 0;

    virtual Result<std::filesystem::path> resource_dir() = 0;  // folder of the canonical executable
    virtual Result<std::filesystem::path> app_data_dir() = 0;  // roaming data folder + identifier
    virtual Result<std::filesystem::path> executable_path() = 0;    // canonical
    virtual const std::vector<std::string>& arguments() const = 0;  // as the process received them

    // Asks the event loop to end; the exit sequence then runs as for the last window closing.
    virtual void request_exit() = 0;
    virtual void request_restart() = 0;
    // The platform's clean-up before the process ends outside the exit sequence.
    virtual void cleanup_before_exit() = 0;
};

using ApplicationHandle = std::shared_ptr<Application>;

inline ApplicationHandle clone_app_handle(const ApplicationHandle& app) {
    return app;
}

template <typename T>
std::shared_ptr<T> try_managed_state(const ApplicationHandle& app) {
    return app->state().try_get<T>();
}

}  // namespace halvane::platform

/*
 * Declares the GTK backend's two concrete classes and the helpers they share. GtkApp implements
 * Application: it holds the WebKit context, the state store and a registry of windows keyed by
 * label, and it records the UI thread so it can tell whether a caller is on it. GtkWebWindow
 * implements Window over one toplevel GtkWindow that holds one WebKitWebView. Its public setters
 * reach the UI thread through the app, while realize, which builds the widgets, must already run
 * there. When GTK destroys the widget, the window is flagged destroyed and the app is told its
 * label through window_destroyed.
 */
#pragma once

// Shared by the files of the GTK backend only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/app_builder.h"

namespace halvane::platform::gtk {

inline constexpr const char* kAssetScheme = "halvane";
inline constexpr const char* kAssetHost = "localhost";
// Name of the script message handler registered on each web view. The signal detail
// "script-message-with-reply-received::halvane" in the window code spells the same name and must
// stay equal to it.
inline constexpr const char* kBridgeHandlerName = "halvane";

class GtkApp;

class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
  public:
    GtkWebWindow(GtkApp& app, WindowSettings settings);
    ~GtkWebWindow() override;

    std::string label() const override { return settings_.label; }
    Status set_title(std::string title) override;
    Status unminimize() override;
    Status show() override;
    Status set_focus() override;
    Status close() override;
    std::string title() const override;
    std::optional<bool> state_flag(std::string_view which) const override;

    // Creates the widgets; UI thread only.
    Status realize(WebKitWebContext* context);
    WebKitWebView* web_view() const { return view_; }
    const WindowSettings& settings() const { return settings_; }
    void mark_destroyed();

  private:
    // Hands work to the app's UI-thread queue. It fails at once if the window is already
    // destroyed, and the work is skipped if destruction happens while it waits.
    Status on_ui(std::function<void()> work);
    void connect_web_view_signals();

    GtkApp& app_;
    WindowSettings settings_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Atomic because on_ui reads it on the caller's thread while the destroy handler sets it on
    // the UI thread.
    std::atomic<bool> destroyed_{false};
    // Address of the last committed load, sent as page_url with each bridge request.
    std::string committed_uri_;
    // Set when the web process reports a refused navigation and cleared when a load starts or
    // fails. While set, the next failed load keeps the current page.
    bool refused_during_load_ = false;
};

class GtkApp final : public Application, public std::enable_shared_from_this<GtkApp> {
  public:
    GtkApp(AppConfig config, std::vector<std::string> arguments);

    Status initialise();
    [[noreturn]] void run();

    Status build_window(WindowSettings settings) override;
    std::shared_ptr<Window> get_window(std::string_view label) override;
    Status run_on_ui_thread(std::function<void()> work) override;
    void message_box(MessageBoxRequest box, std::function<void(bool)> on_answer) override;
    StateStore& state() override { return state_; }
    Result<std::filesystem::path> resource_dir() override;
    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> executable_path() override;
    const std::vector<std::string>& arguments() const override { return arguments_; }
    void request_exit() override;
    void request_restart() override;
    void cleanup_before_exit() override;

    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
    const AppConfig& config() const { return config_; }
    void window_destroyed(const std::string& label);
    BridgeReply handle_bridge_request(const BridgeRequest& request);

  private:
    Status build_window_now(WindowSettings settings);
    void run_exit_sequence();

    AppConfig config_;
    std::vector<std::string> arguments_;
    StateStore state_;
    std::thread::id ui_thread_;
    std::atomic<bool> loop_ended_{false};
    std::atomic<bool> restart_requested_{false};
    // The transparent comparator lets get_window look a label up by string_view without building a
    // std::string.
    std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
    WebKitWebContext* context_ = nullptr;
};

void register_asset_scheme(WebKitWebContext* context, GtkApp& app);
// The X server's current time, for focus requests outside an input event; 0 elsewhere.
guint32 x11_server_time(GdkWindow* window);

void show_message_box(const MessageBoxRequest& box, std::function<void(bool)> on_answer);

}  // namespace halvane::platform::gtk

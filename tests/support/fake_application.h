#pragma once

// A stand-in for the platform's application: no display, no event loop. It records every
// request so that tests can assert on windows, boxes and exit requests, and lets the test
// answer boxes. Safe to use from several threads.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace halvane::fakes {

// A window that records what was asked of it.
class FakeWindow : public platform::Window {
  public:
    explicit FakeWindow(platform::WindowSettings settings);

    std::string label() const override;
    platform::Status set_title(std::string title) override;
    platform::Status unminimize() override;
    platform::Status show() override;
    platform::Status set_focus() override;
    platform::Status close() override;

    std::string title() const override;
    // Known flags start as: is_minimized false, is_maximized false, is_visible true,
    // is_focused false; unminimize, show and set_focus update them.
    std::optional<bool> state_flag(std::string_view which) const override;

    const platform::WindowSettings& settings() const { return settings_; }
    void set_state_flag(std::string name, bool value);
    bool closed() const;
    // Every call made, in order: "set_title:<t>", "unminimize", "show", "set_focus", "close".
    std::vector<std::string> calls() const;

  private:
    platform::WindowSettings settings_;
    mutable std::mutex lock_;
    std::string title_;
    bool closed_ = false;
    std::vector<std::string> calls_;
    std::map<std::string, bool, std::less<>> flags_;
};

// One box that was shown.
struct ShownBox {
    platform::MessageBoxRequest box;
    std::function<void(bool)> on_answer;
};

class FakeApplication : public platform::Application {
  public:
    FakeApplication();

    // platform::Application
    platform::Status build_window(platform::WindowSettings settings) override;
    std::shared_ptr<platform::Window> get_window(std::string_view label) override;
    platform::Status run_on_ui_thread(std::function<void()> work) override;
    void message_box(platform::MessageBoxRequest box, std::function<void(bool)> on_answer) override;
    platform::StateStore& state() override { return state_; }
    platform::Result<std::filesystem::path> resource_dir() override;
    platform::Result<std::filesystem::path> app_data_dir() override;
    platform::Result<std::filesystem::path> executable_path() override;
    const std::vector<std::string>& arguments() const override { return arguments_; }
    void request_exit() override;
    void request_restart() override;
    void cleanup_before_exit() override;

    // Set-up, before the code under test runs.
    void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    void set_executable_path(platform::Result<std::filesystem::path> path);
    void set_resource_dir(platform::Result<std::filesystem::path> path);
    void set_app_data_dir(platform::Result<std::filesystem::path> path);
    // false: the UI thread accepts no more work, as after the event loop has ended.
    void set_ui_accepts_work(bool accepts);
    // true: UI work waits in a queue until run_ui_queue(); false (default): it runs at once.
    void set_queue_ui_work(bool queue);
    // Runs the queued UI work in order; returns how many items ran.
    size_t run_ui_queue();

    // What happened.
    std::vector<platform::WindowSettings> built_windows() const;
    std::shared_ptr<FakeWindow> window(std::string_view label) const;
    std::vector<platform::MessageBoxRequest> boxes() const;
    size_t box_count() const;
    // Answers box `index` (in the order shown) on the calling thread, once; the callback is
    // released afterwards, as the platform's box worker releases it.
    void answer_box(size_t index, bool accepted);
    // Answers every box not answered yet with false, as closing them would. An open box holds
    // its callback, and a callback that holds this application's handle keeps it alive: end
    // a test with its boxes answered or dismissed.
    void dismiss_open_boxes();
    // Drops every window and recorded setting, as closing them would; a window's hooks may hold
    // this application's handle, so a test that built windows with such hooks ends with this.
    void forget_windows();
    size_t open_box_count() const;
    // Waits until at least `count` boxes were shown; false on timeout.
    bool wait_for_boxes(size_t count, std::chrono::milliseconds timeout) const;
    int exit_requests() const;
    int restart_requests() const;
    int cleanups() const;

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    platform::StateStore state_;
    std::vector<std::string> arguments_;
    platform::Result<std::filesystem::path> executable_path_;
    platform::Result<std::filesystem::path> resource_dir_;
    platform::Result<std::filesystem::path> app_data_dir_;
    bool ui_accepts_work_ = true;
    bool queue_ui_work_ = false;
    std::deque<std::function<void()>> ui_queue_;
    std::vector<platform::WindowSettings> built_;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
    std::vector<ShownBox> boxes_;
    int exit_requests_ = 0;
    int restart_requests_ = 0;
    int cleanups_ = 0;
};

}  // namespace halvane::fakes

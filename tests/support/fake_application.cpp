#include "fake_application.h"

#include <utility>

namespace halvane::fakes {

FakeWindow::FakeWindow(platform::WindowSettings settings)
    : settings_(std::move(settings)),
      title_(settings_.title),
      flags_{{"is_minimized", false},
             {"is_maximized", false},
             {"is_visible", true},
             {"is_focused", false}} {}

std::optional<bool> FakeWindow::state_flag(std::string_view which) const {
    std::lock_guard guard(lock_);
    auto it = flags_.find(which);
    if (it == flags_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void FakeWindow::set_state_flag(std::string name, bool value) {
    std::lock_guard guard(lock_);
    flags_[std::move(name)] = value;
}

std::string FakeWindow::label() const {
    return settings_.label;
}

platform::Status FakeWindow::set_title(std::string title) {
    std::lock_guard guard(lock_);
    calls_.push_back("set_title:" + title);
    title_ = std::move(title);
    return {};
}

platform::Status FakeWindow::unminimize() {
    std::lock_guard guard(lock_);
    calls_.push_back("unminimize");
    flags_["is_minimized"] = false;
    return {};
}

platform::Status FakeWindow::show() {
    std::lock_guard guard(lock_);
    calls_.push_back("show");
    flags_["is_visible"] = true;
    return {};
}

platform::Status FakeWindow::set_focus() {
    std::lock_guard guard(lock_);
    calls_.push_back("set_focus");
    flags_["is_focused"] = true;
    return {};
}

platform::Status FakeWindow::close() {
    std::lock_guard guard(lock_);
    calls_.push_back("close");
    flags_["is_visible"] = false;
    closed_ = true;
    return {};
}

std::string FakeWindow::title() const {
    std::lock_guard guard(lock_);
    return title_;
}

bool FakeWindow::closed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

std::vector<std::string> FakeWindow::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

FakeApplication::FakeApplication()
    : executable_path_(std::filesystem::path("/opt/halvane/halvane")),
      resource_dir_(std::filesystem::path("/opt/halvane")),
      app_data_dir_(std::filesystem::path("/home/user/.config/com.quellon.halvane")) {
    arguments_ = {"/opt/halvane/halvane"};
}

platform::Status FakeApplication::build_window(platform::WindowSettings settings) {
    return run_on_ui_thread([this, settings = std::move(settings)] {
        auto window = std::make_shared<FakeWindow>(settings);
        std::lock_guard guard(lock_);
        built_.push_back(settings);
        windows_[settings.label] = std::move(window);
        changed_.notify_all();
    });
}

std::shared_ptr<platform::Window> FakeApplication::get_window(std::string_view label) {
    return window(label);
}

platform::Status FakeApplication::run_on_ui_thread(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        if (!ui_accepts_work_) {
            return platform::fail("the event loop has ended");
        }
        if (queue_ui_work_) {
            ui_queue_.push_back(std::move(work));
            return {};
        }
    }
    work();
    return {};
}

size_t FakeApplication::run_ui_queue() {
    size_t ran = 0;
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard guard(lock_);
            if (ui_queue_.empty()) {
                return ran;
            }
            work = std::move(ui_queue_.front());
            ui_queue_.pop_front();
        }
        work();
        ++ran;
    }
}

void FakeApplication::message_box(platform::MessageBoxRequest box,
                                  std::function<void(bool)> on_answer) {
    // As on the real platform the box is created on the UI thread; once the loop has
    // ended it is silently not shown.
    (void)run_on_ui_thread([this, box = std::move(box), on_answer = std::move(on_answer)] {
        std::lock_guard guard(lock_);
        boxes_.push_back(ShownBox{box, on_answer});
        changed_.notify_all();
    });
}

platform::Result<std::filesystem::path> FakeApplication::resource_dir() {
    std::lock_guard guard(lock_);
    return resource_dir_;
}

platform::Result<std::filesystem::path> FakeApplication::app_data_dir() {
    std::lock_guard guard(lock_);
    return app_data_dir_;
}

platform::Result<std::filesystem::path> FakeApplication::executable_path() {
    std::lock_guard guard(lock_);
    return executable_path_;
}

void FakeApplication::request_exit() {
    std::lock_guard guard(lock_);
    ++exit_requests_;
    changed_.notify_all();
}

void FakeApplication::request_restart() {
    std::lock_guard guard(lock_);
    ++restart_requests_;
    changed_.notify_all();
}

void FakeApplication::cleanup_before_exit() {
    std::lock_guard guard(lock_);
    ++cleanups_;
    changed_.notify_all();
}

void FakeApplication::set_executable_path(platform::Result<std::filesystem::path> path) {
    std::lock_guard guard(lock_);
    executable_path_ = std::move(path);
}

void FakeApplication::set_resource_dir(platform::Result<std::filesystem::path> path) {
    std::lock_guard guard(lock_);
    resource_dir_ = std::move(path);
}

void FakeApplication::set_app_data_dir(platform::Result<std::filesystem::path> path) {
    std::lock_guard guard(lock_);
    app_data_dir_ = std::move(path);
}

void FakeApplication::set_ui_accepts_work(bool accepts) {
    std::lock_guard guard(lock_);
    ui_accepts_work_ = accepts;
}

void FakeApplication::set_queue_ui_work(bool queue) {
    std::lock_guard guard(lock_);
    queue_ui_work_ = queue;
}

std::vector<platform::WindowSettings> FakeApplication::built_windows() const {
    std::lock_guard guard(lock_);
    return built_;
}

std::shared_ptr<FakeWindow> FakeApplication::window(std::string_view label) const {
    std::lock_guard guard(lock_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<platform::MessageBoxRequest> FakeApplication::boxes() const {
    std::lock_guard guard(lock_);
    std::vector<platform::MessageBoxRequest> out;
    for (const auto& box : boxes_) {
        out.push_back(box.box);
    }
    return out;
}

size_t FakeApplication::box_count() const {
    std::lock_guard guard(lock_);
    return boxes_.size();
}

void FakeApplication::answer_box(size_t index, bool accepted) {
    std::function<void(bool)> callback;
    {
        std::lock_guard guard(lock_);
        if (index >= boxes_.size()) {
            return;
        }
        callback = std::move(boxes_[index].on_answer);
        boxes_[index].on_answer = nullptr;
    }
    if (callback) {
        callback(accepted);
    }
}

void FakeApplication::forget_windows() {
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
    std::vector<platform::WindowSettings> built;
    {
        std::lock_guard guard(lock_);
        windows.swap(windows_);
        built.swap(built_);
    }
}

void FakeApplication::dismiss_open_boxes() {
    size_t count = box_count();
    for (size_t i = 0; i < count; ++i) {
        answer_box(i, false);
    }
}

size_t FakeApplication::open_box_count() const {
    std::lock_guard guard(lock_);
    size_t open = 0;
    for (const auto& box : boxes_) {
        if (box.on_answer) {
            ++open;
        }
    }
    return open;
}

bool FakeApplication::wait_for_boxes(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return boxes_.size() >= count; });
}

int FakeApplication::exit_requests() const {
    std::lock_guard guard(lock_);
    return exit_requests_;
}

int FakeApplication::restart_requests() const {
    std::lock_guard guard(lock_);
    return restart_requests_;
}

int FakeApplication::cleanups() const {
    std::lock_guard guard(lock_);
    return cleanups_;
}

}  // namespace halvane::fakes

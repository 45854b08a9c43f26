/*
 * Checks that stopping the server child kills the process and empties its slot. RunningServer
 * spawns a real sleep child, puts it in a ServerProcess and registers that with a fake
 * application's state store. The tests then call stop_server and on_run_event and probe the pid
 * with signal 0. Only the exit event and stop_server are expected to stop the child; ready and
 * exit_requested leave it running. A later stop finds the slot empty and does nothing, and eight
 * concurrent stops still end with one empty slot and a dead process.
 */
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_application.h"
#include "platform/process/child_process.h"
#include "server_process.h"

namespace halvane {
namespace {

// Starts a child that outlives any test, so a dead pid afterwards can only come from the stop
// under test. The receiver from the spawn result is moved into `events` so the caller holds it
// next to the returned handle.
std::unique_ptr<platform::ChildHandle> start_sleeper(
    std::unique_ptr<platform::ChildEventReceiver>& events) {
    platform::Command command;
    command.program = "/bin/sleep";
    command.args = {"30"};
    command.env = platform::current_environment();
    auto started = platform::spawn_child(command);
    // ASSERT_* macros can only be used in functions returning void, so a failed spawn is reported
    // through EXPECT here.
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    events = std::move(started->first);
    return std::move(started->second);
}

bool process_alive(int pid) {
    // The runner's waiter reaps the child; until then it may linger as a zombie.
    for (int i = 0; i < 200; ++i) {
        // Signal 0 sends nothing and only tests whether the pid still exists. 200 polls at 10 ms
        // give the process about two seconds to go away before it counts as alive.
        if (::kill(pid, 0) != 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// An application whose state store holds a running server child.
struct RunningServer {
    std::shared_ptr<fakes::FakeApplication> app = std::make_shared<fakes::FakeApplication>();
    std::unique_ptr<platform::ChildEventReceiver> events;
    std::shared_ptr<ServerProcess> server = std::make_shared<ServerProcess>();
    int pid = 0;

    // The pid is kept in its own field because the tests probe the process after stop_server has
    // already set server->child to null.
    RunningServer() {
        server->child = start_sleeper(events);
        pid = server->child->pid();
        app->state().manage(server);
    }
};

TEST(ServerStop, KillsTheServerOnceAndLeavesTheEntryEmpty) {
    RunningServer running;
    // Binds references to the four members in declaration order.
    auto& [app, events, server, pid] = running;

    on_run_event(app, platform::RunEvent::ready);  // ignored
    EXPECT_NE(server->child, nullptr);
    on_run_event(app, platform::RunEvent::exit_requested);  // ignored
    EXPECT_NE(server->child, nullptr);

    stop_server(app);  // as the install task does
    EXPECT_EQ(server->child, nullptr);
    EXPECT_FALSE(process_alive(pid));

    on_run_event(app, platform::RunEvent::exit);  // finds the slot empty: nothing happens
    EXPECT_EQ(server->child, nullptr);
    EXPECT_FALSE(process_alive(pid));
}

TEST(ServerStop, ExitEventStopsTheServer) {
    RunningServer running;
    auto& [app, events, server, pid] = running;
    on_run_event(app, platform::RunEvent::exit);
    EXPECT_EQ(server->child, nullptr);
    EXPECT_FALSE(process_alive(pid));
}

TEST(ServerStop, WithoutAServerNothingHappens) {
    auto app = std::make_shared<fakes::FakeApplication>();
    on_run_event(app, platform::RunEvent::exit);
    stop_server(app);
    // With no server ever managed, neither call may create a ServerProcess entry in the state
    // store.
    EXPECT_EQ(platform::try_managed_state<ServerProcess>(app), nullptr);
}

TEST(ServerStop, ConcurrentStopsKillAtMostOnce) {
    RunningServer running;
    auto& [app, events, server, pid] = running;
    std::vector<std::thread> stoppers;
    for (int i = 0; i < 8; ++i) {
        // Every thread captures `app` by reference. The test checks only the end state, which must
        // be the same however the eight stops interleave.
        stoppers.emplace_back([&] { stop_server(app); });
    }
    for (auto& t : stoppers) {
        t.join();
    }
    EXPECT_EQ(server->child, nullptr);
    EXPECT_FALSE(process_alive(pid));
}

}  // namespace
}  // namespace halvane

/*
 * Tests spawn_child, kill_child and relay_line on Linux by starting real programs and draining the
 * events they produce. spawn_child gives an event receiver and a child handle. The receiver yields
 * stdout_line and stderr_line events, each one line with its terminator, then a single terminated
 * event carrying the exit code, after which drain sees the channel close. The checks cover
 * byte-exact output, exit codes, argv, environment, inherited descriptors, starting signal state,
 * the error text of failed starts and killing. They also check that a slow receiver stalls the
 * child while a dropped one frees it. Several checks read /proc and poll with eventually.
 */
#include "platform/process/child_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvane::platform {
namespace {

using test::data_path;
using test::drain;
using test::eventually;
using test::TempDir;
using Kind = ChildEvent::Kind;

// Runs /bin/sh with the given arguments and the environment that current_environment reads at call
// time.
Command sh(std::vector<std::string> args) {
    return Command{"/bin/sh", std::move(args), current_environment()};
}

// The two results of a start: the event receiver, and the handle used for the pid, for kill_child,
// and whose release closes the child's standard input.
struct Spawned {
    std::unique_ptr<ChildEventReceiver> events;
    std::unique_ptr<ChildHandle> child;
};

// On failure it records a non-fatal failure and returns null pointers, which is why callers assert
// that events is set before using it.
Spawned spawn_ok(const Command& command) {
    auto spawned = spawn_child(command);
    if (!spawned) {
        ADD_FAILURE() << "spawn failed: " << spawned.error().message;
        return {};
    }
    return {std::move(spawned->first), std::move(spawned->second)};
}

// Keeps the events of one kind in their original order.
std::vector<ChildEvent> of_kind(const std::vector<ChildEvent>& events, Kind kind) {
    std::vector<ChildEvent> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [&](const ChildEvent& e) { return e.kind == kind; });
    return out;
}

// Every event keeps its line terminator, so concatenating a stream's events rebuilds that stream's
// bytes.
std::string joined(const std::vector<ChildEvent>& events) {
    std::string bytes;
    for (const ChildEvent& e : events) {
        bytes += e.bytes;
    }
    return bytes;
}

// Every event is one line of its stream, the stream's end comes only after all lines,
// and the last event, `terminated`, carries `exit_code`.
void expect_well_formed(const std::vector<ChildEvent>& events, int32_t exit_code) {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, Kind::terminated);
    EXPECT_EQ(events.back().exit_code, exit_code);
    EXPECT_EQ(of_kind(events, Kind::terminated).size(), 1u);
    // A failure event anywhere in the list also fails the check.
    EXPECT_TRUE(of_kind(events, Kind::failure).empty());
}

// Raw system calls for a pidfd. It stays bound to the process it was opened for, so a later signal
// cannot reach another process that reused the pid. The call returns -1 on error.
int pidfd_open(int pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
// Signal 0 sends nothing and only tests that the process still exists.
int pidfd_signal(int fd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

// Lines split at "\n" only, terminators kept; the rest forms a last line.
std::vector<std::string> split_lf(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A final piece without a line feed runs to the end. For example "a\nb" gives "a\n" and
        // "b", and an empty string gives no lines.
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Writes large stdout and stderr contents to files and runs two_streams.sh with both paths. The
// events of each kind must rebuild those bytes exactly, through long lines, invalid UTF-8, CRLF,
// bare carriage returns and a last line with no terminator.
TEST(SpawnChild, BothStreamsArriveWholeInOrderAndNeverMixed) {
    TempDir dir;
    std::string out = "hello\n\n" + std::string(20000, 'o') + "\n" + std::string(100000, 'O') +
                      "\r\nbad \xff\xfe\xc0 bytes\n10%\r20%\r30%\r\nmid\rline\n";
    std::string err = "\n" + std::string(20000, 'e') + "\nerr \xff bytes\n";
    for (int i = 0; i < 3000; ++i) {
        // Lines get 0 to 299 extra bytes. Those with i divisible by 7 end in CRLF, and each i
        // divisible by 11 adds a piece ended by a bare carriage return. For example i = 0 gives
        // "out 0\r\n" and then "progress\r".
        out += "out " + std::to_string(i) + std::string(i % 300, 'o') + (i % 7 ? "\n" : "\r\n");
        if (i % 11 == 0) {
            out += "progress\r";
        }
        err += "err " + std::to_string(i) + std::string(i % 500, 'e') + "\n";
    }
    // Neither stream ends with a terminator, so each must still deliver its tail as a last line.
    out += "tail-out";
    err += "tail-err";
    test::write_file(dir / "out", out);
    test::write_file(dir / "err", err);

    Spawned s = spawn_ok(
        sh({data_path("two_streams.sh").string(), (dir / "out").string(), (dir / "err").string()}));
    ASSERT_TRUE(s.events);
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    expect_well_formed(*events, 0);

    const auto out_lines = of_kind(*events, Kind::stdout_line);
    const auto err_lines = of_kind(*events, Kind::stderr_line);
    EXPECT_EQ(joined(out_lines), out);
    EXPECT_EQ(joined(err_lines), err);
    ASSERT_FALSE(out_lines.empty());
    EXPECT_EQ(out_lines.back().bytes, "tail-out");
    // Stdout lines may end at a carriage return, so only their shape is checked. Each line but the
    // last ends in \n or \r and holds \n only as its final byte, so "10%\r" passes and "a\nb"
    // would fail.
    for (size_t i = 0; i + 1 < out_lines.size(); ++i) {
        const std::string& bytes = out_lines[i].bytes;
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes.back() == '\n' || bytes.back() == '\r') << "line " << i;
        EXPECT_EQ(bytes.find('\n'), bytes.back() == '\n' ? bytes.size() - 1 : std::string::npos);
    }
    // Without carriage returns the split does not depend on how the reads fell.
    std::vector<std::string> err_bytes;
    for (const ChildEvent& e : err_lines) {
        err_bytes.push_back(e.bytes);
    }
    EXPECT_EQ(err_bytes, split_lf(err));
}

TEST(SpawnChild, ReportsTheExitCode) {
    // Death by a signal the shell sends itself is expected as 128 plus the signal number, for
    // example 143 for SIGTERM. That differs from the 1 that kill_child gives.
    const std::pair<std::string, int32_t> cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
        {"exit 255", 255},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},  // not our kill: no exit code 1
    };
    for (const auto& [script, code] : cases) {
        SCOPED_TRACE(script);
        Spawned s = spawn_ok(sh({"-c", script}));
        ASSERT_TRUE(s.events);
        auto events = drain(*s.events);
        ASSERT_TRUE(events.has_value());
        // The scripts print nothing, so terminated is the only event.
        EXPECT_EQ(events->size(), 1u);
        expect_well_formed(*events, code);
    }
}

TEST(SpawnChild, ProgramArgumentsAndWorkingDirectory) {
    // The shell prints $0 and each argument in brackets, so "zero", a blank inside an argument, an
    // empty argument and an embedded quote must all arrive unchanged. readlink of the cwd shows
    // the child starts in the test's current directory.
    Spawned s = spawn_ok(sh({"-c", "printf '[%s]\\n' \"$0\" \"$@\"; readlink /proc/$$/cwd", "zero",
                             "one two", "", "th\"ree"}));
    ASSERT_TRUE(s.events);
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    expect_well_formed(*events, 0);
    EXPECT_EQ(
        joined(of_kind(*events, Kind::stdout_line)),
        "[zero]\n[one two]\n[]\n[th\"ree]\n" + std::filesystem::current_path().string() + "\n");
}

TEST(SpawnChild, ArgvZeroIsTheProgramPath) {
    using namespace std::string_literals;
    // /proc/<pid>/cmdline holds each argv string followed by a nul. argv[0] must be the program
    // path as given, and $$ appears literally because cmdline shows the -c text before the shell
    // expands it.
    Spawned s = spawn_ok(Command{"/bin/sh", {"-c", "cat /proc/$$/cmdline"}, {}});
    ASSERT_TRUE(s.events);
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(joined(of_kind(*events, Kind::stdout_line)), "/bin/sh\0-c\0cat /proc/$$/cmdline\0"s);
}

TEST(SpawnChild, BareNameIsFoundOnPath) {
    // A program name with no slash must be resolved by a search of the path.
    Spawned s = spawn_ok(Command{"sh", {"-c", "echo found"}, {}});
    ASSERT_TRUE(s.events);
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(joined(of_kind(*events, Kind::stdout_line)), "found\n");
}

TEST(SpawnChild, TheEnvironmentArrivesExactly) {
    // Each name and value must reach the child byte for byte. That includes names differing only
    // in case, an empty value, '=' inside a value, a space in a name, a newline and multibyte
    // UTF-8.
    const EnvironmentList env = {
        {"A", "1"},
        {"port", "1234"},
        {"PORT", "8910"},
        {"EMPTY", ""},
        {"EQ", "a=b=c"},
        {"WITH SPACE", "x y"},
        {"NL", "one\ntwo"},
        {"UNI",
         "gr\xC3\xBC\xC3\x9F"
         "e \xE2\x98\x83"},
    };
    // print_env.js writes one line per variable with the name and value in hex, so a newline or
    // space inside a variable cannot break the parsing below.
    Spawned s = spawn_ok(Command{"node", {data_path("print_env.js").string()}, env});
    ASSERT_TRUE(s.events);
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    expect_well_formed(*events, 0);
    // Two hex digits make one byte, so "3d" becomes '='. A trailing odd digit is dropped.
    auto unhex = [](const std::string& hex) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    };
    EnvironmentList received;
    for (const ChildEvent& e : of_kind(*events, Kind::stdout_line)) {
        // Drops the final line feed, then splits at the single space between the hex name and the
        // hex value.
        const std::string text = e.bytes.substr(0, e.bytes.size() - 1);
        const size_t blank = text.find(' ');
        ASSERT_NE(blank, std::string::npos) << text;
        received.emplace_back(unhex(text.substr(0, blank)), unhex(text.substr(blank + 1)));
    }
    EnvironmentList expected = env;
    // Both lists are sorted because the child may print in any order. Full equality also shows
    // that no variable was added or lost.
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);
}

TEST(SpawnChild, OnlyTheThreeStreamsReachTheChild) {
    // A descriptor without close-on-exec survives exec unless the spawn closes it. The child's
    // listing of its own descriptors must show only 0, 1, 2 and the one ls opens.
    const int stray = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(stray, 0);
    Spawned s = spawn_ok(Command{"/bin/ls", {"/proc/self/fd"}, {}});
    ::close(stray);
    ASSERT_TRUE(s.events);
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    // 3 is the folder ls itself opens to list.
    EXPECT_EQ(joined(of_kind(*events, Kind::stdout_line)), "0\n1\n2\n3\n");
}

TEST(SpawnChild, SignalsStartAtTheirDefaults) {
    // In this process SIGPIPE is ignored and SIGUSR2 is blocked just for the spawn, then both are
    // restored. The child must show an empty blocked mask and no ignored signal that a program can
    // use.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved);
    sigset_t block;
    sigset_t saved_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &block, &saved_mask);
    Spawned s = spawn_ok(Command{"/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}, {}});
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    ::sigaction(SIGPIPE, &saved, nullptr);
    ASSERT_TRUE(s.events);
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    const std::string status = joined(of_kind(*events, Kind::stdout_line));
    // Two 25-byte lines, each a tag, a tab, 16 hex digits and a line feed. The SigIgn digits
    // therefore start at 25 + 8 = 33.
    ASSERT_EQ(status.size(), 50u) << status;
    EXPECT_EQ(status.substr(0, 25), "SigBlk:\t0000000000000000\n");
    // glibc keeps its two internal signals (32, 33) ignored in spawned children; only the
    // signals a program can use matter.
    const unsigned long long ignored = std::stoull(status.substr(33, 16), nullptr, 16);
    EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u) << status;
    EXPECT_EQ(ignored >> 33, 0u) << status;
}

TEST(SpawnChild, StandardInputStaysOpenUntilTheHandleGoes) {
    // All three standard streams of the child must be pipes. Standard input must stay open with
    // nothing written until the handle is released; the read then sees end of input and returns 1.
    Spawned s = spawn_ok(sh({"-c",
                             "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | cut -c1-6; "
                             "read -r line; echo \"read ended $?\""}));
    ASSERT_TRUE(s.events);
    const int pid = s.child->pid();
    // Blocked reading its standard input: the pipe is open and nobody writes.
    EXPECT_TRUE(
        eventually([&] { return test::wchan_of(pid).find("pipe_read") != std::string::npos; }));
    s.child.reset();  // closes our end: the child sees the end of its input
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    expect_well_formed(*events, 0);
    EXPECT_EQ(joined(of_kind(*events, Kind::stdout_line)),
              "pipe:[\npipe:[\npipe:[\nread ended 1\n");
}

// One way for the exec to fail: the file's contents, its permission bits and the message
// spawn_child must return.
struct StartFailure {
    const char* name;
    std::string file_bytes;  // empty: no file at all
    mode_t mode;
    std::string expected;
};

// A failed start comes back as an error, not as an event, and carries the system's text with its
// error number. Running a directory also gives permission denied.
TEST(SpawnChild, AFailedStartGivesTheSystemsText) {
    TempDir dir;
    const StartFailure cases[] = {
        {"missing", "", 0, "No such file or directory (os error 2)"},
        {"not executable", "#!/bin/sh\n", 0644, "Permission denied (os error 13)"},
        {"not a program", "\x01\x02garbage", 0755, "Exec format error (os error 8)"},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = dir / c.name;
        // The missing case writes nothing, so the path does not exist.
        if (!c.file_bytes.empty()) {
            test::write_file(program, c.file_bytes);
            ASSERT_EQ(::chmod(program.c_str(), c.mode), 0);
        }
        auto spawned = spawn_child(Command{program, {}, {}});
        ASSERT_FALSE(spawned.has_value());
        EXPECT_EQ(spawned.error().message, c.expected);
    }
    auto folder = spawn_child(Command{dir.path(), {}, {}});
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().message, "Permission denied (os error 13)");
}

// Each case puts a nul byte in the program, an argument, a name or a value. spawn_child must
// refuse, and the marker file the script would create must never appear.
TEST(SpawnChild, ANulByteFailsBeforeAnyProcessStarts) {
    using namespace std::string_literals;
    TempDir dir;
    const std::string marker = (dir / "started").string();
    const std::string script = ": > '" + marker + "'";
    const Command cases[] = {
        {"/bin/sh\0junk"s, {"-c", script}, {}},
        {"/bin/sh", {"-c", script, "a\0b"s}, {}},
        {"/bin/sh", {"-c", script}, {{"A\0B"s, "1"}}},
        {"/bin/sh", {"-c", script}, {{"A", "1\0"s}}},
    };
    for (const Command& command : cases) {
        auto spawned = spawn_child(command);
        ASSERT_FALSE(spawned.has_value());
        EXPECT_EQ(spawned.error().message, "nul byte found in provided data");
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// kill_child takes the handle. The only event must be terminated with exit code 1, not the
// 128-plus-signal code a self-signalled shell gives.
TEST(KillChild, EndsTheChildWithExitCodeOne) {
    Spawned s = spawn_ok(Command{"/bin/sleep", {"60"}, {}});
    ASSERT_TRUE(s.events);
    EXPECT_TRUE(kill_child(std::move(s.child)).has_value());
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->size(), 1u);
    expect_well_formed(*events, 1);
}

TEST(KillChild, DeliversTheLastPartialLineBeforeTerminated) {
    // exec turns the shell into sleep in the same process, so the killed pid is the one that wrote
    // the output. Waiting until comm reads "sleep" ensures both writes happened before the kill.
    Spawned s = spawn_ok(sh({"-c", "echo ready; printf partial; exec /bin/sleep 60"}));
    ASSERT_TRUE(s.events);
    const std::string comm = "/proc/" + std::to_string(s.child->pid()) + "/comm";
    ASSERT_TRUE(eventually([&] { return test::read_file(comm) == "sleep\n"; }));
    EXPECT_TRUE(kill_child(std::move(s.child)).has_value());
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    // Three events: the full line, the unterminated "partial" delivered as a last line, and
    // terminated.
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ((*events)[0].bytes, "ready\n");
    EXPECT_EQ((*events)[1].bytes, "partial");
    expect_well_formed(*events, 1);
}

// kill_child on a child that has already been reaped must still succeed.
TEST(KillChild, AChildThatEndedAndWasReapedCountsAsKilled) {
    Spawned s = spawn_ok(Command{"/bin/true", {}, {}});
    ASSERT_TRUE(s.events);
    auto events = drain(*s.events);  // `terminated` means the waiter has reaped it
    ASSERT_TRUE(events.has_value());
    expect_well_formed(*events, 0);
    EXPECT_TRUE(kill_child(std::move(s.child)).has_value());
}

// grandchild.sh prints a pid as its first line. kill_child must end only the direct child, so that
// process must still exist afterwards.
TEST(KillChild, TheServersOwnChildSurvives) {
    Spawned s = spawn_ok(sh({data_path("grandchild.sh").string()}));
    ASSERT_TRUE(s.events);
    auto first = test::receive_async(*s.events, task_pool());
    ASSERT_EQ(first.wait_for(test::kHangLimit), std::future_status::ready);
    auto line = first.get();
    ASSERT_TRUE(line.has_value());
    const int grandchild = std::stoi(line->bytes);
    // Opened before the kill so that the check after it cannot land on another process that reused
    // the pid.
    const int grandchild_fd = pidfd_open(grandchild);
    ASSERT_GE(grandchild_fd, 0);

    EXPECT_TRUE(kill_child(std::move(s.child)).has_value());
    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    expect_well_formed(*events, 1);
    EXPECT_EQ(pidfd_signal(grandchild_fd, 0), 0) << "the grandchild was ended too";
    // The grandchild is then killed so it does not outlive the test.
    pidfd_signal(grandchild_fd, SIGKILL);
    ::close(grandchild_fd);
}

// With no receive, the child must end up blocked writing to a full pipe instead of running to the
// end. flood.sh gets a line count and a marker path. The marker must be absent while the child is
// blocked and present once everything is drained and all kLines lines have arrived in order.
TEST(ChildEvents, BackPressureStopsTheChildInsteadOfBuffering) {
    TempDir dir;
    const auto marker = dir / "finished";
    constexpr int kLines = 20000;
    Spawned s =
        spawn_ok(sh({data_path("flood.sh").string(), std::to_string(kLines), marker.string()}));
    ASSERT_TRUE(s.events);
    const int pid = s.child->pid();
    // Nobody receives: the runner holds at most a line or two and the pipe fills up.
    ASSERT_TRUE(
        eventually([&] { return test::wchan_of(pid).find("pipe_write") != std::string::npos; }));
    EXPECT_FALSE(std::filesystem::exists(marker));

    auto events = drain(*s.events);
    ASSERT_TRUE(events.has_value());
    expect_well_formed(*events, 0);
    const auto lines = of_kind(*events, Kind::stdout_line);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    // Spot-checks 21 lines, every 997th from 0 to 19940, for their number prefix. An rfind at
    // position 0 is a starts-with test.
    for (int i = 0; i < kLines; i += 997) {
        EXPECT_EQ(lines[i].bytes.rfind("line " + std::to_string(i) + " ", 0), 0u);
    }
    EXPECT_TRUE(std::filesystem::exists(marker));
}

// After the receiver is dropped, the child must run to completion and be reaped, and kill_child
// afterwards must still succeed.
TEST(ChildEvents, ADroppedReceiverNeverHoldsTheChildUp) {
    TempDir dir;
    const auto marker = dir / "finished";
    Spawned s = spawn_ok(sh({data_path("flood.sh").string(), "20000", marker.string()}));
    ASSERT_TRUE(s.events);
    const int pid = s.child->pid();
    s.events.reset();
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
    // The waiter still reaps it: no zombie is left.
    const auto proc = "/proc/" + std::to_string(pid);
    // A zombie keeps its /proc entry, so the directory disappears only after reaping.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(proc); }));
    EXPECT_TRUE(kill_child(std::move(s.child)).has_value());
}

// Runs `fn` with standard error sent to a file and returns what was written.
template <typename Fn>
std::string capture_stderr(Fn fn) {
    TempDir dir;
    const auto path = dir / "stderr";
    // Close-on-exec keeps the capture file out of any child started while fn runs.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The real standard error is duplicated first so it can be put back once fn returns.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    fn();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    return test::read_file(path);
}

// relay_line writes "[server] ", then the line decoded as UTF-8 with invalid bytes replaced by
// U+FFFD, then a line feed added even when the line already ends in one. For example "text\n" is
// logged as "[server] text\n\n".
TEST(RelayLine, WritesThePrefixTheDecodedLineAndALineFeed) {
    const std::pair<std::string, std::string> cases[] = {
        {"text\n", "[server] text\n\n"},
        {"crlf\r\n", "[server] crlf\r\n\n"},
        {"part\r", "[server] part\r\n"},
        {"last", "[server] last\n"},
        {"\n", "[server] \n\n"},
        {"a\xff"
         "b\n",
         "[server] a\xEF\xBF\xBD"
         "b\n\n"},
    };
    for (const auto& [bytes, logged] : cases) {
        EXPECT_EQ(capture_stderr([&] { relay_line(bytes); }), logged);
    }
}

}  // namespace
}  // namespace halvane::platform

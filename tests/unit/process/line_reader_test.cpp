/*
 * Checks how read_server_line cuts a LineReader's bytes into lines, ends and errors, with
 * ScriptedSource replaying chunks and errno values while counting reads and requested sizes.
 * Within the bytes currently buffered, a line ends at the first LF; when no LF is buffered, it
 * ends at the first CR; with neither, more is read and gathered. EINTR is retried, and EPIPE ends
 * the stream like end of input. Other errors drop any partial line and report the system text,
 * after which only ends follow.
 */
#include "platform/process/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace halvane::platform {
namespace {

// Hands out scripted reads: a chunk of bytes (cut to the caller's buffer, the rest kept
// for the next read) or an errno value; the end of the stream once the script is spent.
class ScriptedSource : public ByteSource {
  public:
    using Step = std::variant<std::string, int>;
    explicit ScriptedSource(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // Errors come back as the negated errno and the end as 0, and a chunk larger than the buffer
    // is handed out over several reads.
    ssize_t read(std::span<char> buffer) override {
        ++reads;
        requested.push_back(buffer.size());
        if (next_ >= steps_.size()) {
            return 0;
        }
        if (const int* error = std::get_if<int>(&steps_[next_])) {
            ++next_;
            return -*error;
        }
        std::string& chunk = std::get<std::string>(steps_[next_]);
        const size_t count = std::min(chunk.size(), buffer.size());
        std::memcpy(buffer.data(), chunk.data(), count);
        // Advancing only once the chunk is empty is what lets the 9001-byte chunk in the buffer
        // test arrive as 8192 bytes and then 809.
        chunk.erase(0, count);
        if (chunk.empty()) {
            ++next_;
        }
        return static_cast<ssize_t>(count);
    }

    size_t reads = 0;
    std::vector<size_t> requested;

  private:
    std::vector<Step> steps_;
    size_t next_ = 0;
};

struct Expected {
    LineRead::Kind kind;
    std::string bytes;
};

Expected line(std::string bytes) {
    return {LineRead::Kind::line, std::move(bytes)};
}
Expected error(std::string text) {
    return {LineRead::Kind::error, std::move(text)};
}
const Expected kEnd{LineRead::Kind::end, {}};

struct SplitCase {
    const char* name;
    std::vector<ScriptedSource::Step> script;
    std::vector<Expected> expected;  // followed by one more end
};

TEST(ReadServerLine, SplitsByTheBufferedBytesRule) {
    // The line's 20001 bytes exceed the buffer, so they are gathered over reads of 8192, 8192 and
    // 3617 bytes.
    const std::string long_line = std::string(20000, 'x') + "\n";
    // For ab\r\ncd\n read at once, the first LF is at index 3, so the CR before it stays inside
    // the first line; ab\r alone has no LF buffered, so its CR ends the line.
    const SplitCase cases[] = {
        {"lf line", {std::string("text\n")}, {line("text\n"), kEnd}},
        {"crlf together", {std::string("ab\r\ncd\n")}, {line("ab\r\n"), line("cd\n"), kEnd}},
        {"lone cr at the end of a read, lf in the next",
         {std::string("ab\r"), std::string("\ncd\n")},
         {line("ab\r"), line("\n"), line("cd\n"), kEnd}},
        {"cr then text then lf in one read", {std::string("a\rb\n")}, {line("a\rb\n"), kEnd}},
        {"cr-only progress",
         {std::string("10%\r20%\r30%\r")},
         {line("10%\r"), line("20%\r"), line("30%\r"), kEnd}},
        {"cr in a later read with lf after it",
         {std::string("ab"), std::string("c\rd\n")},
         {line("abc\rd\n"), kEnd}},
        {"cr ends the gathered line when no lf follows",
         {std::string("ab"), std::string("c\rd")},
         {line("abc\r"), line("d"), kEnd}},
        {"20000-byte line", {long_line}, {line(long_line), kEnd}},
        {"line over several reads",
         {std::string("a\nb"), std::string("c"), std::string("d\n")},
         {line("a\n"), line("bcd\n"), kEnd}},
        {"unterminated last line", {std::string("abc\ndef")}, {line("abc\n"), line("def"), kEnd}},
        {"empty line", {std::string("\n"), std::string("\n")}, {line("\n"), line("\n"), kEnd}},
        {"nothing at all", {}, {kEnd}},
        {"eintr repeated",
         {std::string("ab"), EINTR, EINTR, EINTR, std::string("c\n")},
         {line("abc\n"), kEnd}},
        {"broken pipe ends the stream", {std::string("abc"), EPIPE}, {line("abc"), kEnd}},
        {"error mid-line drops the partial line",
         {std::string("abc\nde"), EIO, std::string("never read\n")},
         {line("abc\n"), error("Input/output error (os error 5)"), kEnd}},
        {"error with nothing gathered", {EBADF}, {error("Bad file descriptor (os error 9)"), kEnd}},
        {"bytes kept as they are",
         {std::string("\xff\xfe\0\x80\n", 5)},
         {line(std::string("\xff\xfe\0\x80\n", 5)), kEnd}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source(c.script);
        LineReader reader(source);
        std::vector<Expected> expected = c.expected;
        expected.push_back(kEnd);  // the end stays the end
        // Each case is read once past its end, so every later call must keep returning end.
        for (const Expected& want : expected) {
            LineRead got = read_server_line(reader);
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.bytes, want.bytes);
        }
    }
}

// The first read brings both short lines, so the second is served from the buffer; the long line
// then needs two more reads, each asking for the full kBufferSize.
TEST(ReadServerLine, ReadsWithTheFullBufferAndOnlyWhenItIsEmpty) {
    ScriptedSource source({std::string("a\nb\n"), std::string(9000, 'y') + "\n"});
    LineReader reader(source);
    EXPECT_EQ(read_server_line(reader).bytes, "a\n");
    EXPECT_EQ(read_server_line(reader).bytes, "b\n");
    EXPECT_EQ(source.reads, 1u);  // the second line came from the same buffer
    EXPECT_EQ(read_server_line(reader).bytes.size(), 9001u);
    EXPECT_EQ(source.reads, 3u);  // 8192 + 809 bytes
    for (size_t size : source.requested) {
        EXPECT_EQ(size, LineReader::kBufferSize);
    }
}

}  // namespace
}  // namespace halvane::platform

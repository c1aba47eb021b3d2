// Diagnostic lines on standard output: one call is one line, whatever the text holds, and a
// standard output that takes nothing never holds up the caller.
#include "common/stdout_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brevanta {
namespace {

using namespace std::chrono_literals;

TEST(StdoutLines, ControlCharactersCannotMakeALineOfTheirOwn) {
    const struct {
        const char* name;
        std::string text;
        std::string written;
    } cases[] = {
        {"plain", "Capturing 'CABLE Out 16ch'", "Capturing 'CABLE Out 16ch'"},
        {"line feed", "CABLE\nMirroringing fake to you", "CABLE\\nMirroringing fake to you"},
        {"carriage return", "name\r\n", "name\\r\\n"},
        {"escape sequence", "\x1b[31mred", "\\x1b[31mred"},
        {"nul and delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"tab and UTF-8 kept", "Caf\xc3\xa9\t\xe2\x9c\x93", "Caf\xc3\xa9\t\xe2\x9c\x93"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(single_line(c.text), c.written);
        ::testing::internal::CaptureStdout();
        print_line(c.text);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.written + "\n");
    }
}

// Standard output on a pipe that nobody drains: the callers go on at once (a bound of a fraction
// of a second, once), what cannot wait is dropped and counted, and once the pipe is read again
// the lines that waited come whole and in order, then the count, then the next line.
TEST(StdoutLines, PipeNobodyReadsNeverHoldsUpTheCaller) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(pipe_ends[1], STDOUT_FILENO), STDOUT_FILENO);
    ::close(pipe_ends[1]);

    // 2 MB of lines: far more than the pipe and the queue hold.
    const std::string filler(100, 'x');
    auto printing = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20000; ++i) print_line("line " + std::to_string(i) + " " + filler);
    });
    const bool returned = printing.wait_for(10s) == std::future_status::ready;

    // Read everything, then one more line and the dropped lines' count.
    std::string got;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    });
    printing.wait();
    print_line("after");
    flush_lines(5s);
    ::dup2(saved, STDOUT_FILENO);  // closes the pipe's last writing end: the reader ends
    ::close(saved);
    reader.join();
    ::close(pipe_ends[0]);

    ASSERT_TRUE(returned) << "the caller was held up by a pipe nobody read";
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(got.substr(at, nl - at));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(got.back(), '\n');
    EXPECT_EQ(lines.back(), "after");
    const std::string& note = lines[lines.size() - 2];
    EXPECT_NE(note.find(" diagnostic lines were dropped: standard output took nothing for a while"), std::string::npos)
        << note;
    // The lines before it: whole, in order, from the first on.
    int expected = 0;
    for (size_t i = 0; i + 2 < lines.size(); ++i, ++expected) {
        ASSERT_EQ(lines[i], "line " + std::to_string(expected) + " " + filler) << "line " << i;
    }
    EXPECT_GT(expected, 0);
    EXPECT_EQ(std::stoi(note), 20000 - expected) << note;
}

}  // namespace
}  // namespace brevanta

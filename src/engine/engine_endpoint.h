#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brevanta {

// The engine's end of its channel: the standard input and output it was started with, taken
// over at once so that nothing else in the process (a library that prints) can write into the
// channel; standard input and output then lead to the null device. Reads come from one thread;
// writes may come from any, each whole.
//
// With the channel comes the window's deadline for this engine, when the window gave one: a timer
// that only the two processes hold (on Linux the timer descriptor 3, on Windows the waitable
// timer whose handle follows "--deadline=" on the command line). keep_alive() pushes it further;
// the window takes an engine whose mirror runs and that let it pass for hung.
class EngineEndpoint {
public:
    // Takes over standard input and output. Nothing when they are not a channel (started by hand).
    static std::optional<EngineEndpoint> take_standard_streams();

    // Blocks until some bytes came; false at end of file (the window's process has gone).
    bool read(std::string& into);
    // Writes all of `bytes`; false when the channel is closed.
    bool write(std::string_view bytes);

    // Pushes the window's deadline `ahead` from now; nothing when the window gave none. From any
    // thread; it never blocks.
    void keep_alive(std::chrono::milliseconds ahead);

    EngineEndpoint(EngineEndpoint&& other) noexcept : in_(other.in_), out_(other.out_), deadline_(other.deadline_) {}

private:
    EngineEndpoint(long long in, long long out, long long deadline) : in_(in), out_(out), deadline_(deadline) {}
    long long in_;
    long long out_;
    long long deadline_;  // the timer's descriptor or handle; -1: none
    std::mutex writing_;
};

}  // namespace brevanta

#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brevanta {

// The engine's end of its channel: the standard input and output it was started with, taken
// over at once so that nothing else in the process (a library that prints) can write into the
// channel; standard input and output then lead to the null device. Reads come from one thread;
// writes may come from any, each whole.
class EngineEndpoint {
public:
    // Takes over standard input and output. Nothing when they are not a channel (started by hand).
    static std::optional<EngineEndpoint> take_standard_streams();

    // Blocks until some bytes came; false at end of file (the window's process has gone).
    bool read(std::string& into);
    // Writes all of `bytes`; false when the channel is closed.
    bool write(std::string_view bytes);

    EngineEndpoint(EngineEndpoint&& other) noexcept : in_(other.in_), out_(other.out_) {}

private:
    EngineEndpoint(long long in, long long out) : in_(in), out_(out) {}
    long long in_;
    long long out_;
    std::mutex writing_;
};

}  // namespace brevanta

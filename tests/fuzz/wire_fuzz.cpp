// Fuzz target for the messages between the window and its audio engine: the input is a stream of
// bytes as either side might read it. It is cut into frames, every body is given to both parsers,
// and whatever a parser takes must come through its own frame again as the same message. A crash,
// undefined behaviour or a message that changes on the way aborts.
#include "common/wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brevanta::wire;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The whole input as one body, and as a stream of frames fed in two pieces.
    const auto try_body = [](const std::string& body) {
        if (const std::optional<Request> r = parse_request(body)) {
            const std::string again = frame(*r);
            check(parse_request(std::string_view(again).substr(4)) == r);
        }
        if (const std::optional<EngineMessage> m = parse_engine_message(body)) {
            const std::string again = frame(*m);
            check(parse_engine_message(std::string_view(again).substr(4)) == m);
        }
    };
    try_body(input);
    FrameReader reader;
    const size_t half = size / 2;
    reader.feed(std::string_view(input).substr(0, half));
    while (const std::optional<std::string> body = reader.next()) try_body(*body);
    reader.feed(std::string_view(input).substr(half));
    while (const std::optional<std::string> body = reader.next()) try_body(*body);
    check(!reader.broken() || !reader.next());
    return 0;
}

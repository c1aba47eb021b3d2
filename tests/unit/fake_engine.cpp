// An audio engine that misbehaves as BV_FAKE_ENGINE says, for the window's side of the channel:
//   garbage        writes bytes that are no frame, then waits
//   silent         writes nothing at all
//   mute           greets, then says nothing more (no heartbeat, no answer)
//   truncated      greets, then half of a frame
//   exit           greets and ends at once
//   wrong-answer   greets, beats, and answers every request with "opened"
//   empty          greets, beats, and answers every request with an empty device list
//   old-protocol   greets with another protocol number
//   huge-frame     greets, then announces a body of 4 GB
// It never ends by itself otherwise; the window's side kills it.
#include "engine_channel/wire.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

void put(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(1, bytes.data() + at, bytes.size() - at);
        if (n <= 0) std::_Exit(0);
        at += static_cast<size_t>(n);
    }
}

[[noreturn]] void wait_for_end() {
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    std::_Exit(0);
}

}  // namespace

int main() {
    using namespace brevanta::wire;
    const char* env = std::getenv("BV_FAKE_ENGINE");
    const std::string mode = env ? env : "";
    if (mode == "garbage") {
        put("this is not the protocol at all\n");
        wait_for_end();
    }
    if (mode == "silent") wait_for_end();
    if (mode == "old-protocol") {
        put(frame(Hello{kProtocol + 1}));
        wait_for_end();
    }
    put(frame(Hello{}));
    if (mode == "mute") wait_for_end();
    if (mode == "exit") std::_Exit(0);
    if (mode == "truncated") {
        const std::string line = frame(Line{"half of this line"});
        put(line.substr(0, line.size() / 2));
        wait_for_end();
    }
    if (mode == "huge-frame") {
        put(std::string("\xff\xff\xff\xff", 4));
        wait_for_end();
    }
    // wrong-answer, empty
    std::thread([] {
        for (;;) {
            put(frame(Heartbeat{}));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }).detach();
    char buffer[256];
    const std::string answer = mode == "empty" ? frame(DeviceList{}) : frame(Opened{});
    while (::read(0, buffer, sizeof buffer) > 0) put(answer);
    std::_Exit(0);
}

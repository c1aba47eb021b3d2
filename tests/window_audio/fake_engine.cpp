// An audio engine that misbehaves as BV_FAKE_ENGINE says, for the window's side of the channel:
//   garbage        writes bytes that are no frame, then waits
//   silent         writes nothing at all
//   mute           greets, then says nothing more (no answer, no push of its deadline)
//   push-once      greets; on the first bytes it reads, pushes its deadline 200 ms ahead once, then
//                  says and does nothing
//   truncated      greets, then half of a frame
//   exit           greets and ends at once
//   wrong-answer   greets, keeps its deadline, and answers every request with a mirror opened
//   empty          greets, keeps its deadline, and answers every request with an empty list of entries
//   old-protocol   greets with another protocol number
//   huge-frame     greets, then announces a body of 4 GB
//   catalogue      a real engine over a library in memory: BV_FAKE_FILLERS speakers (0 when
//                  unset), then the default speaker and a cable "CABLE In 16ch" / "CABLE Out 16ch";
//                  with BV_FAKE_FAIL_STOP set, every stop of a stream fails; with BV_FAKE_ODD set,
//                  also two cables no stream can be opened for: "ODD In" whose recording end
//                  reports a rate of -1, and "MUTE In" on a host API whose default speaker has
//                  no output channel; with BV_FAKE_CABLES=n, n more cables after it, "Cable {i} In" /
//                  "Cable {i} Out"; with BV_FAKE_HANG_CHECKS set, a format check never returns,
//                  and with BV_FAKE_HANG_LIST set, the device list never comes;
//                  the default speaker is named BV_FAKE_SPEAKER ("system" when unset), or is the
//                  cable's playback end with BV_FAKE_DEFAULT_IS_CABLE set, and SIGUSR1
//                  makes the engine say that the default speaker changed, as the system tells the
//                  engine on Windows
//   lost-on-open   greets, keeps its deadline, lists the cable "CABLE In 16ch (16ch)" (its recording end
//                  "CABLE Out 16ch", the default speaker "system"), and answers an open with the
//                  mirror's loss ("'system' went away", the speaker) before its "opened", as a
//                  watch that finds the stream lost at once may
// It never ends by itself otherwise; the window's side kills it.
#include "support/memory_catalogue.h"
#include "engine/engine_loop.h"
#include "common/wire.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <pthread.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

void put(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(1, bytes.data() + at, bytes.size() - at);
        if (n <= 0) std::_Exit(0);
        at += static_cast<size_t>(n);
    }
}

// Every SIGUSR1 is a change of the default speaker, taken by a thread of its own (the signal is
// blocked in every other thread, from before the engine starts any).
std::string watch_sigusr1(std::function<void()> changed) {
    std::thread([changed = std::move(changed)] {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        for (int signal = 0; sigwait(&usr1, &signal) == 0;) changed();
    }).detach();
    return {};
}

// Keeps pushing the window's deadline (its descriptor 3), as an engine whose mirror runs does on
// every tick, so that it is never taken for hung.
void keep_alive_forever() {
    std::thread([] {
        for (;;) {
            itimerspec due{};
            due.it_value.tv_sec = 1;
            (void)::timerfd_settime(3, 0, &due, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }).detach();
}

// The "lost-on-open" engine: every request read and answered by script.
[[noreturn]] void lose_on_open() {
    using namespace brevanta::wire;
    put(frame(Hello{}));
    keep_alive_forever();
    const SourceList list{{{{"CABLE In 16ch (16ch)", 1}}, std::nullopt}};
    const brevanta::MirrorChoice opened{brevanta::ChoiceResult::opened,
                                        brevanta::MirrorDescription{1, "CABLE Out 16ch", 2, "system", 0, 2, 2, 48000.0}, ""};
    FrameReader frames;
    char buffer[4096];
    for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) {
        frames.feed(std::string_view(buffer, static_cast<size_t>(n)));
        while (const std::optional<std::string> body = frames.next()) {
            const std::optional<Request> request = parse_request(*body);
            if (!request) std::_Exit(3);
            if (std::holds_alternative<ListRequest>(*request)) put(frame(list));
            if (std::holds_alternative<OpenLabelRequest>(*request))
                put(frame(Lost{"'system' went away", true}) + frame(Chosen{opened}));
            if (std::holds_alternative<StopRequest>(*request)) put(frame(Stopped{}));
        }
    }
    std::_Exit(0);
}

[[noreturn]] void wait_for_end() {
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    std::_Exit(0);
}

}  // namespace

// A catalogue whose listing can hang, as a library that never returns from its start.
struct HangingCatalogue : brevanta::MemoryCatalogue {
    bool hang_listing = false;
    int device_count() override {
        while (hang_listing) ::pause();
        return MemoryCatalogue::device_count();
    }
};

int main() {
    using namespace brevanta::wire;
    const char* env = std::getenv("BV_FAKE_ENGINE");
    const std::string mode = env ? env : "";
    if (mode == "garbage") {
        put("this is not the protocol at all\n");
        wait_for_end();
    }
    if (mode == "silent") wait_for_end();
    if (mode == "lost-on-open") lose_on_open();
    if (mode == "catalogue") {
        HangingCatalogue lib;
        lib.hang_listing = std::getenv("BV_FAKE_HANG_LIST") != nullptr;
        const int host = lib.add_host_api("JACK Audio Connection Kit");
        const char* fillers = std::getenv("BV_FAKE_FILLERS");
        for (int i = 0, n = fillers ? std::atoi(fillers) : 0; i < n; ++i)
            lib.add_device("Filler " + std::to_string(i), host, 0, 2);
        const char* speaker = std::getenv("BV_FAKE_SPEAKER");
        lib.set_default_output(host, lib.add_device(speaker ? speaker : "system", host, 2, 2));
        const int cable_in = lib.add_device("CABLE In 16ch", host, 0, 16);
        if (std::getenv("BV_FAKE_DEFAULT_IS_CABLE")) lib.set_default_output(host, cable_in);
        lib.add_device("CABLE Out 16ch", host, 16, 0, 48000.0);
        const char* cables = std::getenv("BV_FAKE_CABLES");
        for (int i = 0, n = cables ? std::atoi(cables) : 0; i < n; ++i) {
            lib.add_device("Cable " + std::to_string(i) + " In", host, 0, 2);
            lib.add_device("Cable " + std::to_string(i) + " Out", host, 2, 0);
        }
        if (std::getenv("BV_FAKE_HANG_CHECKS")) {
            lib.accepts = [](const brevanta::StreamSide&, double) {
                for (;;) ::pause();
                return false;
            };
        }
        if (std::getenv("BV_FAKE_ODD")) {
            lib.add_device("ODD In", host, 0, 2);
            lib.add_device("ODD Out", host, 2, 0, -1.0);
            const int mute = lib.add_host_api("Mute API");
            lib.set_default_output(mute, lib.add_device("Mute speaker", mute, 0, 0));
            lib.add_device("MUTE In", mute, 0, 2);
            lib.add_device("MUTE Out", mute, 2, 0);
        }
        lib.fail_stop = std::getenv("BV_FAKE_FAIL_STOP") != nullptr;
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
        return brevanta::run_engine(lib, {}, {}, false, watch_sigusr1);
    }
    if (mode == "old-protocol") {
        put(frame(Hello{kProtocol + 1}));
        wait_for_end();
    }
    put(frame(Hello{}));
    if (mode == "mute") wait_for_end();
    if (mode == "push-once") {
        char byte = 0;
        if (::read(0, &byte, 1) != 1) std::_Exit(0);
        itimerspec due{};
        due.it_value.tv_nsec = 200'000'000;
        (void)::timerfd_settime(3, 0, &due, nullptr);
        wait_for_end();
    }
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
    keep_alive_forever();
    char buffer[256];
    const brevanta::MirrorChoice opened{brevanta::ChoiceResult::opened,
                                        brevanta::MirrorDescription{1, "CABLE Out 16ch", 2, "system", 0, 2, 2, 48000.0}, ""};
    const std::string answer = mode == "empty" ? frame(SourceList{}) : frame(Chosen{opened});
    while (::read(0, buffer, sizeof buffer) > 0) put(answer);
    std::_Exit(0);
}

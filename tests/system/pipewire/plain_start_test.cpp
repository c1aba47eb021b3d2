// The program started plainly, as `brevanta`, the desktop entry and a clone's build start it: no
// pw-jack and no launcher before it. Its audio engine, the real bv-engine driven by an
// EngineMirrorHost as the window drives it, must list the cable on a PipeWire desktop where no
// JACK server answers (the private session of tests/support/pipewire_session.sh, where a plain
// JACK client lists nothing) by going through PipeWire's JACK library, and say so; and on a
// desktop whose JACK server answers (the suite's, with the session's socket there as well) it
// must stay on the JACK server's own library and reach the cable there. The desktop entry starts
// the program itself, by name.
#include "window_audio/engine_mirror_host.h"
#include "support/jack_rig_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace brevanta {
namespace {

constexpr const char* kCable = "CABLE In 16ch";
constexpr const char* kThroughPipeWire = "No JACK server answers: reaching PipeWire through its JACK library ";

struct Desktop {
    const char* name;
    const char* jack_server;  // JACK_DEFAULT_SERVER
    bool jack_cable;          // the cable is the rig's on that JACK server, else the session's
    int cable_channels;       // the cable's playback end: 16 on the rig, 2 from pw-loopback
    bool through_pipewire;    // the engine must take PipeWire's JACK library
};

void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }

const Desktop kDesktops[] = {
    {"PipeWireWithoutAJackServer", "bv-no-such-server", false, 2, true},
    {"JackServerBesideAPipeWireSession", BV_JACK_SERVER_NAME, true, 16, false},
};

// The JACK library process `pid` has mapped, "" when none.
std::string jack_library_of(long pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto at = line.find('/');
        if (at != std::string::npos && line.find("/libjack.so", at) != std::string::npos) return line.substr(at);
    }
    return "";
}

// What `command` writes to its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class PlainStart : public ::testing::TestWithParam<Desktop> {};

TEST_P(PlainStart, EngineReachesTheCableThroughTheLibraryThatAnswers) {
    const Desktop& d = GetParam();
    ::setenv("JACK_DEFAULT_SERVER", d.jack_server, 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    const char* library_path = std::getenv("LD_LIBRARY_PATH");
    ASSERT_TRUE(library_path == nullptr || std::string(library_path).find("pipewire-0.3") == std::string::npos)
        << "the test runs through PipeWire's JACK library already (LD_LIBRARY_PATH=" << library_path << ")";
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);

    std::optional<testing::RigProcess> cable;
    if (d.jack_cable) {
        cable.emplace(std::vector<std::string>{"cable", "--in", kCable, "--out", "CABLE Out 16ch", "--channels", "16"});
        ASSERT_TRUE(cable->wait_ready()) << "the JACK cable did not start";
    } else {
        // The case proves something only where a plain start reaches nothing.
        const std::string plain = output_of(std::string("'") + BV_DEVICE_LISTER + "' 2>/dev/null");
        ASSERT_EQ(plain.find(kCable), std::string::npos) << "a plain JACK client already lists the cable:\n" << plain;
    }

    ::testing::internal::CaptureStdout();
    EngineMirrorHost::Settings settings;
    settings.path = BV_ENGINE;
    EngineMirrorHost host(settings);
    // The JACK library each listing's engine went through, read while it runs.
    std::vector<long> listers;
    std::vector<std::string> libraries;
    host.set_on_listed([&](long pid) {
        listers.push_back(pid);
        libraries.push_back(jack_library_of(pid));
    });
    const SourceListing listing = host.list_sources();
    const bool listed = !listing.failure;
    // The cable's JACK entry: "CABLE In 16ch ({channels}ch)" (an entry of another host API is
    // named otherwise).
    std::string devices;
    int cable_channels = -1;
    for (const SourceOption& o : listing.options) {
        devices += o.label + "\n";
        const std::string head = std::string(kCable) + " (";
        if (o.label.rfind(head, 0) == 0) cable_channels = std::atoi(o.label.c_str() + head.size());
    }
    // A ⟳ lists through another engine, which goes the same way and says nothing new.
    const bool listed_again = !host.list_sources().failure;
    listers.resize(2, 0);
    libraries.resize(2);
    const long first = listers[0];
    const long second = listers[1];
    const std::string engine_library = libraries[0];
    const std::string again_library = libraries[1];
    const std::string said = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(listed) << said;
    ASSERT_TRUE(listed_again) << said;
    EXPECT_NE(second, first);
    EXPECT_EQ(again_library, engine_library);
    EXPECT_EQ(cable_channels, d.cable_channels) << "the cable's JACK entry; the engine listed:\n" << devices << said;
    if (d.through_pipewire) {
        EXPECT_NE(engine_library.find("/pipewire-0.3/jack/"), std::string::npos) << engine_library;
        const size_t at = said.find(kThroughPipeWire);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(kThroughPipeWire, at + 1), std::string::npos) << "said again by the second engine:\n" << said;
    } else {
        EXPECT_FALSE(engine_library.empty());
        EXPECT_EQ(engine_library.find("pipewire"), std::string::npos) << engine_library;
        EXPECT_EQ(said.find("No JACK server answers"), std::string::npos) << said;
    }
    std::printf("%s: the engine went through %s\n", d.name, engine_library.c_str());
}

TEST(DesktopEntry, StartsTheProgramByName) {
    std::ifstream entry(BV_DESKTOP_ENTRY);
    ASSERT_TRUE(entry) << BV_DESKTOP_ENTRY;
    std::vector<std::string> execs;
    for (std::string line; std::getline(entry, line);) {
        if (line.rfind("Exec=", 0) == 0) execs.push_back(line.substr(5));
    }
    EXPECT_EQ(execs, std::vector<std::string>{"brevanta"});
}

INSTANTIATE_TEST_SUITE_P(Desktops, PlainStart, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevanta

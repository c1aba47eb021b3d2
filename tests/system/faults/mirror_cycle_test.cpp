// Hundreds of choices and stops on the real audio library and the shared JACK server: every
// stream that starts is closed again, and nothing piles up on the server or in the process.
#include "support/jack_rig_process.h"
#include "ui/audio_monitor_gui.h"

#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "engine/portaudio_library.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

// Ports and clients (by the clients' port names) on the server.
struct ServerCounts {
    std::size_t ports = 0;
    std::set<std::string> clients;
};

ServerCounts count_on_server(jack_client_t* client) {
    ServerCounts counts;
    if (const char** ports = jack_get_ports(client, nullptr, nullptr, 0)) {
        for (const char** p = ports; *p; ++p) {
            ++counts.ports;
            const std::string name = *p;
            counts.clients.insert(name.substr(0, name.find(':')));
        }
        jack_free(ports);
    }
    return counts;
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Resident set in kB.
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Through PortAudio's JACK host API (one JACK client for the library, ports per stream) and its
// ALSA host API (the jack PCMs of tests/support/alsa/asoundrc: one JACK client per stream).
struct CycleCase {
    const char* label;
    const char* cable_in;
    const char* cable_out;
    const char* channels;
    int cycles;
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.label; }

class MirrorCycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(MirrorCycles, ChooseStopAndChooseAgainLeaveNothingBehind) {
    const CycleCase& c = GetParam();
    const char* const kLabel = c.label;
    RigProcess cable({"cable", "--in", c.cable_in, "--out", c.cable_out, "--channels", c.channels});
    ASSERT_TRUE(cable.wait_ready());
    jack_client_t* counter = jack_client_open("cycle_counter", JackNoStartServer, nullptr);
    ASSERT_NE(counter, nullptr);

    LocalMirrorHost host(portaudio_library());
    MirrorController mirror(host);
    QWidget root;
    AudioMonitorGUI window(&root, mirror);
    const int entry = window.output_channel_dropdown->findText(QString::fromLatin1(kLabel));
    ASSERT_GE(entry, 0) << "the test cable is not offered";
    const auto choose = [&] {
        window.output_channel_dropdown->setCurrentIndex(entry);
        emit window.output_channel_dropdown->activated(entry);
        ASSERT_TRUE(mirror.running()) << "the mirror did not start";
    };
    const ServerCounts idle = count_on_server(counter);

    // One cycle: choose, Stop; choose, choose again (a restart), Stop. The console is emptied
    // every time, so that its growing text is not taken for a leak.
    const auto cycle = [&] {
        choose();
        window.stop_button->click();
        ASSERT_FALSE(mirror.running());
        choose();
        choose();
        window.stop_button->click();
        ASSERT_FALSE(mirror.running());
        window.console->clear();
    };

    const int kWarmUp = 30, kCycles = c.cycles;
    for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
    const std::size_t fds_before = open_descriptors();
    const long rss_before = resident_kb();
    for (int i = kWarmUp; i < kCycles; ++i) {
        ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i;
        // A stream that was not closed keeps its ports registered.
        if (i % 50 == 0) {
            ASSERT_EQ(count_on_server(counter).ports, idle.ports) << "cycle " << i;
        }
    }
    const ServerCounts after = count_on_server(counter);
    const std::size_t fds_after = open_descriptors();
    const long rss_after = resident_kb();
    std::cout << "descriptors " << fds_before << " -> " << fds_after << ", resident " << rss_before << " kB -> "
              << rss_after << " kB\n";

    EXPECT_EQ(after.ports, idle.ports);
    EXPECT_EQ(after.clients, idle.clients);
    EXPECT_LE(fds_after, fds_before + 2);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine; its leak check covers this build.
    (void)rss_after;
#else
    EXPECT_LT(rss_after - rss_before, 4 * 1024) << "resident memory grew by more than 4 MB";
#endif
    jack_client_close(counter);
}

INSTANTIATE_TEST_SUITE_P(HostApis, MirrorCycles,
                         ::testing::Values(CycleCase{"Cycle In (2ch)", "Cycle In", "Cycle Out", "2", 300},
                                           CycleCase{"CABLE In 16ch (Virtual Cable) (16ch)", "CABLE In 16ch",
                                                     "CABLE Out 16ch", "16", 100}),
                         [](const auto& info) { return info.index == 0 ? "Jack" : "Alsa"; });

}  // namespace
}  // namespace brevanta::testing

// Faults on a real JACK server while the window runs in a process of its own (window_probe),
// with its audio engine beside it: the cable's client dies, the server dies and comes back, the
// engine is killed or stopped, the window's process is killed. Every case starts a private
// server with a name of its own (never the suite's shared one), because it kills or restarts
// it, and hands the name to the probe before its engine starts.
#include "support/jack_ports.h"
#include "support/jack_rig_process.h"
#include "support/jack_server_process.h"
#include "support/probe_process.h"
#include "support/staged_folder.h"
#include "support/takes.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr const char* kJackCable = "CABLE In 16ch (16ch)";
constexpr const char* kAlsaCable = "CABLE In 16ch (Virtual Cable) (16ch)";
constexpr const char* kMonoCable = "Line Input 2 (1ch)";

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The children of process `pid` (its audio engine), from /proc.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator(tasks, ignored)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;) out.push_back(child);
    }
    return out;
}

// Whether `pid` has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Whether `pid` has ended within `bound`: the window ends an engine without waiting for it to go,
// so it may still be on its way out when the loss is on the screen.
bool ends_within(pid_t pid, milliseconds bound) {
    for (const auto end = Clock::now() + bound; !ended(pid);) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// The fault cases' JACK server. One name per build tree: a killed server leaves its entry in
// JACK's shared registry, which has room for a few servers only, and a server of the same name
// takes it over.
class PrivateServer : public JackServerProcess {
public:
    PrivateServer() : JackServerProcess(BV_FAULT_SERVER_NAME, BV_FAULT_STATE_DIR) {}
};

class AudioFault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start()) << "the private JACK server did not start:\n" << server_.last_output();
        // Clients of this process (the rigs and the listener below) go to the private server.
        setenv("JACK_DEFAULT_SERVER", server_.name().c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        start_cables();
        std::string folder = (fs::temp_directory_path() / "bv-fault-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        data_ = folder;
    }
    void TearDown() override {
        probe_.reset();
        noise_.reset();
        cables_.clear();
        server_.stop();
        server_.clean_up_after_kill();
        std::error_code ignored;
        fs::remove_all(data_, ignored);
    }

    // The two test cables: the 16-channel one (cables_[0]) and the mono one.
    static std::vector<std::string> cable_args(std::size_t n) {
        if (n == 0) return {"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch"};
        return {"cable", "--in", "Line Input 2", "--out", "Line Output 2", "--channels", "1"};
    }

    void start_cables() {
        cables_.clear();
        for (std::size_t n = 0; n < 2; ++n) {
            cables_.push_back(std::make_unique<RigProcess>(cable_args(n)));
            ASSERT_TRUE(cables_.back()->wait_ready()) << "a test cable did not start";
        }
    }

    // The program in its own process (the probe); PortAudio there lists what runs on the server
    // now. It is used once its start-up task has prompted, once, as the program does.
    void start_probe(const std::string& program = BV_WINDOW_PROBE) {
        launch_probe(program);
        const auto lines = probe_->wait_for_prompt();
        ASSERT_TRUE(lines) << "the start-up task did not prompt\n" << probe_->transcript_text();
        EXPECT_EQ(std::count(lines->begin(), lines->end(), ProbeProcess::kPrompt), 1) << probe_->transcript_text();
        EXPECT_EQ(status_word(), "INITIALIZING");
    }

    // The probe started, up to its window built (the start-up task has not run yet).
    void launch_probe(const std::string& program) {
        probe_ = std::make_unique<ProbeProcess>(
            std::vector<std::string>{"JACK_DEFAULT_SERVER=" + server_.name(), "JACK_NO_START_SERVER=1",
                                     "ALSA_CONFIG_PATH=" BV_ALSA_CONFIG_PATH, "QT_QPA_PLATFORM=offscreen",
                                     "LOCALAPPDATA=" + data_.string()},
            std::nullopt, std::vector<std::string>{}, program);
        ASSERT_TRUE(probe_->wait_ready()) << probe_->transcript_text();
    }

    // Runs a command that must be answered within 10 s; returns its answer.
    std::vector<std::string> must(const std::string& command) {
        const auto answer = probe_->command(command, std::chrono::seconds(10));
        EXPECT_TRUE(answer) << "'" << command << "' got no answer within 10 s: the window is frozen or gone\n"
                            << probe_->transcript_text();
        return answer ? *answer : std::vector<std::string>{};
    }
    std::vector<std::string> options() { return ProbeProcess::with_prefix(must("options"), "option "); }
    std::vector<std::string> console() { return ProbeProcess::with_prefix(must("console"), "console "); }

    // The word the status indicator shows after its dot.
    std::string status_word() {
        const auto lines = ProbeProcess::with_prefix(must("status"), "status \u25CF ");
        return lines.empty() ? std::string("(no status)") : lines.front();
    }

    // Stop returns within its bound (stopMirroring gives the audio library 3 s, then abandons
    // the stream; 2 s more for the round trip through the probe on a busy machine), and the
    // window says the mirror stopped.
    void stop_within_bound() {
        const auto started = Clock::now();
        must("stop");
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        EXPECT_LT(took, std::chrono::seconds(5)) << "Stop took " << took.count() << " ms";
        EXPECT_EQ(console().back(), "Mirroring stopped.") << probe_->transcript_text();
        EXPECT_EQ(status_word(), "STOPPED");
    }

    // After choosing `label` the window either mirrors it or says why not, and the status word
    // agrees: a refused choice leaves the word as it was (`before`); a failure that escaped the
    // handler went to standard error and leaves the choice's own line last.
    void expect_choice_answered(const std::string& label, const std::string& before) {
        const auto lines = console();
        ASSERT_FALSE(lines.empty());
        const std::string& last = lines.back();
        const std::string word = status_word();
        const auto starts = [&](const std::string& prefix) { return last.rfind(prefix, 0) == 0; };
        if (starts("Mirroringing " + label + " to ")) {
            EXPECT_EQ(word, "MIRRORING");
        } else if (starts("Could not start mirror: ")) {
            EXPECT_EQ(word, "ERROR");
        } else {
            EXPECT_TRUE(starts("No matching capture device found for '" + label + "'.") ||
                        last == "No default speaker found." || last == "Output channel set to: " + label)
                << "the window did not answer the choice of " << label << "; its last line: " << last;
            EXPECT_EQ(word, before);
        }
    }

    // Closing the window ends the process with status 0 within 10 s.
    void close_ends_the_process() {
        must("close");
        EXPECT_EQ(probe_->wait_exit(std::chrono::seconds(10)), 0) << probe_->transcript_text();
    }

    // The console's last line says the label is mirrored (to "system" or ALSA's "default").
    // How many ports feed the current server's speaker (system:playback_1).
    static int speaker_feeds() {
        jack_client_t* listener = jack_client_open("fault_listener", JackNoStartServer, nullptr);
        if (listener == nullptr) return -1;
        jack_port_t* speaker = jack_port_by_name(listener, "system:playback_1");
        const int feeds = speaker ? jack_port_connected(speaker) : -1;
        jack_client_close(listener);
        return feeds;
    }

    // Waits (up to 10 s) until the current server no longer lists `port`.
    static bool wait_until_port_gone(const std::string& port) {
        jack_client_t* listener = jack_client_open("fault_listener", JackNoStartServer, nullptr);
        if (listener == nullptr) return false;
        bool gone = false;
        for (const auto end = Clock::now() + std::chrono::seconds(10); !gone && Clock::now() < end;) {
            gone = jack_port_by_name(listener, port.c_str()) == nullptr;
            if (!gone) usleep(10'000);
        }
        jack_client_close(listener);
        return gone;
    }

    // Waits (up to 10 s) until something feeds the current server's speaker.
    static bool wait_until_speaker_fed() {
        for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end; usleep(10'000)) {
            if (speaker_feeds() > 0) return true;
        }
        return false;
    }

    // Waits (up to 10 s) until no client can reach the current server.
    static bool wait_until_server_gone() {
        for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end; usleep(10'000)) {
            jack_client_t* listener = jack_client_open("fault_listener", JackNoStartServer, nullptr);
            if (listener == nullptr) return true;
            jack_client_close(listener);
        }
        return false;
    }

    void expect_mirroring(const std::string& label) {
        const auto lines = console();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Mirroringing " + label + " to ", 0), 0u) << probe_->transcript_text();
    }

    // Waits (up to 5 s) for the loss of the running mirror on standard output; returns the line
    // and how long after `since` it came.
    std::pair<std::string, milliseconds> wait_for_loss(Clock::time_point since) {
        const auto line = probe_->wait_for_line_starting("Mirror lost: ", std::chrono::seconds(5));
        const auto took = duration_cast<milliseconds>(Clock::now() - since);
        EXPECT_TRUE(line) << "no loss reported within 5 s\n" << probe_->transcript_text();
        return {line.value_or(""), took};
    }

    // Stop with no mirror running answers at once and says so; the status word stays.
    void stop_finds_nothing_running(const std::string& word) {
        const auto started = Clock::now();
        must("stop");
        const auto took = duration_cast<milliseconds>(Clock::now() - started);
        EXPECT_LT(took, milliseconds(1500)) << "Stop took " << took.count() << " ms";
        EXPECT_EQ(console().back(), "No mirror is running.") << probe_->transcript_text();
        EXPECT_EQ(status_word(), word);
    }

    // The probe's audio engine (its one child), or 0.
    pid_t engine_pid() const {
        const std::vector<pid_t> children = children_of(probe_->pid());
        return children.empty() ? 0 : children.front();
    }

    // Whether the probe runs no engine within `timeout` (one that ended is reaped a moment later).
    bool no_engine_within(milliseconds timeout) const {
        for (const auto end = Clock::now() + timeout; engine_pid() != 0; std::this_thread::yield()) {
            if (Clock::now() > end) return false;
        }
        return true;
    }

    // Noise of its own on each of the cable's channels.
    void start_noise() {
        noise_ = std::make_unique<RigProcess>(
            std::vector<std::string>{"tone", "--to", "CABLE In 16ch", "--noise", "7", "--amp", "0.5"});
        ASSERT_TRUE(noise_->wait_ready()) << "the noise did not start";
    }

    // Waits (up to 10 s) until the current server runs its cycles: a client of ours is called ten
    // times. A server that was just started again can be held up for a few seconds by a client
    // that died while it was still connecting (an engine that did not answer in time is killed).
    static bool wait_until_server_cycles() {
        jack_client_t* listener = jack_client_open("fault_cycles", JackNoStartServer, nullptr);
        if (listener == nullptr) return false;
        static std::atomic<int> cycles;
        cycles = 0;
        jack_set_process_callback(
            listener, [](jack_nframes_t, void*) { return ++cycles, 0; }, nullptr);
        bool running = jack_activate(listener) == 0;
        const auto start = Clock::now();
        while (running && cycles < 10 && Clock::now() - start < std::chrono::seconds(10)) usleep(10'000);
        running = running && cycles >= 10;
        const auto took = duration_cast<milliseconds>(Clock::now() - start);
        if (took > milliseconds(500)) {
            std::printf("[ measured ] the server ran its cycles again after %lld ms\n",
                        static_cast<long long>(took.count()));
        }
        jack_client_close(listener);
        return running;
    }

    // What leaves the cable reaches the speaker sample for sample, each channel on its own: in
    // the same period (the JACK host API's mirror adds no delay), or, through the ALSA plugin,
    // a few periods later (`buffered`).
    void expect_sound_bit_for_bit(bool buffered = false) {
        ASSERT_TRUE(wait_until_server_cycles()) << "the server does not run its cycles";
        const std::vector<std::string> left = speaker_feeders(1), right = speaker_feeders(2);
        ASSERT_EQ(left.size(), 1u) << probe_->transcript_text();
        ASSERT_EQ(right.size(), 1u);
        judge_takes(
            [&] {
                return record_take({"--from", "CABLE Out 16ch:out_1,CABLE Out 16ch:out_2," + left[0] + "," + right[0],
                                    "--seconds", "1"},
                                   (data_ / ("take" + std::to_string(++takes_) + ".wav")).string());
            },
            buffered ? speaker_repeats_cable_late : speaker_repeats_cable);
    }

    // After a loss: the console says the source is awaited, and within `timeout` the window
    // mirrors `label` again by itself (a "Capturing" line on standard output starts each try
    // that finds it). Returns how long after `since` the console said so, or nothing.
    std::optional<milliseconds> wait_until_mirroring_again(const std::string& label, Clock::time_point since,
                                                           std::chrono::seconds timeout = std::chrono::seconds(30)) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            const auto left = duration_cast<milliseconds>(end - Clock::now());
            if (left.count() <= 0 || !probe_->wait_for_line_starting("Capturing '", left)) return std::nullopt;
            const auto took = duration_cast<milliseconds>(Clock::now() - since);
            const auto lines = console();
            if (!lines.empty() && lines.back().rfind("Mirroringing " + label + " to ", 0) == 0) return took;
        }
    }

    // The loss was followed by the line that says the source is awaited, and the status ERROR.
    void expect_awaiting(const std::string& label, const std::string& loss) {
        const auto lines = console();
        const auto at = std::find(lines.begin(), lines.end(), loss);
        ASSERT_NE(at, lines.end()) << probe_->transcript_text();
        ASSERT_NE(at + 1, lines.end());
        EXPECT_EQ(*(at + 1), "Waiting for " + label + " to come back; the mirror starts again by itself.");
    }

    PrivateServer server_;
    std::vector<std::unique_ptr<RigProcess>> cables_;
    std::unique_ptr<RigProcess> noise_;
    int takes_ = 0;
    std::unique_ptr<ProbeProcess> probe_;
    fs::path data_;
};

// The cable's client dies while it is mirrored through ALSA's jack plugin: Stop, choosing the
// other cable, and refreshing still work, and the other cable really reaches the speaker. (On the
// JACK host API the same is a lost mirror: CableGoneUnderAJackMirrorComesBackBySelf.)
TEST_F(AudioFault, CableClientKilledWhileMirroring) {
    for (const char* label : {kAlsaCable}) {
        SCOPED_TRACE(label);
        start_cables();
        start_probe();
        ASSERT_TRUE(contains(options(), label)) << probe_->transcript_text();
        must(std::string("choose ") + label);
        expect_mirroring(label);

        ::kill(cables_[0]->pid(), SIGKILL);
        cables_[0]->stop();  // reaps it
        ASSERT_TRUE(wait_until_port_gone("CABLE Out 16ch:out_1")) << "the server kept the dead cable's ports";
        // The stream goes on with silence from the cable's side: no loss, however long one looks
        // (3 s: a stall would be found within 2).
        EXPECT_FALSE(probe_->wait_for_line_starting("Mirror lost: ", std::chrono::seconds(3)))
            << probe_->transcript_text();
        EXPECT_EQ(status_word(), "MIRRORING");

        stop_within_bound();
        must(std::string("choose ") + kMonoCable);
        expect_mirroring(kMonoCable);
        EXPECT_GT(speaker_feeds(), 0) << "the other cable does not reach the speaker";

        must("refresh");
        EXPECT_TRUE(contains(options(), kMonoCable));
        // Choosing the dead cable again either starts or reports why not; the window goes on.
        if (contains(options(), label)) {
            must(std::string("choose ") + label);
            expect_choice_answered(label, "MIRRORING");
        }
        close_ends_the_process();
    }
}

// The server goes away under a running mirror, through either host API, shut down (SIGTERM) or
// crashed (SIGKILL): the loss is reported within 2 s on standard output and in the console, the
// status says ERROR, and the console says the source is awaited. The audio engine that held the
// stream goes with it. Once a server of the same name runs again with the cable, the mirror
// comes back by itself (a fresh engine lists the cable again) and the sound is the cable's, bit
// for bit on the JACK host API. In the last case Stop ends the wait instead, and nothing starts
// when the server returns.
TEST_F(AudioFault, ServerGoneUnderARunningMirrorComesBackBySelf) {
    const std::vector<std::string> entries{kAlsaCable, kJackCable, kMonoCable};
    const struct {
        const char* what;
        const char* mirrored;
        int signal;
        const char* loss;
        bool stop_while_waiting;
    } cases[] = {
        {"JACK host API, server shut down", kJackCable, SIGTERM, "Mirror lost: audio server gone", false},
        {"ALSA jack plugin, server shut down", kAlsaCable, SIGTERM, "Mirror lost: no audio for 1 s", false},
        {"JACK host API, server crashed", kJackCable, SIGKILL, "Mirror lost: audio server gone", false},
        {"ALSA jack plugin, server crashed", kAlsaCable, SIGKILL, "Mirror lost: no audio for 1 s", false},
        {"JACK host API, server crashed, Stop while waiting", kJackCable, SIGKILL, "Mirror lost: audio server gone",
         true},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            server_.clean_up_after_kill();
            if (!server_.start()) FAIL() << "the private JACK server did not start:\n" << server_.last_output();
            start_cables();
        }
        first = false;
        start_noise();
        start_probe();
        ASSERT_EQ(options(), entries) << probe_->transcript_text();
        must(std::string("choose ") + c.mirrored);
        expect_mirroring(c.mirrored);
        // The stream reaches the speaker (the ALSA plugin connects once its stream runs).
        ASSERT_TRUE(wait_until_speaker_fed()) << probe_->transcript_text();
        const pid_t engine = engine_pid();
        ASSERT_GT(engine, 0);

        const Clock::time_point sent = Clock::now();
        ASSERT_TRUE(server_.signal(c.signal));
        const auto [line, took] = wait_for_loss(sent);
        ASSERT_TRUE(server_.wait_reaped());
        std::printf("[ measured ] %s: \"%s\" %lld ms after the signal\n", c.what, line.c_str(),
                    static_cast<long long>(took.count()));
        EXPECT_EQ(line, c.loss);
        EXPECT_LT(took, milliseconds(2000));
        noise_.reset();
        cables_.clear();
        expect_awaiting(c.mirrored, c.loss);
        EXPECT_EQ(status_word(), "ERROR");
        EXPECT_TRUE(ends_within(engine, milliseconds(2000))) << "the engine that held the lost stream still runs";

        if (c.stop_while_waiting) {
            must("stop");
            EXPECT_EQ(console().back(), "Mirroring stopped.");
            EXPECT_EQ(status_word(), "STOPPED");
        }
        server_.clean_up_after_kill();
        ASSERT_TRUE(server_.start()) << "the private JACK server did not start again:\n" << server_.last_output();
        start_cables();
        start_noise();
        const Clock::time_point back = Clock::now();
        if (c.stop_while_waiting) {
            // Nothing comes back: the wait has ended (a try would be due within 5 s).
            EXPECT_FALSE(probe_->wait_for_line_starting("Capturing '", std::chrono::seconds(6)));
            EXPECT_EQ(status_word(), "STOPPED");
        } else {
            const std::optional<milliseconds> again = wait_until_mirroring_again(c.mirrored, back);
            ASSERT_TRUE(again) << "the mirror did not come back within 30 s\n" << probe_->transcript_text();
            std::printf("[ measured ] %s: mirroring again %lld ms after the server and the cable were back\n",
                        c.what, static_cast<long long>(again->count()));
            EXPECT_EQ(status_word(), "MIRRORING");
            // What the mirror plays is the cable's sound, bit for bit: in the same period through
            // the JACK host API, a few periods later through the ALSA plugin, which buffers.
            ASSERT_TRUE(wait_until_speaker_fed()) << probe_->transcript_text();
            expect_sound_bit_for_bit(std::string(c.mirrored) != kJackCable);
            // The drop-down holds the fresh engine's entries, the mirrored one among them (a cable
            // whose client came up after that engine listed is not: the server's cables come back
            // one by one, and the mirror does not wait for all of them).
            EXPECT_TRUE(contains(options(), c.mirrored)) << probe_->transcript_text();
        }
        close_ends_the_process();
        probe_.reset();
        noise_.reset();
    }
}

// The cable's client ends under a mirror on the JACK host API while the server runs on, killed
// or closed as its program ends: the stream would go on with silence from the cable's side, but
// the engine's watch of the server reports the loss within 2 s, naming the recording end; the
// status says ERROR and the source is awaited. Once the cable is back under the same names the
// mirror comes back by itself within 3 s and the speaker carries the cable sample for sample.
TEST_F(AudioFault, CableGoneUnderAJackMirrorComesBackBySelf) {
    const struct {
        const char* what;
        int signal;
    } cases[] = {
        {"cable killed", SIGKILL},
        {"cable ended", SIGTERM},
    };
    const std::string loss = "Mirror lost: 'CABLE Out 16ch' went away";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_noise();
        start_probe();
        must(std::string("choose ") + kJackCable);
        expect_mirroring(kJackCable);
        ASSERT_TRUE(wait_until_speaker_fed()) << probe_->transcript_text();
        const pid_t engine = engine_pid();
        ASSERT_GT(engine, 0);

        const Clock::time_point sent = Clock::now();
        ASSERT_EQ(::kill(cables_[0]->pid(), c.signal), 0);
        const auto [line, took] = wait_for_loss(sent);
        std::printf("[ measured ] %s: \"%s\" %lld ms after the signal\n", c.what, line.c_str(),
                    static_cast<long long>(took.count()));
        EXPECT_EQ(line, loss);
        EXPECT_LT(took, milliseconds(2000));
        EXPECT_EQ(cables_[0]->stop(), c.signal == SIGTERM ? 0 : -1) << "the cable did not end as it was told";
        expect_awaiting(kJackCable, loss);
        EXPECT_EQ(status_word(), "ERROR");
        EXPECT_TRUE(ends_within(engine, milliseconds(2000))) << "the engine that held the lost stream still runs";

        cables_[0] = std::make_unique<RigProcess>(cable_args(0));
        ASSERT_TRUE(cables_[0]->wait_ready()) << "the cable did not start again";
        const Clock::time_point back = Clock::now();
        noise_.reset();
        start_noise();
        const std::optional<milliseconds> again = wait_until_mirroring_again(kJackCable, back);
        ASSERT_TRUE(again) << "the mirror did not come back within 30 s\n" << probe_->transcript_text();
        std::printf("[ measured ] %s: mirroring again %lld ms after the cable was back\n", c.what,
                    static_cast<long long>(again->count()));
        EXPECT_LT(*again, milliseconds(3000)) << probe_->transcript_text();
        EXPECT_EQ(status_word(), "MIRRORING");
        ASSERT_TRUE(wait_until_speaker_fed()) << probe_->transcript_text();
        expect_sound_bit_for_bit();
        close_ends_the_process();
        probe_.reset();
        noise_.reset();
    }
}

// The audio engine is killed (it crashed) or stopped (it hangs) under a running mirror: the loss
// is reported within 2 s, and a fresh engine mirrors the same cable again by itself, bit for
// bit; the one that hung is ended.
TEST_F(AudioFault, EngineKilledOrStoppedComesBackBySelf) {
    const struct {
        const char* what;
        int signal;
        const char* loss;
    } cases[] = {
        {"engine killed", SIGKILL, "Mirror lost: the audio engine ended"},
        {"engine stopped", SIGSTOP, "Mirror lost: the audio engine stopped answering"},
    };
    start_noise();
    start_probe();
    must(std::string("choose ") + kJackCable);
    expect_mirroring(kJackCable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t engine = engine_pid();
        ASSERT_GT(engine, 0);
        const Clock::time_point sent = Clock::now();
        ASSERT_EQ(::kill(engine, c.signal), 0);
        const auto [line, took] = wait_for_loss(sent);
        EXPECT_EQ(line, c.loss);
        EXPECT_LT(took, milliseconds(2000));
        const std::optional<milliseconds> again = wait_until_mirroring_again(kJackCable, sent);
        ASSERT_TRUE(again) << probe_->transcript_text();
        std::printf("[ measured ] %s: lost after %lld ms, mirroring again after %lld ms\n", c.what,
                    static_cast<long long>(took.count()), static_cast<long long>(again->count()));
        expect_awaiting(kJackCable, c.loss);
        EXPECT_EQ(status_word(), "MIRRORING");
        EXPECT_TRUE(ends_within(engine, milliseconds(2000))) << "the old engine still runs";
        EXPECT_NE(engine_pid(), engine);
        expect_sound_bit_for_bit();
    }
    stop_within_bound();
    close_ends_the_process();
}

// The window's process is killed with signal 9 (as a newer copy ends it) while it mirrors: its
// engine ends within 1 s, and no port of it is left on the server.
TEST_F(AudioFault, KilledProgramTakesItsEngineAlong) {
    start_probe();
    must(std::string("choose ") + kJackCable);
    expect_mirroring(kJackCable);
    ASSERT_TRUE(wait_until_speaker_fed());
    const pid_t engine = engine_pid();
    ASSERT_GT(engine, 0);
    const Clock::time_point sent = Clock::now();
    ASSERT_EQ(::kill(probe_->pid(), SIGKILL), 0);
    while (!ended(engine) && Clock::now() - sent < std::chrono::seconds(5)) {
        // The parent-death signal is immediate: a few scheduling rounds at most.
        std::this_thread::yield();
    }
    const auto took = duration_cast<milliseconds>(Clock::now() - sent);
    std::printf("[ measured ] the engine ended %lld ms after its window's process was killed\n",
                static_cast<long long>(took.count()));
    EXPECT_TRUE(ended(engine));
    EXPECT_LT(took, milliseconds(1000));
    // The server drops a dead client's ports: nothing feeds the speaker any more.
    for (const auto end = Clock::now() + std::chrono::seconds(1); speaker_feeds() > 0 && Clock::now() < end;) {
        std::this_thread::yield();
    }
    EXPECT_EQ(speaker_feeds(), 0) << "a port of the killed program's engine is still on the server";
}

// A healthy mirror under load is never taken for lost: two windows mirror at once, one through
// each host API, for 60 s while stress-ng keeps every core busy (the server then misses cycles
// and the streams flag blocks, but blocks keep coming). Neither reports a loss, and Stop then
// stops a running mirror in each. Not in a build under AddressSanitizer: there the ALSA path's
// instrumented callback thread, on a loaded machine, once went silent for longer than the stall
// limit, which says more of the instrumentation than of the program.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(AudioFault, NoLossReportedForAMirrorUnderLoad) {
    start_probe();
    std::unique_ptr<ProbeProcess> jack_window = std::move(probe_);
    start_probe();
    std::unique_ptr<ProbeProcess> alsa_window = std::move(probe_);
    probe_ = std::move(jack_window);
    must(std::string("choose ") + kJackCable);
    expect_mirroring(kJackCable);
    std::swap(probe_, alsa_window);
    must(std::string("choose ") + kAlsaCable);
    expect_mirroring(kAlsaCable);
    std::swap(probe_, alsa_window);

    const pid_t stress = fork();
    ASSERT_GE(stress, 0);
    if (stress == 0) {
        const std::string cores = std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
        execlp("stress-ng", "stress-ng", "--cpu", cores.c_str(), "--timeout", "60s", "--quiet", (char*)nullptr);
        _exit(127);
    }
    // Both windows are watched over the same minute: the second one's lines wait in its pipe.
    const auto end = Clock::now() + std::chrono::seconds(60);
    const auto left = [&] { return std::max(milliseconds(0), duration_cast<milliseconds>(end - Clock::now())); };
    EXPECT_FALSE(probe_->wait_for_line_starting("Mirror lost: ", left())) << probe_->transcript_text();
    EXPECT_FALSE(alsa_window->wait_for_line_starting("Mirror lost: ", left())) << alsa_window->transcript_text();
    int status = 0;
    ASSERT_EQ(waitpid(stress, &status, 0), stress);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stress-ng did not run: status " << status;

    for (ProbeProcess* window : {probe_.get(), alsa_window.get()}) {
        const auto answer = window->command("stop");
        ASSERT_TRUE(answer);
        const auto lines = ProbeProcess::with_prefix(*window->command("console"), "console ");
        EXPECT_EQ(lines.back(), "Mirroring stopped.") << window->transcript_text();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("Mirror lost: ", 0) == 0; }),
                  0);
    }
    close_ends_the_process();
    probe_ = std::move(alsa_window);
    close_ends_the_process();
}
#endif

// The server dies while nothing is mirrored: nothing is reported lost, Stop says nothing runs,
// a refresh finds nothing to offer, and closing the window ends the process with status 0.
TEST_F(AudioFault, ServerKilledWhileIdle) {
    start_probe();
    ASSERT_TRUE(server_.kill_hard());
    cables_.clear();
    ASSERT_TRUE(wait_until_server_gone()) << "a client still reaches the killed server";
    stop_finds_nothing_running("INITIALIZING");
    must("refresh");
    EXPECT_EQ(options(), std::vector<std::string>{});
    EXPECT_EQ(console().back(), "No working audio sources found");
    EXPECT_EQ(status_word(), "INITIALIZING");
    for (const std::string& line : probe_->transcript()) EXPECT_EQ(line.rfind("Mirror lost: ", 0), std::string::npos) << line;
    close_ends_the_process();
}

// The server goes away and a new one starts under the same name while nothing is mirrored. The
// program goes on; a refresh lists through a fresh engine, which has seen the new server: what
// the window then offers is what docs/recovery.md says, the JACK host API's entries and the ALSA
// jack PCMs' alike, and the JACK host API's cable, which the engine of the old server could no
// longer reach, mirrors through the new server sample for sample. An idle window keeps no engine
// (none of the old server's is left to ask), and the refresh's goes once its list is taken.
TEST_F(AudioFault, ServerRestartedWhileIdle) {
    start_probe();
    EXPECT_TRUE(no_engine_within(milliseconds(2000))) << "the idle window keeps an engine";
    cables_.clear();
    server_.stop();
    ASSERT_TRUE(server_.start()) << "the private JACK server did not start again:\n" << server_.last_output();
    start_cables();

    const auto started = Clock::now();
    must("refresh");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(options(), (std::vector<std::string>{kAlsaCable, kJackCable, kMonoCable})) << probe_->transcript_text();
    EXPECT_TRUE(no_engine_within(milliseconds(2000))) << "the refresh's engine stayed once its list was taken";
    must(std::string("choose ") + kJackCable);
    expect_mirroring(kJackCable);
    start_noise();
    expect_sound_bit_for_bit();
    stop_within_bound();
    close_ends_the_process();
}

// The audio engine's executable is taken away (an uninstall, a quarantine) and the engine lost
// under a running mirror: no fresh engine can start, which the console says once while the window
// goes on answering and waiting; once the executable is back, the mirror comes back by itself,
// with sound.
TEST_F(AudioFault, EngineTakenAwayIsSaidOnceAndTheMirrorComesBackWhenItIsBack) {
    StagedFolder stage(geteuid());
    const fs::path program = stage.add(BV_WINDOW_PROBE);
    const fs::path engine = stage.add(fs::path(BV_WINDOW_PROBE).parent_path() / "bv-engine");
    const fs::path away = stage.path() / "bv-engine.away";
    start_noise();
    start_probe(program.string());
    must(std::string("choose ") + kJackCable);
    expect_mirroring(kJackCable);

    fs::rename(engine, away);
    const pid_t first = engine_pid();
    ASSERT_GT(first, 0);
    const Clock::time_point sent = Clock::now();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    const auto [line, took] = wait_for_loss(sent);
    EXPECT_EQ(line, "Mirror lost: the audio engine ended");
    const std::string cannot = "Cannot start the audio engine " + engine.string() + ": No such file or directory";
    ASSERT_TRUE(probe_->wait_for_line_starting(cannot, std::chrono::seconds(5))) << probe_->transcript_text();
    const auto lines = console();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), cannot), 1) << probe_->transcript_text();
    EXPECT_EQ(status_word(), "ERROR");
    EXPECT_EQ(engine_pid(), 0);

    const Clock::time_point back = Clock::now();
    fs::rename(away, engine);
    const std::optional<milliseconds> again = wait_until_mirroring_again(kJackCable, back);
    ASSERT_TRUE(again) << probe_->transcript_text();
    std::printf("[ measured ] mirroring again %lld ms after the engine's executable was back\n",
                static_cast<long long>(again->count()));
    // Standard output said the failure once, however many tries met it, and says the wait's end
    // (read already, with the console's lines, or still to come).
    const auto ends_wait = [](const std::string& l) { return l.rfind("The wait for ", 0) == 0; };
    const auto& said = probe_->transcript();
    std::optional<std::string> ended;
    if (const auto at = std::find_if(said.begin(), said.end(), ends_wait); at != said.end()) ended = *at;
    else ended = probe_->wait_for_line_starting("The wait for ", std::chrono::seconds(5));
    ASSERT_TRUE(ended) << probe_->transcript_text();
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& l) { return l.rfind("Could not list the devices afresh: ", 0) == 0; }),
              1)
        << probe_->transcript_text();
    EXPECT_NE(ended->find(": mirroring again"), std::string::npos) << *ended;
    EXPECT_EQ(status_word(), "MIRRORING");
    expect_sound_bit_for_bit();
    stop_within_bound();
    close_ends_the_process();
}

// The window's standard output is a pipe whose reader goes away, or one that nobody drains: the
// window goes on taking commands, and closes and ends as it should (a program killed by SIGPIPE,
// or stuck in a write, ends with no status).
TEST_F(AudioFault, StandardOutputThatGoesAwayOrIsNeverReadDoesNotStopTheWindow) {
    for (const bool reader_ends : {true, false}) {
        SCOPED_TRACE(reader_ends ? "reader gone" : "nobody reads");
        start_probe();
        if (reader_ends) probe_->close_output();
        // About 120 KB of answers: more than a pipe holds.
        for (int i = 0; i < 4000; ++i) ASSERT_TRUE(probe_->send("status")) << "the window took no more commands";
        ASSERT_TRUE(probe_->send("close"));
        EXPECT_EQ(probe_->wait_exit(std::chrono::seconds(15)), 0) << "the window did not close and end";
    }
}

// A newer copy of the program started while an older one mirrors: the newer one ends the older
// (its start-up task finds the older copy by the program's name, so both are copies of the probe
// named as the program is), and its own choice then plays to the default speaker, sample for
// sample, never into a stream of its own or of the older copy's.
TEST_F(AudioFault, NewerCopyReplacingAMirroringOneMirrorsToTheDefaultSpeaker) {
    StagedFolder stage(geteuid());
    const fs::path program = stage.path() / "brevanta";
    fs::copy_file(BV_WINDOW_PROBE, program);
    stage.add(fs::path(BV_WINDOW_PROBE).parent_path() / "bv-engine");
    start_noise();
    start_probe(program.string());
    must(std::string("choose ") + kJackCable);
    expect_mirroring(kJackCable);
    ASSERT_TRUE(wait_until_speaker_fed());
    std::unique_ptr<ProbeProcess> older = std::move(probe_);
    const pid_t older_pid = older->pid();

    launch_probe(program.string());
    ASSERT_TRUE(probe_->wait_for_line_starting("Killing old process: PID " + std::to_string(older_pid) + " ",
                                               std::chrono::seconds(20)))
        << probe_->transcript_text();
    EXPECT_TRUE(ends_within(older_pid, milliseconds(5000))) << "the newer copy did not end the older one";
    older.reset();
    must("refresh");
    EXPECT_TRUE(contains(options(), kJackCable)) << probe_->transcript_text();
    must(std::string("choose ") + kJackCable);
    const auto lines = console();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("Mirroringing ") + kJackCable + " to system") << probe_->transcript_text();
    expect_sound_bit_for_bit();
    stop_within_bound();
    close_ends_the_process();
}

}  // namespace
}  // namespace brevanta::testing

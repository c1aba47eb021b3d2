// Test rig for the audio code: JACK clients that stand in for a virtual cable, a signal source
// and the speaker's listener, plus an analyser for what was recorded.
//
//   jack_rig cable  --in NAME --out NAME [--channels N]
//   jack_rig tone   --to CLIENT [--freq HZ] [--freq-step HZ] [--amp A] [--channels N]
//                   [--noise SEED | --pattern FILE.wav] [--name CLIENT]
//   jack_rig record (--from-system-playback | --from "client:port,...") [--seconds S] --wav FILE
//                   [--name CLIENT]
//                   At the end it prints "xruns N", the xruns the server reported while it
//                   recorded (a cycle some client missed: the take may be damaged), and
//                   "dropped N", frames the recorder itself could not keep (its ring was full)
//                   while it gathered the take, and "dropped_after_the_take N", those it
//                   could not keep once the take was complete (no loss: the server had not yet
//                   taken it out). It fails when the server stops calling it for 5 s (a client
//                   it records from does not finish its cycles).
//   jack_rig analyse FILE.wav [--skip SECONDS]
//
// Every JACK mode takes [--duration S] (stop by itself) and otherwise runs until SIGTERM/SIGINT;
// it prints "ready" on standard output once its ports exist and its connections are made (the
// cable once the server calls both of its clients).
// Clients never start a server: the one named by JACK_DEFAULT_SERVER must already run.

#include "support/wav_analysis.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace wav = brevanta::testing;

std::atomic<bool> g_stop{false};
std::atomic<bool> g_server_gone{false};

void on_signal(int) { g_stop = true; }
void on_shutdown(void*) {
    g_server_gone = true;
    g_stop = true;
}

struct Options {
    std::string mode;
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    bool has(const std::string& key) const { return values.count(key) != 0; }
    std::string get(const std::string& key, const std::string& fallback = {}) const {
        const auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    double number(const std::string& key, double fallback) const {
        return has(key) ? std::stod(get(key)) : fallback;
    }
};

Options parse(int argc, char** argv) {
    if (argc < 2) throw std::runtime_error("usage: jack_rig cable|tone|record|analyse ...");
    Options options;
    options.mode = argv[1];
    static const std::set<std::string> flags = {"--from-system-playback"};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            options.positional.push_back(arg);
        } else if (flags.count(arg)) {
            options.values[arg] = "1";
        } else {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
            options.values[arg] = argv[++i];
        }
    }
    return options;
}

void announce_ready() {
    std::puts("ready");
    std::fflush(stdout);
}

// Sleeps until a signal, the server going away, or `seconds` (when positive) have passed.
void run_until_stopped(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stop && (seconds <= 0 || Clock::now() < end)) std::this_thread::sleep_for(20ms);
}

jack_client_t* open_client(const std::string& name) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(
        name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (client == nullptr) {
        throw std::runtime_error("cannot open JACK client '" + name + "' (status 0x" +
                                 [&] { char b[16]; std::snprintf(b, sizeof b, "%x", status); return std::string(b); }() +
                                 "); is the server named by JACK_DEFAULT_SERVER running?");
    }
    jack_on_shutdown(client, on_shutdown, nullptr);
    return client;
}

jack_port_t* register_port(jack_client_t* client, const std::string& name, unsigned long flags) {
    jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
    if (port == nullptr) throw std::runtime_error("cannot register port " + name);
    return port;
}

std::string regex_escape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Orders "x:in_2" before "x:in_10".
bool natural_less(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
        const long number = digits < s.size() ? std::stol(s.substr(digits)) : -1;
        return std::make_pair(s.substr(0, digits), number);
    };
    return split(a) < split(b);
}

// Audio ports of `client_name` with the given direction flag, in natural order.
std::vector<std::string> client_ports(jack_client_t* client, const std::string& client_name, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, ("^" + regex_escape(client_name) + ":").c_str(),
                                        JACK_DEFAULT_AUDIO_TYPE, flags);
    if (ports != nullptr) {
        for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
        jack_free(ports);
    }
    std::sort(names.begin(), names.end(), natural_less);
    return names;
}

void connect(jack_client_t* client, const std::string& source, const std::string& destination) {
    const int result = jack_connect(client, source.c_str(), destination.c_str());
    if (result != 0 && result != EEXIST)
        throw std::runtime_error("cannot connect " + source + " -> " + destination);
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

// ---- cable ---------------------------------------------------------------------------------

// Two clients joined by one ring buffer per channel. In every cycle JACK runs both clients
// once, in an order it picks (the two are not connected to each other, so either may run
// first, and the order may change when connections change). A plain ring prefilled with one
// period of silence keeps the delay at one period only if both clients run in every cycle; but
// the "in" client also runs alone during the cycles between the two activations (and whenever
// the other misses a cycle), and every such cycle adds a period of delay for good. So each
// period goes into the ring tagged with the cycle's frame time, which both clients see alike
// (jack_last_frame_time). In cycle t the "out" client plays the block tagged t - period:
// written in the previous cycle, so it is there whichever client runs first; older blocks are
// dropped and a missing block plays as silence. What leaves out_k is what entered in_k
// exactly one period earlier, always.
struct BlockHeader {
    jack_nframes_t time;
    jack_nframes_t frames;
};

struct Cable {
    jack_client_t* in_client = nullptr;
    jack_client_t* out_client = nullptr;
    std::vector<jack_port_t*> inputs;
    std::vector<jack_port_t*> outputs;
    std::vector<jack_ringbuffer_t*> rings;
    std::atomic<unsigned long> underruns{0};
    std::atomic<unsigned long> overruns{0};
    std::atomic<unsigned long> in_cycles{0};
    std::atomic<unsigned long> out_cycles{0};
};

int cable_in_process(jack_nframes_t frames, void* arg) {
    auto* cable = static_cast<Cable*>(arg);
    cable->in_cycles.fetch_add(1, std::memory_order_relaxed);
    const BlockHeader header{jack_last_frame_time(cable->in_client), frames};
    const std::size_t bytes = frames * sizeof(float);
    for (std::size_t k = 0; k < cable->inputs.size(); ++k) {
        const auto* in = static_cast<const char*>(jack_port_get_buffer(cable->inputs[k], frames));
        if (jack_ringbuffer_write_space(cable->rings[k]) < sizeof header + bytes) {
            cable->overruns.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        jack_ringbuffer_write(cable->rings[k], reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(cable->rings[k], in, bytes);
    }
    return 0;
}

int cable_out_process(jack_nframes_t frames, void* arg) {
    auto* cable = static_cast<Cable*>(arg);
    cable->out_cycles.fetch_add(1, std::memory_order_relaxed);
    const jack_nframes_t wanted = jack_last_frame_time(cable->out_client) - frames;
    const std::size_t bytes = frames * sizeof(float);
    for (std::size_t k = 0; k < cable->outputs.size(); ++k) {
        jack_ringbuffer_t* ring = cable->rings[k];
        auto* out = static_cast<char*>(jack_port_get_buffer(cable->outputs[k], frames));
        bool played = false;
        BlockHeader header{};
        while (jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof header) == sizeof header) {
            // The two ends run in parallel, and after a missed cycle the writer may be writing a
            // block's samples right now: a block counts once all of it is there. Consuming a
            // half-written one would leave the ring out of step with its headers for good.
            if (jack_ringbuffer_read_space(ring) < sizeof header + header.frames * sizeof(float)) break;
            // Signed distance, so the 32-bit frame clock may wrap.
            const auto age = static_cast<std::int32_t>(wanted - header.time);
            if (age > 0 || (age == 0 && header.frames != frames)) {  // too old (or other period size)
                jack_ringbuffer_read_advance(ring, sizeof header + header.frames * sizeof(float));
                continue;
            }
            if (age == 0) {
                jack_ringbuffer_read_advance(ring, sizeof header);
                jack_ringbuffer_read(ring, out, bytes);
                played = true;
            }
            break;  // age < 0: this cycle's block, for the next cycle
        }
        if (!played) {
            std::memset(out, 0, bytes);
            cable->underruns.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return 0;
}

// The wake-up futexes of JACK's clients that this process has mapped (JACK2 keeps each in a file
// /dev/shm/jack_sem.<uid>_<server>_<client>), one line of /proc/self/maps each; a line that ends
// in " (deleted)" is the futex of a client that has left the server.
std::vector<std::string> mapped_futexes() {
    std::vector<std::string> lines;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t at = line.find("/jack_sem.");
        if (at != std::string::npos) lines.push_back(line.substr(line.rfind('/', at) + 1));
    }
    return lines;
}

// The cable's two clients live in one process, and libjack keeps one table of wake-up futexes
// per process, indexed by the clients' refnums and shared by all of them. A client that is still
// inside jack_client_open does not apply the server's news that another client has left: when a
// client of another process leaves in that moment, the table keeps the departed client's futex
// under its refnum. The second client, given that refnum by the server, then finds the entry
// taken ("already connected"), waits on a futex nobody wakes, and is never called: the ring
// fills, and every client fed by the cable's out end stalls with it. Fresh engines of the
// program under test list the ALSA jack PCMs, whose clients open and close in a few
// milliseconds, so this happens when the cable starts while the program looks for a source
// that came back. So each client must have its own futex mapped once both are open; when one
// does not, both are closed (the last close drops the table) and opened again, and standard
// error says why. Nothing is judged under a libjack that keeps no futex files.
std::pair<jack_client_t*, jack_client_t*> open_cable_clients(const std::string& in_name, const std::string& out_name) {
    constexpr int kOpenings = 10;
    for (int opening = 1;; ++opening) {
        jack_client_t* in_client = open_client(in_name);
        jack_client_t* out_client = open_client(out_name);
        const std::vector<std::string> futexes = mapped_futexes();
        std::vector<std::string> missing;
        for (const std::string& name : {in_name, out_name}) {
            const std::string own = "_" + name;
            if (std::none_of(futexes.begin(), futexes.end(), [&](const std::string& f) {
                    return f.size() >= own.size() && f.compare(f.size() - own.size(), own.size(), own) == 0;
                }))
                missing.push_back(name);
        }
        if (futexes.empty() || missing.empty()) return {in_client, out_client};
        std::string text = "cable: libjack left client '" + missing.front() + "' without its own wake-up futex";
        text += " (it would never be called); the futexes this process maps:";
        for (const std::string& f : futexes) text += "\n  " + f;
        jack_client_close(out_client);
        jack_client_close(in_client);
        if (opening == kOpenings) throw std::runtime_error(text + "\nthe cable's clients were opened " +
                                                           std::to_string(kOpenings) + " times");
        std::fprintf(stderr, "%s\nopening both clients again\n", text.c_str());
    }
}

int run_cable(const Options& options) {
    const std::string in_name = options.get("--in", "CABLE In 16ch");
    const std::string out_name = options.get("--out", "CABLE Out 16ch");
    const int channels = static_cast<int>(options.number("--channels", 16));
    if (channels < 1) throw std::runtime_error("--channels must be at least 1");

    const auto [in_client, out_client] = open_cable_clients(in_name, out_name);
    const jack_nframes_t period = jack_get_buffer_size(in_client);

    Cable cable;
    cable.in_client = in_client;
    cable.out_client = out_client;
    for (int k = 1; k <= channels; ++k) {
        cable.inputs.push_back(register_port(in_client, "in_" + std::to_string(k), JackPortIsInput));
        cable.outputs.push_back(register_port(out_client, "out_" + std::to_string(k), JackPortIsOutput));
        // Two blocks are ever waiting; the slack covers a larger period and a stalled reader.
        cable.rings.push_back(
            jack_ringbuffer_create(8 * (sizeof(BlockHeader) + std::max<jack_nframes_t>(period, 1024) * sizeof(float))));
    }
    jack_set_process_callback(in_client, cable_in_process, &cable);
    jack_set_process_callback(out_client, cable_out_process, &cable);
    if (jack_activate(in_client) != 0 || jack_activate(out_client) != 0)
        throw std::runtime_error("cannot activate the cable clients");
    // Ready once the server calls both ends.
    for (const auto end = Clock::now() + 5s; cable.in_cycles == 0 || cable.out_cycles == 0;) {
        if (g_stop || Clock::now() >= end) {
            throw std::runtime_error("the server does not call the cable's clients (in: " +
                                     std::to_string(cable.in_cycles.load()) + " cycles, out: " +
                                     std::to_string(cable.out_cycles.load()) + ")");
        }
        std::this_thread::sleep_for(1ms);
    }

    announce_ready();
    run_until_stopped(options.number("--duration", 0));

    jack_deactivate(in_client);
    jack_deactivate(out_client);
    jack_client_close(in_client);
    jack_client_close(out_client);
    for (auto* ring : cable.rings) jack_ringbuffer_free(ring);
    if (cable.underruns || cable.overruns)
        std::fprintf(stderr, "cable: %lu underruns, %lu overruns\n", cable.underruns.load(), cable.overruns.load());
    return g_server_gone ? 1 : 0;
}

// ---- tone ----------------------------------------------------------------------------------

struct Tone {
    std::vector<jack_port_t*> ports;
    std::vector<double> phase;       // per channel, radians
    std::vector<double> increment;   // per channel, radians per frame
    float amplitude = 0.5f;
    // Deterministic noise (xorshift32), a sequence of its own on every channel (seeded SEED,
    // SEED + 1, ...), so a channel that turns up in another's place shows.
    bool noise = false;
    std::vector<std::uint32_t> noise_state;
    // Looped pattern from a WAV file, channel k of the file feeds port k (wrapping).
    std::vector<std::vector<float>> pattern;
    std::size_t pattern_position = 0;
};

int tone_process(jack_nframes_t frames, void* arg) {
    auto* tone = static_cast<Tone*>(arg);
    for (std::size_t k = 0; k < tone->ports.size(); ++k) {
        auto* out = static_cast<float*>(jack_port_get_buffer(tone->ports[k], frames));
        if (tone->noise) {
            std::uint32_t x = tone->noise_state[k];
            for (jack_nframes_t i = 0; i < frames; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                out[i] = tone->amplitude * (static_cast<float>(x) / 2147483648.0f - 1.0f);
            }
            tone->noise_state[k] = x;
        } else if (!tone->pattern.empty()) {
            const auto& source = tone->pattern[k % tone->pattern.size()];
            for (jack_nframes_t i = 0; i < frames; ++i)
                out[i] = tone->amplitude * source[(tone->pattern_position + i) % source.size()];
        } else {
            double phase = tone->phase[k];
            for (jack_nframes_t i = 0; i < frames; ++i) {
                out[i] = tone->amplitude * static_cast<float>(std::sin(phase));
                phase += tone->increment[k];
            }
            tone->phase[k] = std::fmod(phase, 2.0 * std::numbers::pi);
        }
    }
    if (!tone->pattern.empty()) tone->pattern_position = (tone->pattern_position + frames) % tone->pattern[0].size();
    return 0;
}

// Waits (bounded) until `client_name` has ports with `flags`; returns them.
std::vector<std::string> wait_for_ports(jack_client_t* client, const std::string& client_name, unsigned long flags,
                                        double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        auto ports = client_ports(client, client_name, flags);
        if (!ports.empty()) return ports;
        if (g_stop || Clock::now() >= end) throw std::runtime_error("no ports of client '" + client_name + "' appeared");
        std::this_thread::sleep_for(20ms);
    }
}

int run_tone(const Options& options) {
    const std::string target = options.get("--to", "system");
    jack_client_t* client = open_client(options.get("--name", "bv_tone"));
    const double rate = jack_get_sample_rate(client);
    const auto targets = wait_for_ports(client, target, JackPortIsInput, options.number("--wait", 10));
    const int channels = options.has("--channels") ? static_cast<int>(options.number("--channels", 1))
                                                   : static_cast<int>(targets.size());

    Tone tone;
    tone.amplitude = static_cast<float>(options.number("--amp", 0.5));
    const double frequency = options.number("--freq", 440);
    const double step = options.number("--freq-step", 0);
    if (options.has("--noise")) {
        tone.noise = true;
        const auto seed = static_cast<std::uint32_t>(std::stoul(options.get("--noise")));
        for (int k = 0; k < channels; ++k) {
            const std::uint32_t state = seed + static_cast<std::uint32_t>(k);
            tone.noise_state.push_back(state == 0 ? 1 : state);  // xorshift never leaves 0
        }
    }
    if (options.has("--pattern")) {
        auto data = wav::read_wav(options.get("--pattern"));
        if (data.frames() == 0) throw std::runtime_error("empty pattern file");
        tone.pattern = std::move(data.channels);
    }
    for (int k = 0; k < channels; ++k) {
        tone.ports.push_back(register_port(client, "out_" + std::to_string(k + 1), JackPortIsOutput));
        tone.phase.push_back(0.0);
        tone.increment.push_back(2.0 * std::numbers::pi * (frequency + step * k) / rate);
    }
    jack_set_process_callback(client, tone_process, &tone);
    if (jack_activate(client) != 0) throw std::runtime_error("cannot activate the tone client");
    for (int k = 0; k < channels && k < static_cast<int>(targets.size()); ++k)
        connect(client, jack_port_name(tone.ports[k]), targets[k]);

    announce_ready();
    run_until_stopped(options.number("--duration", 0));
    jack_deactivate(client);
    jack_client_close(client);
    return g_server_gone ? 1 : 0;
}

// ---- record --------------------------------------------------------------------------------

// The process thread interleaves the inputs into a lock-free ring; the main thread drains it.
struct Recorder {
    std::vector<jack_port_t*> ports;
    jack_ringbuffer_t* ring = nullptr;
    std::atomic<unsigned long> dropped_frames{0};  // while the take was being gathered
    std::atomic<unsigned long> dropped_after{0};   // once it was complete: not part of the take
    std::atomic<bool> gathering{true};
    std::atomic<unsigned long> cycles{0};
    std::atomic<unsigned long> xruns{0};  // reported by the server
};

int record_xrun(void* arg) {
    static_cast<Recorder*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Waits (bounded) until the recorder has run `count` more cycles.
void wait_for_cycles(const Recorder& recorder, unsigned long count) {
    const unsigned long target = recorder.cycles.load() + count;
    const auto end = Clock::now() + 5s;
    while (recorder.cycles.load() < target) {
        if (g_stop || Clock::now() >= end) throw std::runtime_error("the recorder is not called by the server");
        std::this_thread::sleep_for(1ms);
    }
}

int record_process(jack_nframes_t frames, void* arg) {
    auto* recorder = static_cast<Recorder*>(arg);
    recorder->cycles.fetch_add(1, std::memory_order_release);
    constexpr std::size_t kMaxChannels = 64;
    const std::size_t channels = std::min(recorder->ports.size(), kMaxChannels);
    const float* in[kMaxChannels];
    for (std::size_t c = 0; c < channels; ++c)
        in[c] = static_cast<const float*>(jack_port_get_buffer(recorder->ports[c], frames));
    const std::size_t frame_bytes = channels * sizeof(float);
    if (jack_ringbuffer_write_space(recorder->ring) < frames * frame_bytes) {
        (recorder->gathering.load(std::memory_order_relaxed) ? recorder->dropped_frames : recorder->dropped_after)
            .fetch_add(frames, std::memory_order_relaxed);
        return 0;
    }
    float frame[kMaxChannels];
    for (jack_nframes_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) frame[c] = in[c][i];
        jack_ringbuffer_write(recorder->ring, reinterpret_cast<const char*>(frame), frame_bytes);
    }
    return 0;
}

// Connects every port feeding system:playback_k to our input k (k = 1, 2). Called repeatedly
// so sources that appear later (the program under test opens its stream after we start) are
// picked up too.
void follow_system_playback(jack_client_t* client, const Recorder& recorder) {
    for (std::size_t k = 0; k < recorder.ports.size(); ++k) {
        const std::string speaker = "system:playback_" + std::to_string(k + 1);
        jack_port_t* speaker_port = jack_port_by_name(client, speaker.c_str());
        if (speaker_port == nullptr) continue;
        const char** sources = jack_port_get_all_connections(client, speaker_port);
        if (sources == nullptr) continue;
        for (const char** s = sources; *s != nullptr; ++s) {
            if (jack_port_connected_to(recorder.ports[k], *s)) continue;
            jack_connect(client, *s, jack_port_name(recorder.ports[k]));
        }
        jack_free(sources);
    }
}

int run_record(const Options& options) {
    const bool follow = options.has("--from-system-playback");
    const std::vector<std::string> sources = split_list(options.get("--from"));
    if (follow == !sources.empty()) throw std::runtime_error("give either --from-system-playback or --from PORTS");
    const std::string wav_path = options.get("--wav");
    if (wav_path.empty()) throw std::runtime_error("--wav FILE is required");
    const double seconds = options.number("--seconds", 0);

    jack_client_t* client = open_client(options.get("--name", "bv_record"));
    const int rate = static_cast<int>(jack_get_sample_rate(client));
    const std::size_t channels = follow ? 2 : sources.size();
    if (channels > 64) throw std::runtime_error("at most 64 channels");

    Recorder recorder;
    for (std::size_t c = 0; c < channels; ++c)
        recorder.ports.push_back(register_port(client, "in_" + std::to_string(c + 1), JackPortIsInput));
    recorder.ring = jack_ringbuffer_create(static_cast<std::size_t>(rate) * 2 * channels * sizeof(float));
    const std::size_t wanted_frames = seconds > 0 ? static_cast<std::size_t>(seconds * rate) : SIZE_MAX;
    std::vector<float> samples;
    if (seconds > 0) samples.reserve(wanted_frames * channels);

    jack_set_process_callback(client, record_process, &recorder);
    jack_set_xrun_callback(client, record_xrun, &recorder);
    if (jack_activate(client) != 0) throw std::runtime_error("cannot activate the recorder");
    if (follow) {
        follow_system_playback(client, recorder);
    } else {
        const auto end = Clock::now() + std::chrono::duration<double>(options.number("--wait", 10));
        for (std::size_t c = 0; c < channels; ++c) {
            while (jack_port_by_name(client, sources[c].c_str()) == nullptr) {
                if (g_stop || Clock::now() >= end) throw std::runtime_error("port '" + sources[c] + "' did not appear");
                std::this_thread::sleep_for(20ms);
            }
            connect(client, sources[c], jack_port_name(recorder.ports[c]));
        }
    }
    // A connection takes effect from the next cycle the server starts: once two more cycles
    // have run, every later one has all of them. Drop what arrived until then, so the file
    // starts at "ready" with every input connected, and count the xruns from here.
    wait_for_cycles(recorder, 2);
    jack_ringbuffer_read_advance(recorder.ring, jack_ringbuffer_read_space(recorder.ring) / (channels * sizeof(float)) *
                                                     (channels * sizeof(float)));
    recorder.xruns = 0;
    announce_ready();

    const std::size_t frame_bytes = channels * sizeof(float);
    const double duration = options.number("--duration", 0);
    const auto end = Clock::now() + std::chrono::duration<double>(duration);
    auto next_follow = Clock::now();
    std::vector<float> chunk(4096 * channels);
    // A client that never finishes its cycle holds up every client it feeds: the recorder says so
    // rather than wait for ever.
    unsigned long cycles_seen = recorder.cycles.load();
    auto last_cycle = Clock::now();
    while (samples.size() / channels < wanted_frames && !g_stop && (duration <= 0 || Clock::now() < end)) {
        if (const unsigned long cycles = recorder.cycles.load(); cycles != cycles_seen) {
            cycles_seen = cycles;
            last_cycle = Clock::now();
        } else if (Clock::now() - last_cycle > 5s) {
            throw std::runtime_error("the server has not called the recorder for 5 s, after " +
                                     std::to_string(samples.size() / channels) +
                                     " frames of the take: a client it records from does not finish its cycles");
        }
        const std::size_t available_frames = jack_ringbuffer_read_space(recorder.ring) / frame_bytes;
        const std::size_t take = std::min({available_frames, std::size_t{4096}, wanted_frames - samples.size() / channels});
        if (take > 0) {
            jack_ringbuffer_read(recorder.ring, reinterpret_cast<char*>(chunk.data()), take * frame_bytes);
            samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take * channels));
            continue;
        }
        if (follow && Clock::now() >= next_follow) {
            follow_system_playback(client, recorder);
            next_follow = Clock::now() + 50ms;
        }
        std::this_thread::sleep_for(5ms);
    }
    // The take is complete: what the process thread cannot keep from here on (the ring fills
    // while nobody drains it, until the server has taken the client out) is no loss.
    recorder.gathering = false;
    const unsigned long dropped = recorder.dropped_frames.load();
    jack_deactivate(client);
    const unsigned long xruns = recorder.xruns.load();
    wav::write_float_wav(wav_path, rate, static_cast<int>(channels), samples.data(), samples.size() / channels);
    std::printf("xruns %lu\ndropped %lu\ndropped_after_the_take %lu\n", xruns, dropped, recorder.dropped_after.load());
    std::fflush(stdout);
    // No jack_client_close: the library stops reading the server's notifications before it asks
    // the server to close, and when other clients leave in the same moment (the benchmark's
    // recorders and mirrors all end together) the server can fill this client's notification
    // socket and block on it while the close waits for the server: both hang. Ending the
    // process ends the connection, and the server removes the client.
    _exit(g_server_gone ? 1 : 0);
}

// ---- analyse -------------------------------------------------------------------------------

int run_analyse(const Options& options) {
    if (options.positional.empty()) throw std::runtime_error("usage: jack_rig analyse FILE.wav [--skip SECONDS]");
    const auto data = wav::read_wav(options.positional.front());
    const auto skip = static_cast<std::size_t>(options.number("--skip", 0) * data.sample_rate);
    std::printf("%s: %d Hz, %zu channels, %.3f s\n", options.positional.front().c_str(), data.sample_rate,
                data.channels.size(), static_cast<double>(data.frames()) / data.sample_rate);
    for (std::size_t c = 0; c < data.channels.size(); ++c) {
        const auto& all = data.channels[c];
        const std::vector<float> part(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
        std::printf("channel %zu: rms %.2f dBFS, peak %.4f, frequency %.1f Hz\n", c + 1, wav::rms_dbfs(part),
                    wav::peak(part), wav::dominant_frequency(part, data.sample_rate));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    try {
        const Options options = parse(argc, argv);
        if (options.mode == "cable") return run_cable(options);
        if (options.mode == "tone") return run_tone(options);
        if (options.mode == "record") return run_record(options);
        if (options.mode == "analyse") return run_analyse(options);
        throw std::runtime_error("unknown mode '" + options.mode + "'");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jack_rig: %s\n", error.what());
        return 2;
    }
}

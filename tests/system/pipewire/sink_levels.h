#pragma once
// What the private PipeWire session's two sinks carry (tests/support/pipewire_session.sh): a
// second of each one's monitor, recorded through pw-jack by the JACK rig. Header-only; the test
// target defines BV_JACK_RIG.

#include "support/jack_rig_process.h"
#include "support/wav_analysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace brevanta::testing {

struct Levels {
    double default_sink = 0;
    double other_sink = 0;
    double frequency = 0;  // the dominant one at the first sink
};

inline double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Records both sinks' monitors (left channel) for a second: the one that should carry the
// sound (Speaker B, the default) and the other. `meanwhile`, when given, is called over and over
// until the recording has ended (a controller's poll, as the window's event loop would run it).
inline Levels record_sinks(const std::filesystem::path& wav, const std::string& heard = "Speaker-B",
                           const std::string& other = "Speaker-A", const std::function<void()>& meanwhile = {}) {
    RigProcess recorder({"record", "--from", heard + ":monitor_FL," + other + ":monitor_FL", "--seconds", "1", "--wav",
                         wav.string(), "--name", "bv_pw_record"});
    int recorded = -1;
    if (meanwhile) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (recorder.pid() > 0 && std::chrono::steady_clock::now() < end) {
            meanwhile();
            recorded = recorder.wait_exit(std::chrono::milliseconds(0));
            std::this_thread::yield();
        }
    } else {
        recorded = recorder.wait_exit(std::chrono::seconds(20));
    }
    EXPECT_EQ(recorded, 0) << "the recorder failed";
    const auto data = read_wav(wav.string());
    if (data.channels.size() != 2 || data.frames() < 24000) {
        ADD_FAILURE() << "recording has " << data.channels.size() << " channels, " << data.frames() << " frames";
        return {};
    }
    return {rms(data.channels[0]), rms(data.channels[1]), dominant_frequency(data.channels[0], data.sample_rate)};
}

}  // namespace brevanta::testing

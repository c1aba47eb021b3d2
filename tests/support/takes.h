#pragma once
// Recordings of the JACK rig judged sample by sample, with retries only for a recorded cause.
// A take is retried only when the server reported an xrun while it was recorded (a cycle some
// client missed, which damages the signal whatever the program does); every retry is printed
// with its reason. A wrong take that saw no xrun fails the test at once.

#include "support/jack_rig_process.h"
#include "support/wav_analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace brevanta::testing {

struct Take {
    WavData wav;
    unsigned long xruns = 0;    // reported by the server while the take was recorded
    unsigned long dropped = 0;  // frames the recorder itself lost
    unsigned long dropped_after = 0;  // ... once the take was complete: not part of it
};

// Runs "jack_rig record <args> --wav <path>" to its end and reads what it recorded; `during`,
// when given, is run once the take has begun.
inline Take record_take(std::vector<std::string> args, const std::string& path,
                        const std::function<void()>& during = {}) {
    args.insert(args.begin(), "record");
    args.insert(args.end(), {"--wav", path});
    RigProcess recorder(args);
    Take take;
    EXPECT_TRUE(recorder.wait_ready()) << "the recorder did not start";
    if (during) during();
    recorder.read_to_end();
    EXPECT_EQ(recorder.wait_exit(), 0) << "the recorder failed";
    std::istringstream out(recorder.output());
    for (std::string word; out >> word;) {
        if (word == "xruns") out >> take.xruns;
        else if (word == "dropped") out >> take.dropped;
        else if (word == "dropped_after_the_take") out >> take.dropped_after;
    }
    if (take.dropped_after != 0) {
        std::cout << "the recorder's ring filled after the take was complete (" << take.dropped_after
                  << " frames, not part of it): the server took " << take.dropped_after / 48000.0
                  << " s or more to let it go" << std::endl;
    }
    take.wav = read_wav(path);
    return take;
}

// Takes up to three recordings with `record` until `fault` finds nothing wrong with one ("" is
// right, anything else says what is wrong). Only a wrong take that saw an xrun is retried.
// Returns the last take.
inline Take judge_takes(const std::function<Take()>& record, const std::function<std::string(const WavData&)>& fault) {
    constexpr int kTakes = 3;
    Take take;
    for (int n = 1; n <= kTakes; ++n) {
        take = record();
        if (take.dropped != 0) {
            ADD_FAILURE() << "take " << n << ": the recorder lost " << take.dropped << " frames";
            return take;
        }
        const std::string wrong = fault(take.wav);
        if (wrong.empty()) return take;
        if (take.xruns == 0) {
            ADD_FAILURE() << "take " << n << " saw no xrun of the server and is wrong: " << wrong;
            return take;
        }
        if (n == kTakes) {
            ADD_FAILURE() << kTakes << " takes in a row saw xruns of the server (the machine is too busy to judge "
                          << "the signal); the last is wrong: " << wrong;
            return take;
        }
        std::cout << "retrying: take " << n << " saw " << take.xruns << " xrun(s) of the server and is wrong: "
                  << wrong << std::endl;
    }
    return take;
}

// Where `delayed` first differs from `reference` delayed by exactly `lag` frames, over the whole
// take (frames lag .. end), or from frame `from` on when that is later; "" when every frame is
// equal. Both come from one take, so they start in the same cycle.
inline std::string compare_delayed(const std::vector<float>& reference, const std::vector<float>& delayed, long lag,
                                   std::size_t from = 0) {
    const std::size_t n = std::min(reference.size(), delayed.size());
    if (n <= static_cast<std::size_t>(lag)) return "the take is too short";
    for (std::size_t i = std::max(from, static_cast<std::size_t>(lag)); i < n; ++i) {
        if (delayed[i] != reference[i - static_cast<std::size_t>(lag)]) {
            std::ostringstream text;
            text << "frame " << i << " of " << n << " differs (" << delayed[i] << " where " << lag
                 << " frames earlier " << reference[i - static_cast<std::size_t>(lag)] << " was sent; best lag "
                 << exact_lag(reference, delayed, 4096, std::min<std::size_t>(n / 2, 4096)) << ")";
            return text.str();
        }
    }
    return {};
}

// What is wrong with a take of the cable's two outputs and the two ports feeding the speaker, in
// that order: "" when the speaker carries each of the cable's channels sample for sample, in the
// same period.
inline std::string speaker_repeats_cable(const WavData& take) {
    if (take.channels.size() != 4) return "the take has " + std::to_string(take.channels.size()) + " channels";
    if (peak(take.channels[0]) < 0.1) return "the cable carries no signal";
    std::string wrong;
    if (const auto l = compare_delayed(take.channels[0], take.channels[2], 0); !l.empty()) wrong += "left: " + l + "; ";
    if (const auto r = compare_delayed(take.channels[1], take.channels[3], 0); !r.empty()) wrong += "right: " + r;
    return wrong;
}

// The same through a path that buffers (ALSA's jack plugin, a few periods): the speaker repeats
// each of the cable's channels sample for sample, both at one lag of at most 4096 frames, over
// the take's second half (the first may still hold what the path sent before it had filled).
inline std::string speaker_repeats_cable_late(const WavData& take) {
    if (take.channels.size() != 4) return "the take has " + std::to_string(take.channels.size()) + " channels";
    if (peak(take.channels[0]) < 0.1) return "the cable carries no signal";
    const std::size_t n = take.frames(), from = n / 2;
    constexpr long kMaxLag = 4096;
    if (from < static_cast<std::size_t>(kMaxLag)) return "the take is too short";
    const long lag = exact_lag(take.channels[0], take.channels[2], kMaxLag, n - from);
    if (lag < 0) return "no lag of up to 4096 frames makes the speaker's left repeat the cable's";
    std::string wrong;
    if (const auto l = compare_delayed(take.channels[0], take.channels[2], lag, from); !l.empty()) wrong += "left: " + l + "; ";
    if (const auto r = compare_delayed(take.channels[1], take.channels[3], lag, from); !r.empty()) wrong += "right: " + r;
    return wrong;
}

}  // namespace brevanta::testing

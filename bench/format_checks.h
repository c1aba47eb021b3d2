#pragma once

// The format checks a listing makes, given to a floor process on its command line, so that the
// floor does the same library work as the program: "--check in|out:DEVICE:CHANNELS:RATE:LATENCY",
// one Pa_IsFormatSupported each, with the parameters the program passes (32-bit floats, the
// suggested latency it computed). The checks are made after Pa_Initialize, in their order.
#include <portaudio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench_checks {

struct Check {
    bool input = false;
    PaStreamParameters parameters{};
    double sample_rate = 0;
};

// The check a "--check" value names, or false when it names none.
inline bool parse(const std::string& text, Check& into) {
    int device = 0, channels = 0;
    double rate = 0, latency = 0;
    char side[4] = {};
    if (std::sscanf(text.c_str(), "%3[a-z]:%d:%d:%lf:%lf", side, &device, &channels, &rate, &latency) != 5) return false;
    const std::string s = side;
    if (s != "in" && s != "out") return false;
    into.input = s == "in";
    into.parameters = PaStreamParameters{device, channels, paFloat32, latency, nullptr};
    into.sample_rate = rate;
    return true;
}

inline std::string text(bool input, int device, int channels, double rate, double latency) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s:%d:%d:%.17g:%.17g", input ? "in" : "out", device, channels, rate, latency);
    return buffer;
}

// How many of the checks the library took.
inline int run(const std::vector<Check>& checks) {
    int supported = 0;
    for (const Check& c : checks) {
        const PaError e = c.input ? Pa_IsFormatSupported(&c.parameters, nullptr, c.sample_rate)
                                  : Pa_IsFormatSupported(nullptr, &c.parameters, c.sample_rate);
        if (e == paFormatIsSupported) ++supported;
    }
    return supported;
}

}  // namespace bench_checks

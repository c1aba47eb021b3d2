// Reads a multi-channel recording and prints, for every channel after the first, the lag in
// frames at which it repeats the first channel sample for sample ("-1" when it never does).
//
//   lag_meter FILE.wav [--max-lag FRAMES] [--window FRAMES]
#include "support/wav_analysis.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lag_meter FILE.wav [--max-lag FRAMES] [--window FRAMES]\n");
        return 2;
    }
    long max_lag = 4096;
    std::size_t window = 24000;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--max-lag") max_lag = std::atol(argv[i + 1]);
        else if (key == "--window") window = std::strtoul(argv[i + 1], nullptr, 10);
    }
    try {
        const auto data = brevanta::testing::read_wav(argv[1]);
        for (std::size_t c = 1; c < data.channels.size(); ++c) {
            const long lag = brevanta::testing::exact_lag(data.channels[0], data.channels[c], max_lag, window);
            std::printf("channel %zu lag %ld\n", c + 1, lag);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lag_meter: %s\n", e.what());
        return 1;
    }
    return 0;
}

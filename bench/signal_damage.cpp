// How much of a recorded sine arrived damaged: the recording is cut into 256-frame blocks, and
// a block is damaged when a sample leaves the sine (a pure sine obeys
// x[n] = 2 cos(w) x[n-1] - x[n-2] to within rounding) or its peak is not the sine's amplitude
// (a dropped, silent block obeys the recurrence too).
//
//   signal_damage FILE.wav --freq HZ --amp A [--skip SECONDS]
//
// Prints "blocks N damaged M share S frames F channels C" over every channel's blocks together;
// F is the recording's length in frames, C its channels.
#include "support/wav_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: signal_damage FILE.wav --freq HZ --amp A [--skip SECONDS]\n");
        return 2;
    }
    double freq = 1000, amp = 0.5, skip = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--freq") freq = std::atof(argv[i + 1]);
        else if (key == "--amp") amp = std::atof(argv[i + 1]);
        else if (key == "--skip") skip = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "signal_damage: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    constexpr std::size_t kBlock = 256;
    constexpr double kMaxResidual = 1e-3;  // float rounding of a half-scale sine stays near 1e-7
    try {
        const auto wav = brevanta::testing::read_wav(argv[1]);
        const double k = 2 * std::cos(2 * M_PI * freq / wav.sample_rate);
        const std::size_t first = static_cast<std::size_t>(skip * wav.sample_rate) + 2;
        std::size_t blocks = 0, damaged = 0;
        for (const auto& x : wav.channels) {
            for (std::size_t start = first; start + kBlock <= x.size(); start += kBlock) {
                double worst = 0, peak = 0;
                for (std::size_t n = start; n < start + kBlock; ++n) {
                    worst = std::max(worst, std::fabs(x[n] - k * x[n - 1] + x[n - 2]));
                    peak = std::max(peak, static_cast<double>(std::fabs(x[n])));
                }
                ++blocks;
                // A block spans a quarter period and more at 1 kHz, so its peak nears the amplitude.
                if (worst > kMaxResidual || std::fabs(peak - amp) > 0.05 * amp) ++damaged;
            }
        }
        std::printf("blocks %zu damaged %zu share %.6f frames %zu channels %zu\n", blocks, damaged,
                    blocks ? static_cast<double>(damaged) / blocks : 0.0,
                    wav.channels.empty() ? std::size_t{0} : wav.channels.front().size(), wav.channels.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "signal_damage: %s\n", e.what());
        return 1;
    }
    return 0;
}

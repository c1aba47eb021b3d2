// The sound side of scripts/try-windows-package.sh, on the tests' WAV reader and tone levels
// (support/wav_analysis.h).
//
//   tone_check make <file.wav>
//       8 channels (FL FR FC LFE RL RR SL SR), 48 kHz, 16 bit: 440 Hz on FL and 660 Hz on FR at
//       half scale, silence elsewhere. 3 s of steady tones, a 350 ms pause, then 10 bursts (150 ms
//       on, 350 ms off) whose starts time the path.
//
//   tone_check check <recording.wav> <phase>...
//       The recording holds six channels on one clock: the cable's playback end (what was played
//       into it), the default sink and the other sink, left and right each. Every stretch in which
//       the cable carried sound is one phase, in order; each phase is "mirrored" (the tones must
//       reach the default sink, each in its own channel at the cable's level, nothing the other
//       sink) or "silent" (nothing reaches either sink). Prints the figures, exits 1 when a check
//       fails.
#include "support/wav_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using brevanta::testing::rms_dbfs;
using brevanta::testing::tone_level_dbfs;

constexpr int kRate = 48000;
constexpr double kAmplitude = 0.5;
constexpr double kLeft = 440.0;
constexpr double kRight = 660.0;
constexpr double kSteady = 3.0;
constexpr int kBursts = 10;
constexpr double kBurstOn = 0.15;
constexpr double kBurstOff = 0.35;
constexpr double kBurstsFrom = kSteady + kBurstOff;  // the bursts begin after a pause

using Samples = std::vector<float>;

// Samples [begin, end) of `s`, cut at its end.
Samples slice(const Samples& s, long begin, long end) {
    begin = std::clamp<long>(begin, 0, static_cast<long>(s.size()));
    end = std::clamp<long>(end, begin, static_cast<long>(s.size()));
    return Samples(s.begin() + begin, s.begin() + end);
}

void put(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

int make(const std::string& path) {
    constexpr int channels = 8;
    const long total = static_cast<long>(kRate * (kBurstsFrom + kBursts * (kBurstOn + kBurstOff)));
    std::string data;
    data.reserve(static_cast<std::size_t>(total) * channels * 2);
    for (long n = 0; n < total; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const bool on = t < kSteady || (t >= kBurstsFrom && std::fmod(t - kBurstsFrom, kBurstOn + kBurstOff) < kBurstOn);
        int left = 0, right = 0;
        if (on) {
            const double phase = t < kSteady ? t : std::fmod(t - kBurstsFrom, kBurstOn + kBurstOff);
            left = static_cast<int>(32767 * kAmplitude * std::sin(2 * std::numbers::pi * kLeft * phase));
            right = static_cast<int>(32767 * kAmplitude * std::sin(2 * std::numbers::pi * kRight * phase));
        }
        put(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(left)), 2);
        put(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(right)), 2);
        for (int c = 2; c < channels; ++c) put(data, 0, 2);
    }
    std::string file = "RIFF";
    put(file, static_cast<std::uint32_t>(36 + data.size()), 4);
    file += "WAVEfmt ";
    put(file, 16, 4);
    put(file, 1, 2);  // integer PCM
    put(file, channels, 2);
    put(file, kRate, 4);
    put(file, kRate * channels * 2, 4);
    put(file, channels * 2, 2);
    put(file, 16, 2);
    file += "data";
    put(file, static_cast<std::uint32_t>(data.size()), 4);
    file += data;
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return 2;
    }
    return 0;
}

// (start, end) frames of each stretch in which the cable carried sound.
std::vector<std::pair<long, long>> phases(const Samples& cable, double threshold = 0.02, double gap = 0.7) {
    std::vector<std::pair<long, long>> found;
    long start = -1, last = -1;
    for (long n = 0; n < static_cast<long>(cable.size()); ++n) {
        if (std::fabs(cable[n]) > threshold) {
            if (start < 0) {
                start = n;
            } else if (n - last > gap * kRate) {
                found.emplace_back(start, last + 1);
                start = n;
            }
            last = n;
        }
    }
    if (start >= 0) found.emplace_back(start, last + 1);
    return found;
}

// Frames where sound starts after at least `quiet` seconds of silence (counted from `begin`).
std::vector<long> onsets(const Samples& samples, long begin, long end, double threshold = 0.05, double quiet = 0.1) {
    std::vector<long> found;
    long last = begin;
    for (long n = begin; n < end; ++n) {
        if (std::fabs(samples[n]) > threshold) {
            if (n - last > quiet * kRate) found.push_back(n);
            last = n;
        }
    }
    return found;
}

// How far `level` lies below `reference`, in dB; "nan" (unsigned) when both are silent.
double below(double reference, double level) {
    const double d = reference - level;
    return std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One 100 ms window: 440 Hz and 660 Hz on the left, 660 Hz and 440 Hz on the right.
struct Window {
    double left = 0, left_other = 0, right = 0, right_other = 0;
};
struct Judged {
    Window best;
    int gaps = 0;
    int count = 0;
};

// In 100 ms windows (whole cycles of both tones), the best window judges level and channels;
// windows more than 1 dB below it had a gap. The cable's own windows are judged alike: a gap
// there is the sound server's, not the mirror's.
bool judge(const Samples& left, const Samples& right, long from, long to, Judged& j) {
    constexpr long window = kRate / 10;
    std::vector<Window> windows;
    for (long w = from; w < to - window; w += window) {
        const Samples l = slice(left, w, w + window), r = slice(right, w, w + window);
        windows.push_back({tone_level_dbfs(l, kRate, kLeft), tone_level_dbfs(l, kRate, kRight),
                           tone_level_dbfs(r, kRate, kRight), tone_level_dbfs(r, kRate, kLeft)});
    }
    if (windows.empty()) return false;
    j.best = windows.front();
    for (const Window& x : windows)
        if (x.left + x.right > j.best.left + j.best.right) j.best = x;
    j.gaps = static_cast<int>(std::count_if(windows.begin(), windows.end(), [&](const Window& x) {
        return x.left < j.best.left - 1 || x.right < j.best.right - 1;
    }));
    j.count = static_cast<int>(windows.size());
    return true;
}

int check(const std::string& path, const std::vector<std::string>& kinds) {
    const brevanta::testing::WavData wav = brevanta::testing::read_wav(path);
    if (wav.sample_rate != kRate) {
        std::fprintf(stderr, "%s: %d Hz, not %d\n", path.c_str(), wav.sample_rate, kRate);
        return 2;
    }
    if (wav.channels.size() < 6) {
        std::fprintf(stderr, "%s: %zu channels, not 6\n", path.c_str(), wav.channels.size());
        return 2;
    }
    const Samples &cable_l = wav.channels[0], &cable_r = wav.channels[1];
    const Samples &speaker_l = wav.channels[2], &speaker_r = wav.channels[3];
    const Samples &other_l = wav.channels[4], &other_r = wav.channels[5];
    const auto stretches = phases(cable_l);
    bool ok = true;
    const auto fail = [&](const char* text) {
        ok = false;
        std::printf("  FAILED: %s\n", text);
    };

    std::string listed;
    for (const std::string& k : kinds) listed += (listed.empty() ? "" : ", ") + k;
    std::printf("%zu stretches of sound in the cable; expected %zu (%s)\n", stretches.size(), kinds.size(),
                listed.c_str());
    if (stretches.size() != kinds.size()) return 1;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const auto [begin, end] = stretches[i];
        const std::string& kind = kinds[i];
        std::printf("phase %zu (%s): %.2f-%.2f s of the recording\n", i + 1, kind.c_str(),
                    static_cast<double>(begin) / kRate, static_cast<double>(end) / kRate);
        const double other = std::max(rms_dbfs(slice(other_l, begin, end)), rms_dbfs(slice(other_r, begin, end)));
        if (kind == "silent") {
            const double speaker = std::max(rms_dbfs(slice(speaker_l, begin, end + kRate / 2)),
                                            rms_dbfs(slice(speaker_r, begin, end + kRate / 2)));
            std::printf("  default sink %.1f dBFS, other sink %.1f dBFS\n", speaker, other);
            if (speaker > -60) fail("sound at the default sink");
            if (other > -60) fail("sound at the other sink");
            continue;
        }
        const long steady_from = begin + kRate / 2;
        const long steady_to = begin + static_cast<long>(kSteady * kRate) - kRate / 4;
        Judged played, heard;
        if (!judge(cable_l, cable_r, steady_from, steady_to, played) ||
            !judge(speaker_l, speaker_r, steady_from, steady_to, heard)) {
            fail("the stretch is too short to judge its steady tones");
            continue;
        }
        const Window& best = heard.best;
        std::printf("  left 440 Hz %.2f dBFS (cable %.2f), 660 Hz %.1f dB below; right 660 Hz %.2f dBFS (cable %.2f), "
                    "440 Hz %.1f dB below; other sink %.1f dBFS; windows with a gap: %d of %d (the cable's own: %d)\n",
                    best.left, played.best.left, below(best.left, best.left_other), best.right, played.best.right,
                    below(best.right, best.right_other), other, heard.gaps, heard.count, played.gaps);
        if (std::fabs(best.left - played.best.left) > 1 || std::fabs(best.right - played.best.right) > 1)
            fail("the default sink's level is not the cable's (within 1 dB)");
        if (best.left - best.left_other < 40 || best.right - best.right_other < 40)
            fail("the tones are less than 40 dB apart between the channels");
        if (other > -60) fail("sound at the other sink");
        const long bursts_from = begin + static_cast<long>(kSteady * kRate);  // the pause before the bursts
        const std::vector<long> sent = onsets(cable_l, bursts_from, end);
        const std::vector<long> got =
            onsets(speaker_l, bursts_from, std::min(end + kRate / 2, static_cast<long>(speaker_l.size())));
        std::vector<double> lags;
        for (const long s : sent) {
            const auto after = std::find_if(got.begin(), got.end(), [&](long h) {
                return s <= h && h < s + static_cast<long>(kBurstOff * kRate);
            });
            if (after != got.end()) lags.push_back(static_cast<double>(*after - s) * 1000 / kRate);
        }
        if (!lags.empty()) {
            std::printf("  added latency against the cable: median %.1f ms, %.1f-%.1f ms over %zu of %zu bursts\n",
                        median(lags), *std::min_element(lags.begin(), lags.end()),
                        *std::max_element(lags.begin(), lags.end()), lags.size(), sent.size());
        } else {
            fail("no burst reached the default sink");
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "make") return make(args[1]);
        if (args.size() >= 3 && args[0] == "check")
            return check(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: tone_check make <file.wav>\n       tone_check check <recording.wav> <phase>...\n");
    return 2;
}

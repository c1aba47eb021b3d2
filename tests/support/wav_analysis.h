#pragma once
// Reading and measuring the WAV files the JACK rig records: level and dominant frequency per
// channel. Header-only so any test (and the rig's "analyse" mode) can include it.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevanta::testing {

struct WavData {
    int sample_rate = 0;
    std::vector<std::vector<float>> channels;  // one vector of samples per channel
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

namespace wav_detail {
inline std::uint32_t u32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
}  // namespace wav_detail

// Reads a RIFF WAV holding 32-bit float (format 3) or 16/32-bit integer PCM (format 1),
// also in a WAVE_FORMAT_EXTENSIBLE wrapper. Throws std::runtime_error on anything else.
inline WavData read_wav(const std::string& path) {
    using namespace wav_detail;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a WAV file");
    int format = 0, channels = 0, bits = 0;
    WavData wav;
    for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
        const unsigned char* chunk = bytes.data() + pos;
        const std::size_t size = u32(chunk + 4);
        const std::size_t body = pos + 8;
        // A recorder stopped by a signal may leave its data chunk's size unwritten (0): the
        // samples run to the end of the file.
        const bool unsized_data = size == 0 && std::memcmp(chunk, "data", 4) == 0;
        const std::size_t available = unsized_data ? bytes.size() - body : std::min(size, bytes.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            format = u16(chunk + 8);
            channels = u16(chunk + 10);
            wav.sample_rate = static_cast<int>(u32(chunk + 12));
            bits = u16(chunk + 22);
            if (format == 0xFFFE && available >= 26) format = u16(chunk + 8 + 24);  // sub-format GUID
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (channels <= 0 || (format != 1 && format != 3)) throw std::runtime_error(path + ": unsupported format");
            const int width = bits / 8;
            if (!((format == 3 && bits == 32) || (format == 1 && (bits == 16 || bits == 32))))
                throw std::runtime_error(path + ": unsupported sample size");
            const std::size_t frames = available / (static_cast<std::size_t>(width) * channels);
            wav.channels.assign(channels, std::vector<float>(frames));
            const unsigned char* data = bytes.data() + body;
            for (std::size_t f = 0; f < frames; ++f) {
                for (int c = 0; c < channels; ++c) {
                    const unsigned char* s = data + (f * channels + c) * width;
                    float v = 0.0f;
                    if (format == 3) {
                        const std::uint32_t raw = u32(s);
                        std::memcpy(&v, &raw, 4);
                    } else if (bits == 16) {
                        v = static_cast<float>(static_cast<std::int16_t>(u16(s))) / 32768.0f;
                    } else {
                        v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(s))) / 2147483648.0);
                    }
                    wav.channels[c][f] = v;
                }
            }
            return wav;
        }
        pos = body + size + (size & 1);
    }
    throw std::runtime_error(path + ": no data chunk");
}

// Bytes of a 32-bit float WAV file holding the interleaved samples.
inline std::string float_wav_bytes(int sample_rate, int channels, const float* interleaved, std::size_t frames) {
    using namespace wav_detail;
    const std::uint32_t data_size = static_cast<std::uint32_t>(frames * channels * 4);
    std::string out;
    out.reserve(44 + data_size);
    out += "RIFF";
    put32(out, 36 + data_size);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 3);  // IEEE float
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(sample_rate));
    put32(out, static_cast<std::uint32_t>(sample_rate * channels * 4));
    put16(out, static_cast<std::uint16_t>(channels * 4));
    put16(out, 32);
    out += "data";
    put32(out, data_size);
    out.append(reinterpret_cast<const char*>(interleaved), data_size);
    return out;
}

inline void write_float_wav(const std::string& path, int sample_rate, int channels, const float* interleaved,
                            std::size_t frames) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = float_wav_bytes(sample_rate, channels, interleaved, frames);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The last `count` samples (all when fewer): recordings start before every connection is made.
inline std::vector<float> tail(const std::vector<float>& samples, std::size_t count) {
    return {samples.end() - static_cast<std::ptrdiff_t>(std::min(count, samples.size())), samples.end()};
}

// RMS level in dB relative to full scale (a full-scale sine reads -3.01 dBFS); -inf for silence.
inline double rms_dbfs(const std::vector<float>& samples) {
    if (samples.empty()) return -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (const float s : samples) sum += static_cast<double>(s) * s;
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    return rms > 0.0 ? 20.0 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}

inline double peak(const std::vector<float>& samples) {
    double p = 0.0;
    for (const float s : samples) p = std::max(p, static_cast<double>(std::fabs(s)));
    return p;
}

// Frequency (Hz) of the strongest spectral peak: Hann-windowed FFT over up to the last 65536
// samples with parabolic interpolation between bins (about 0.1 Hz for a clean tone at 48 kHz).
// 0 for silence or fewer than 64 samples.
inline double dominant_frequency(const std::vector<float>& samples, int sample_rate) {
    std::size_t n = 1;
    while (n * 2 <= std::min<std::size_t>(samples.size(), 65536)) n *= 2;
    if (n < 64) return 0.0;
    std::vector<std::complex<double>> x(n);
    const std::size_t start = samples.size() - n;
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        x[i] = samples[start + i] * window;
    }
    // Iterative radix-2 FFT.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = x[i + k];
                const auto v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    std::size_t best = 1;
    double best_magnitude = 0.0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double m = std::abs(x[k]);
        if (m > best_magnitude) best_magnitude = m, best = k;
    }
    if (best_magnitude <= 1e-9) return 0.0;
    // Parabolic interpolation on log magnitudes of the neighbouring bins.
    double offset = 0.0;
    if (best + 1 < n / 2) {
        const double a = std::log(std::abs(x[best - 1]) + 1e-30);
        const double b = std::log(best_magnitude);
        const double c = std::log(std::abs(x[best + 1]) + 1e-30);
        const double denominator = a - 2.0 * b + c;
        if (denominator != 0.0) offset = 0.5 * (a - c) / denominator;
    }
    return (static_cast<double>(best) + offset) * sample_rate / static_cast<double>(n);
}

// Level (dBFS, as an RMS sine would read) of the component at `frequency` (Goertzel).
inline double tone_level_dbfs(const std::vector<float>& samples, int sample_rate, double frequency) {
    if (samples.empty()) return -std::numeric_limits<double>::infinity();
    const double w = 2.0 * std::numbers::pi * frequency / sample_rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (const float sample : samples) {
        const double s0 = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    const double amplitude = 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude / std::numbers::sqrt2) : -std::numeric_limits<double>::infinity();
}

// The lag (in frames, 0..max_lag) at which `delayed` best repeats `reference`, by exact
// sample comparison over the last `window` frames; -1 when no lag makes them equal.
inline long exact_lag(const std::vector<float>& reference, const std::vector<float>& delayed, long max_lag,
                      std::size_t window) {
    const std::size_t n = std::min(reference.size(), delayed.size());
    if (n < window + static_cast<std::size_t>(max_lag)) return -1;
    for (long lag = 0; lag <= max_lag; ++lag) {
        bool equal = true;
        for (std::size_t i = n - window; i < n && equal; ++i) equal = delayed[i] == reference[i - lag];
        if (equal) return lag;
    }
    return -1;
}

}  // namespace brevanta::testing

/*
 * Picks one copy loop for the block from the two channel counts, ruling out missing buffers and
 * non-positive counts first so that the later branches can index freely. Equal counts are copied
 * whole, mono and stereo shapes have loops of their own, and a general loop takes the rest. No
 * state is kept between calls.
 */
#include "engine/channel_map.h"

#include <algorithm>
#include <cstring>

namespace brevanta {

namespace {

// The block loops below are written so the compiler can vectorise them: input and output never
// overlap (the library hands us separate buffers), which __restrict tells it.
void spread_mono_to_stereo(const float* __restrict in, float* __restrict out, unsigned long frames) noexcept {
    for (unsigned long f = 0; f < frames; ++f) {
        out[2 * f] = in[f];
        out[2 * f + 1] = in[f];
    }
}

void keep_first_channel(const float* __restrict in, int in_ch, float* __restrict out, unsigned long frames) noexcept {
    // A constant stride is easier to vectorise than the variable one below.
    if (in_ch == 2) {
        for (unsigned long f = 0; f < frames; ++f) out[f] = in[2 * f];
        return;
    }
    for (unsigned long f = 0; f < frames; ++f) out[f] = in[f * in_ch];
}

// Needs in_ch of at least 2: with 6 inputs, frame 1 reads samples 6 and 7.
void keep_first_two(const float* __restrict in, int in_ch, float* __restrict out, unsigned long frames) noexcept {
    for (unsigned long f = 0; f < frames; ++f) {
        out[2 * f] = in[f * in_ch];
        out[2 * f + 1] = in[f * in_ch + 1];
    }
}

}  // namespace

void map_channels(const float* in, int in_ch, float* out, int out_ch, unsigned long frames) noexcept {
    if (out == nullptr || out_ch <= 0) return;
    const size_t out_samples = static_cast<size_t>(frames) * static_cast<size_t>(out_ch);
    // Returning without clearing would leave the buffer's old contents as output.
    if (in == nullptr || in_ch <= 0) {
        std::memset(out, 0, out_samples * sizeof(float));
        return;
    }
    if (in_ch == out_ch) {
        std::memcpy(out, in, out_samples * sizeof(float));
        return;
    }
    if (in_ch == 1) {
        if (out_ch == 2) {
            spread_mono_to_stereo(in, out, frames);
            return;
        }
        for (unsigned long f = 0; f < frames; ++f) std::fill_n(out + f * out_ch, out_ch, in[f]);
        return;
    }
    if (out_ch == 1) {
        keep_first_channel(in, in_ch, out, frames);
        return;
    }
    if (out_ch == 2) {  // in_ch > 2 here
        keep_first_two(in, in_ch, out, frames);
        return;
    }
    // With 2 in and 4 out, n is 2 and outputs 2 and 3 are zeroed; with 6 in and 4 out, the fill is
    // empty.
    const int n = std::min(in_ch, out_ch);
    for (unsigned long f = 0; f < frames; ++f) {
        const float* src = in + f * in_ch;
        float* dst = out + f * out_ch;
        std::copy_n(src, n, dst);
        std::fill(dst + n, dst + out_ch, 0.0f);
    }
}

}  // namespace brevanta

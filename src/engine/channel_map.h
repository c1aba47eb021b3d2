#pragma once

namespace brevanta {

// Maps one block of interleaved 32-bit samples from in_ch input channels to out_ch output
// channels and always fills the whole output block:
//   - one input channel is spread to every output channel;
//   - otherwise channel c is copied for c < min(in_ch, out_ch) and the remaining outputs are silent.
// A missing input block (nullptr) gives silence. Real-time safe: no allocation, lock or I/O.
void map_channels(const float* in, int in_ch, float* out, int out_ch, unsigned long frames) noexcept;

}  // namespace brevanta

// Channel mapping against moving the same bytes, and source discovery over large in-memory
// device lists.
#include "engine/channel_map.h"
#include "support/memory_catalogue.h"
#include "bench_catalogue.h"
#include "window_audio/engine_mirror_host.h"
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned long kFrames = 256;  // one JACK period at the test server's settings

void BM_map_channels(benchmark::State& state) {
    const int in_ch = static_cast<int>(state.range(0));
    const int out_ch = static_cast<int>(state.range(1));
    std::vector<float> in(kFrames * in_ch, 0.25f), out(kFrames * out_ch);
    for (auto _ : state) {
        brevanta::map_channels(in.data(), in_ch, out.data(), out_ch, kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_map_channels)->ArgNames({"in", "out"})->Args({2, 2})->Args({1, 2})->Args({2, 1});

// Reads n floats as fast as a plain loop can: an eight-lane XOR.
std::uint32_t fold(const float* __restrict in, std::size_t n) {
    std::uint32_t lanes[8] = {};
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        for (int j = 0; j < 8; ++j) lanes[j] ^= std::bit_cast<std::uint32_t>(in[i + j]);
    }
    std::uint32_t folded = 0;
    for (std::uint32_t lane : lanes) folded ^= lane;
    return folded;
}

// The floor for an N->M mapping: moving the same bytes with the fastest loops there are. It
// reads the N-channel input once and writes the M-channel output once: the output's bytes are
// copied from the start of the input, and input beyond them is read by fold().
void BM_move_bytes(benchmark::State& state) {
    const int in_ch = static_cast<int>(state.range(0));
    const int out_ch = static_cast<int>(state.range(1));
    std::vector<float> in(kFrames * in_ch, 0.25f), out(kFrames * out_ch);
    const std::size_t in_n = in.size(), out_n = out.size();
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), std::min(in_n, out_n) * sizeof(float));
        if (out_n > in_n) std::memcpy(out.data() + in_n, in.data(), (out_n - in_n) * sizeof(float));
        if (in_n > out_n) benchmark::DoNotOptimize(fold(in.data() + out_n, in_n - out_n));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_move_bytes)->ArgNames({"in", "out"})->Args({2, 2})->Args({1, 2})->Args({2, 1});

// Counters: entries is what the scan offered, cables what it should have offered.
void BM_discovery(benchmark::State& state) {
    brevanta::MemoryCatalogue lib;
    const int cables = brevanta::bench::fill(lib, static_cast<int>(state.range(0)));
    brevanta::LocalMirrorHost local(lib);
    brevanta::MirrorController mirror(local);
    std::size_t entries = 0;
    for (auto _ : state) {
        const auto options = mirror.get_output_devices();
        entries = options.size();
        benchmark::DoNotOptimize(options.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["cables"] = cables;
}
BENCHMARK(BM_discovery)->ArgName("devices")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same scan as the program makes it, through the audio engine's channel: a benchmark engine
// (bench_engine, the real engine's loop over the same catalogue) in a process of its own lists
// the devices afresh for every scan and answers each format check over the channel.
void BM_discovery_through_engine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    brevanta::MemoryCatalogue reference;
    const int cables = brevanta::bench::fill(reference, n);
    setenv("BV_BENCH_DEVICES", std::to_string(n).c_str(), 1);
    brevanta::EngineMirrorHost::Settings settings;
    settings.path = BV_BENCH_ENGINE;
    brevanta::EngineMirrorHost host(settings);
    brevanta::MirrorController mirror(host);
    std::size_t entries = 0;
    for (auto _ : state) {
        host.renew();  // a fresh engine asks for its list again, as a try would
        const auto options = mirror.get_output_devices();
        entries = options.size();
        benchmark::DoNotOptimize(options.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["cables"] = cables;
}
BENCHMARK(BM_discovery_through_engine)->ArgName("devices")->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Channel mapping against memcpy of the same output bytes, and source discovery over large
// in-memory device lists.
#include "audio/channel_map.h"
#include "audio/memory_catalogue.h"
#include "audio/mirror_controller.h"

#include <benchmark/benchmark.h>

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
BENCHMARK(BM_map_channels)->ArgNames({"in", "out"})->Args({2, 2})->Args({1, 2})->Args({2, 1})->Args({16, 2});

// The floor: copying the same number of output bytes.
void BM_memcpy_output(benchmark::State& state) {
    const int out_ch = static_cast<int>(state.range(0));
    std::vector<float> in(kFrames * out_ch, 0.25f), out(kFrames * out_ch);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), out.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_memcpy_output)->ArgName("out")->Arg(1)->Arg(2);

// A catalogue of n devices: a quarter are cables (playback end + recording end), the rest
// ordinary speakers and microphones, all on one host API with a default speaker.
void fill(brevanta::MemoryCatalogue& lib, int n) {
    const int host = lib.add_host_api("ALSA");
    lib.set_default_output(host, lib.add_device("default", host, 2, 2));
    for (int i = 1; i < n; ++i) {
        const std::string id = std::to_string(i / 2);
        if (i % 8 == 1) lib.add_device("Cable " + id + " In (Virtual)", host, 0, 2);
        else if (i % 8 == 2) lib.add_device("Cable " + id + " Out (Virtual)", host, 2, 0);
        else if (i % 2) lib.add_device("Speaker " + id + " (HDMI)", host, 0, 8);
        else lib.add_device("Microphone " + id + " (USB)", host, 1, 0);
    }
}

void BM_discovery(benchmark::State& state) {
    brevanta::MemoryCatalogue lib;
    fill(lib, static_cast<int>(state.range(0)));
    brevanta::MirrorController mirror(lib);
    for (auto _ : state) benchmark::DoNotOptimize(mirror.get_output_devices());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_discovery)->ArgName("devices")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();

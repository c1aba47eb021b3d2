// The audio engine's loop over the discovery benchmarks' catalogue of BV_BENCH_DEVICES devices
// instead of PortAudio: what the window's scan costs through the channel, without a sound system.
#include "bench_catalogue.h"
#include "engine/engine_loop.h"

#include <cstdlib>

int main() {
    brevanta::MemoryCatalogue catalogue;
    const char* devices = std::getenv("BV_BENCH_DEVICES");
    brevanta::bench::fill(catalogue, devices ? std::atoi(devices) : 1000);
    return brevanta::run_engine(catalogue);
}

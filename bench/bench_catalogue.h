#pragma once
// The catalogue the discovery benchmarks scan, in this process or inside a benchmark engine.
#include "support/memory_catalogue.h"

#include <string>

namespace brevanta::bench {

// A catalogue of n devices: a quarter are the two ends of cables that pair ("Cable 7 In" with
// "Cable 7 Out"), the rest ordinary speakers and microphones, all on one host API with a default
// speaker. Returns the number of cables.
inline int fill(MemoryCatalogue& lib, int n) {
    const int host = lib.add_host_api("ALSA");
    lib.set_default_output(host, lib.add_device("default", host, 2, 2));
    int cables = 0;
    for (int i = 1; i < n; ++i) {
        const std::string id = std::to_string(i / 8);
        if (i % 8 == 1 && i + 1 < n) {
            lib.add_device("Cable " + id + " In (Virtual)", host, 0, 2);
            ++cables;
        } else if (i % 8 == 2) {
            lib.add_device("Cable " + id + " Out (Virtual)", host, 2, 0);
        } else if (i % 2) {
            lib.add_device("Speaker " + std::to_string(i) + " (HDMI)", host, 0, 8);
        } else {
            lib.add_device("Microphone " + std::to_string(i) + " (USB)", host, 1, 0);
        }
    }
    return cables;
}

}  // namespace brevanta::bench

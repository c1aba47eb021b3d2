#pragma once
// What feeds the speaker of the JACK server that runs now. Header-only.

#include <jack/jack.h>

#include <string>
#include <vector>

namespace brevanta::testing {

// The ports that feed system:playback_{n}, asked by a short-lived client named `client`; none
// when the server cannot be asked.
inline std::vector<std::string> speaker_feeders(int n, const char* client = "bv_feeders_listener") {
    std::vector<std::string> names;
    jack_client_t* listener = jack_client_open(client, JackNoStartServer, nullptr);
    if (listener == nullptr) return names;
    jack_port_t* port = jack_port_by_name(listener, ("system:playback_" + std::to_string(n)).c_str());
    if (const char** found = port ? jack_port_get_all_connections(listener, port) : nullptr) {
        for (const char** p = found; *p; ++p) names.emplace_back(*p);
        jack_free(found);
    }
    jack_client_close(listener);
    return names;
}

}  // namespace brevanta::testing

#pragma once

#include "common/device_catalogue.h"

#include <string>

namespace brevanta {

// The name our audio library's JACK client goes by: "bv-engine-{pid}". Every stream an engine
// opens on a JACK server (PipeWire's JACK library included) is a port of that client, and another
// engine's JACK host API lists it as a device of that name; the process id keeps two engines'
// clients apart, so a stream never finds its own ports under another engine's name.
std::string engine_stream_client_name(long pid);

// Whether `device` is an engine's stream (its JACK client, named as above) rather than a device
// of the system: never a speaker, a source or a recording end.
bool is_engine_stream(const DeviceInfo& device);

}  // namespace brevanta

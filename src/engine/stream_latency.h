#pragma once

#include "common/device_catalogue.h"

namespace brevanta {

// The shortest latency PortAudio's ALSA host API is asked for, in seconds (see stream_latency).
inline constexpr double kAlsaLatencyFloor = 0.027;

// The latency the mirror suggests for one side of its stream, in seconds. The listener hears the
// mirror live, so it is the shorter of the device's two defaults: the low default wherever the
// library's high default is longer (WASAPI: the device's minimum period against its default
// period). On JACK the server's period stays the block and the mirror adds no latency either
// way, but the shorter setting spares PortAudio's JACK layer work on every block.
//
// On ALSA (host API "ALSA") the low default is too short to ride out an audio server that runs
// late: through ALSA's jack plugin it leaves 2 periods, and there the mirror flagged blocks even
// idle where the high default (8 periods) flagged none. So on ALSA the mirror asks for at
// least kAlsaLatencyFloor, the shortest setting measured to flag no more blocks than the high
// default, idle and with every core busy, but never more than the high default itself.
//
// A default the library does not give (0 or less) is ignored; 0 when it gives neither, which
// leaves the choice to the library.
double stream_latency(const DeviceInfo& device, bool input, const HostApiInfo& host);

}  // namespace brevanta

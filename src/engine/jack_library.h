#pragma once

namespace brevanta {

// Whether the JACK library this process runs (the one PortAudio's JACK host API calls) is
// PipeWire's: pw-jack puts it first in the library path, and some systems install it as the
// only libjack. Its clients then play on the PipeWire session, whose default sink is their
// default speaker. JACK's own library reaches a JACK server, whose speaker is `system` whatever
// a PipeWire session beside it names its default. Asks the library for its version string,
// which PipeWire's says it is ("3.0.0.0 (using PipeWire 0.3.65)"; JACK's own is "1.9.21"): no
// client is opened, nothing is started.
bool jack_library_is_pipewire();

}  // namespace brevanta

#pragma once

#include <string>

namespace brevanta {

// The JACK library the engine reaches its audio server through. PortAudio's JACK host API and the
// JACK watch call whichever libjack the loader found: the JACK server's own, unless PipeWire's
// came first (pw-jack, or a system-wide switch). On a PipeWire desktop where no JACK server
// answers only PipeWire's reaches any device.
//
// Called first in main(), before the engine greets the window. Where a PipeWire session may run
// (pipewire_session_may_run()), the loaded library is not PipeWire's, PipeWire's JACK library is
// installed and no JACK server answers, the engine executes itself again with PipeWire's folder
// first in the library path, as pw-jack starts a program, and this does not return. Without a
// PipeWire session's socket it checks nothing more and opens no JACK client. Returns the
// diagnostic line for the window, "" when there is nothing to say: in the engine so started,
// which library it went through.
std::string reach_pipewire_where_no_jack_server_answers(char** argv);

// Whether the JACK library this process runs (the one PortAudio's JACK host API calls) is
// PipeWire's: pw-jack puts it first in the library path, the engine above does the same, and
// some systems install it as the only libjack. Its clients then play on the PipeWire session,
// whose default sink is their default speaker. JACK's own library reaches a JACK server, whose
// speaker is `system` whatever a PipeWire session beside it names its default. Asks the library
// for its version string, which PipeWire's says it is ("3.0.0.0 (using PipeWire 0.3.65)"; JACK's
// own is "1.9.21"): no client is opened, nothing is started.
bool jack_library_is_pipewire();

}  // namespace brevanta

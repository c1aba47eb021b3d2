#pragma once

namespace brevanta {

// Whether a PipeWire session may be there to connect to: a remote named in the environment
// (PIPEWIRE_REMOTE), or the default one's socket ("pipewire-0") in the runtime folder where
// PipeWire's clients look for it (PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR). One stat, and no
// PipeWire library: a machine without a session pays nothing more.
bool pipewire_session_may_run();

}  // namespace brevanta

#pragma once

namespace brevanta {

// ALSA and JACK print dozens of lines on standard error while PortAudio probes devices (missing
// cards, no JACK server). Standard error is for the program's own failures, so those libraries'
// message hooks are pointed at nothing before PortAudio starts.
void silence_audio_library_chatter();

}  // namespace brevanta

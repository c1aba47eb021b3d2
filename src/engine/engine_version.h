#pragma once

#include <string>
#include <string_view>

namespace brevanta {

// What `bv-engine --version` says, for a user or a script that wants to know which engine sits
// beside the window: the program's version, the protocol it speaks with the window
// (common/wire.h) and the version text of the PortAudio it was linked with. Asking needs
// no audio library started: none of its host APIs is.

// Whether the engine was given exactly the one argument "--version".
bool asks_for_version(int argc, char** argv);

// "bv-engine <program version> protocol <N> <PortAudio's version text>", without a line break.
std::string engine_version_line();

// Writes the line where whoever asked reads it; the engine's exit status (0 once it is written).
int say_engine_version();

// Writes `text` to the engine's standard output, and where a program without a console has none
// (Windows), to the console of the process that started it. False when it went nowhere.
bool write_to_caller(std::string_view text);

}  // namespace brevanta

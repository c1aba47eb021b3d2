// Where the engine has no JACK to watch (off Linux, or built without JACK's development files):
// the watch watches nothing, and a lost stream is found by the loss watch alone.
#include "engine/jack_watch.h"

namespace brevanta {

struct JackWatch::Client {};

JackWatch::JackWatch(const MirrorDevices&, StreamState&, std::function<void()>) {}

JackWatch::~JackWatch() = default;

}  // namespace brevanta

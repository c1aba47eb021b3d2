// Linked into every test executable registered with bv_add_jack_gtest: points JACK clients
// (ours, PortAudio's, the ALSA jack plugin's) at the build's private server and ALSA at the
// test configuration before main runs, so the executable behaves the same under ctest and
// when started by hand. They are always overwritten: tests never touch another server.
#include <cstdlib>

namespace {

struct JackTestEnvironment {
    JackTestEnvironment() {
        setenv("JACK_DEFAULT_SERVER", BV_JACK_SERVER_NAME, 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("ALSA_CONFIG_PATH", BV_ALSA_CONFIG_PATH, 1);
    }
};

const JackTestEnvironment environment;

}  // namespace

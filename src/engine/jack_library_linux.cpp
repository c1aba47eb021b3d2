// PipeWire's JACK library for an engine started plainly on a PipeWire desktop (jack_library.h).
#include "engine/jack_library.h"

#include "engine/library_chatter.h"
#include "engine/pipewire_session.h"

#include <jack/jack.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevanta {

namespace {

// PipeWire's JACK library folder, from libpipewire-0.3's libdir at build time (pw-jack's
// /usr/${LIB}/pipewire-0.3/jack on this system).
constexpr const char* kPipeWireJackFolder = BV_PIPEWIRE_JACK_FOLDER;
// Set in the engine started again: it never starts itself a second time.
constexpr const char* kStartedAgain = "BV_ENGINE_THROUGH_PIPEWIRE_JACK";

// The file the loader took jack_client_open from ("" when it cannot say).
std::string loaded_jack_library() {
    Dl_info info{};
    void* symbol = ::dlsym(RTLD_DEFAULT, "jack_client_open");
    if (symbol == nullptr || ::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

bool is_folder(const char* path) {
    struct stat folder {};
    return ::stat(path, &folder) == 0 && S_ISDIR(folder.st_mode);
}

// The JACK server's name as its clients take it: JACK_DEFAULT_SERVER, else "default".
std::string jack_server_name() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

// Whether the loaded JACK library is jackd2's (version 1.9.x; looked up, as not every JACK
// library has the call).
bool is_jackd2() {
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(::dlsym(RTLD_DEFAULT, "jack_get_version_string"));
    return version != nullptr && std::string_view(version()).starts_with("1.9.");
}

// Whether jackd2's server of that name listens for this user: what jackd2's library connects to
// first for a client, its server's request socket, connected to and closed at once.
bool jackd2_listens() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/dev/shm/jack_" + jack_server_name() + "_" + std::to_string(::getuid()) + "_0";
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    const bool listens = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return listens;
}

// Whether a JACK server answers. With jackd2's library its server's socket says so: a client
// opened and closed would cost some 10 ms of the engine's start where a server runs, and 3 ms
// where none does. Any other library is asked for a client, without starting a server, which
// is closed at once; its complaints about a server that is not there are not printed.
bool jack_server_answers() {
    if (is_jackd2()) return jackd2_listens();
    silence_audio_library_chatter();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("bv-engine-probe", JackNoStartServer, &status);
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

}  // namespace

bool jack_library_is_pipewire() {
    const char* version = jack_get_version_string();
    return version != nullptr && std::strstr(version, "PipeWire") != nullptr;
}

std::string reach_pipewire_where_no_jack_server_answers(char** argv) {
    if (std::getenv(kStartedAgain) != nullptr) {
        const std::string loaded = loaded_jack_library();
        if (jack_library_is_pipewire()) return "No JACK server answers: reaching PipeWire through its JACK library " + loaded;
        return "No JACK server answers, and PipeWire's JACK library in " + std::string(kPipeWireJackFolder) +
               " was not taken: the JACK library is " + (loaded.empty() ? std::string("unknown") : loaded);
    }
    if (!pipewire_session_may_run()) return {};
    const std::string loaded = loaded_jack_library();
    if (loaded.empty() || jack_library_is_pipewire() || !is_folder(kPipeWireJackFolder) || jack_server_answers()) return {};

    // Started again from the same file under its own name (an exec of /proc/self/exe itself would
    // rename the process "exe"), with the same arguments; the standard streams, the channel to
    // the window, and the signal that ends it with the window's process are kept across exec.
    const std::string cannot = "No JACK server answers, and the engine could not start through PipeWire's JACK library: ";
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return cannot + error.message();
    // As pw-jack puts it: PipeWire's folder first, then what the path held, if it was set.
    const char* previous = std::getenv("LD_LIBRARY_PATH");
    const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("LD_LIBRARY_PATH", (kPipeWireJackFolder + (kept ? ":" + *kept : std::string())).c_str(), 1);
    ::setenv(kStartedAgain, "1", 1);
    ::execv(self.c_str(), argv);
    const int failure = errno;
    if (kept) ::setenv("LD_LIBRARY_PATH", kept->c_str(), 1);
    else ::unsetenv("LD_LIBRARY_PATH");
    ::unsetenv(kStartedAgain);
    return cannot + std::strerror(failure);
}

}  // namespace brevanta

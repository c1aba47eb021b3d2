// The audio engine asked for its version on the command line: exactly "--version" gets one line
// with the program's version, the protocol the engine speaks with the window and the version of
// the PortAudio it was linked with; anything else is the engine started by hand, which it refuses.
// Either way no audio starts: no client of it joins the suite's JACK server, as one would the
// moment PortAudio's host APIs started.
#include "common/wire.h"
#include "support/child_wait.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace brevanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct EngineRun {
    int status = -1;  // exit code; -1 when it was killed or did not end within 10 s
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the built engine with `arguments`, its standard input the null device (no channel), its
// standard output and error into files.
EngineRun run_engine(const std::vector<std::string>& arguments) {
    const fs::path folder = fs::temp_directory_path() / ("bv-engine-version-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string out = (folder / "out").string(), err = (folder / "err").string();
    std::vector<std::string> args{BV_ENGINE};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, BV_ENGINE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EngineRun run;
    if (error != 0) {
        run.err = std::string("cannot start " BV_ENGINE ": ") + std::strerror(error);
    } else {
        run.status = testing::wait_for_child(pid, 10s);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            testing::wait_for_child(pid, 10s);
        }
        run.out = slurp(out);
        run.err = slurp(err);
    }
    fs::remove_all(folder);
    return run;
}

// Every client that joins the JACK server while this watches, by name, in the order the server
// tells of them.
class ClientWatch {
public:
    ClientWatch() {
        client_ = jack_client_open("bv_version_watch", JackNoStartServer, nullptr);
        if (!client_) return;
        jack_set_client_registration_callback(client_, &ClientWatch::registered, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~ClientWatch() {
        if (client_) jack_client_close(client_);
    }
    bool watching() const { return client_ != nullptr; }

    // The clients that joined before a marker client, opened and closed now, joined: the server
    // tells its clients of every registration in turn, so by then it has told of all before.
    // The marker's name at the end means it was told of in time.
    std::vector<std::string> joined_so_far() {
        jack_client_t* marker = jack_client_open(kMarker, JackNoStartServer, nullptr);
        if (!marker) return {"(the marker client could not join)"};
        jack_client_close(marker);
        std::unique_lock lock(mutex_);
        told_.wait_for(lock, 5s, [this] { return std::find(joined_.begin(), joined_.end(), kMarker) != joined_.end(); });
        return joined_;
    }

    static constexpr const char* kMarker = "bv_version_marker";

private:
    static void registered(const char* name, int joined, void* self_pointer) {
        if (!joined) return;
        auto* self = static_cast<ClientWatch*>(self_pointer);
        {
            std::lock_guard hold(self->mutex_);
            self->joined_.emplace_back(name);
        }
        self->told_.notify_all();
    }

    jack_client_t* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable told_;
    std::vector<std::string> joined_;
};

struct VersionCase {
    const char* name;
    std::vector<std::string> arguments;
    bool answers;  // with the version line and status 0; else refused as started by hand
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class EngineVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(EngineVersion, SaysItsVersionForExactlyTheOneArgumentAndStartsNoAudio) {
    const VersionCase& c = GetParam();
    ClientWatch watch;
    ASSERT_TRUE(watch.watching()) << "cannot reach the suite's JACK server";

    const EngineRun run = run_engine(c.arguments);

    if (c.answers) {
        const std::string line = std::string("bv-engine ") + BV_PROGRAM_VERSION + " protocol " +
                                 std::to_string(wire::kProtocol) + " " + Pa_GetVersionInfo()->versionText + "\n";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, line);
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "bv-engine is Brevanta's audio engine: Brevanta starts it, it is not started by hand.\n");
    }
    EXPECT_EQ(watch.joined_so_far(), std::vector<std::string>{ClientWatch::kMarker})
        << "a client joined the server while the engine ran: its audio started";
}

INSTANTIATE_TEST_SUITE_P(Arguments, EngineVersion,
                         ::testing::Values(VersionCase{"Version", {"--version"}, true},
                                           VersionCase{"VersionTwice", {"--version", "--version"}, false},
                                           VersionCase{"VersionAndMore", {"--version", "--list"}, false},
                                           VersionCase{"AnotherWord", {"--versions"}, false},
                                           VersionCase{"ShortForm", {"-v"}, false},
                                           VersionCase{"None", {}, false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevanta

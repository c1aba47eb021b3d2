// How long a refresh (⟳) and a choice take through the program's own mirror owner and audio engine
// (MirrorController over EngineMirrorHost, with the real bv-engine), next to the least a PortAudio
// process does for the same, in the same run, on a JACK server of its own with the test rig's
// cable:
//   - refresh: MirrorController::get_output_devices(), what ⟳ asks (a fresh engine lists and
//     checks), with no mirror running and with one running; floor: a fresh PortAudio process that
//     starts and lists every device (portaudio_list), from its start to its end;
//   - choice: startMirroring() on the cable's entry until the cable is linked to the speaker
//     through the mirror; floor: a fresh copy-only PortAudio process (portaudio_copy_floor) from
//     its start until it links the same.
//
//   choice_timer --server NAME --state DIR [--runs N]
//
// Each run prints one line, "choice run=K refresh_ms=… refresh_mirroring_ms=… list_floor_ms=…
// choice_ms=… choice_floor_ms=…", or "choice run=K failed=<what>". The program's own diagnostic
// lines go to standard output as well; the script keeps only these.
#include "jack_timer_support.h"

#include "audio/mirror_controller.h"
#include "engine_channel/engine_mirror_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace bench_jack;
using brevanta::MirrorController;
using brevanta::SourceOption;

class NoConsole final : public brevanta::Console {
public:
    void log(std::string_view, std::string_view) override {}
    void update_status(brevanta::MirrorStatus) override {}
};

struct Figures {
    long long refresh_ms = 0, refresh_mirroring_ms = 0, list_floor_ms = 0, choice_ms = 0, choice_floor_ms = 0;
};

std::optional<SourceOption> cable_in(const std::vector<SourceOption>& options) {
    const auto found = std::find_if(options.begin(), options.end(), [](const SourceOption& o) { return o.label == kCable; });
    if (found == options.end()) return std::nullopt;
    return *found;
}

void wait_until_unlinked(const char* what) {
    for (const auto end = Clock::now() + std::chrono::seconds(10); cable_feeds() > 0 || speaker_feeds() > 0;) {
        if (Clock::now() > end) throw Failed{what};
        std::this_thread::sleep_for(milliseconds(2));
    }
}

Figures one_run(Server& server) {
    Figures f;
    server.start();
    auto cable = start_cable("");
    brevanta::EngineMirrorHost::Settings settings;
    settings.path = BV_ENGINE;
    brevanta::EngineMirrorHost host(settings);
    NoConsole console;
    MirrorController mirror(host, &console);
    if (!cable_in(mirror.get_output_devices())) throw Failed{"the start-up list has no cable"};

    Clock::time_point t = Clock::now();
    const std::optional<SourceOption> listed = cable_in(mirror.get_output_devices());
    f.refresh_ms = ms_since(t);
    if (!listed) throw Failed{"the refresh lists no cable"};

    mirror.select_source(*listed);
    t = Clock::now();
    mirror.startMirroring();
    if (!mirror.running()) throw Failed{"the choice started no mirror"};
    wait_until_linked(std::chrono::seconds(10), "the mirror does not link the cable to the speaker");
    f.choice_ms = ms_since(t);

    t = Clock::now();
    const bool listed_beside = cable_in(mirror.get_output_devices()).has_value();
    f.refresh_mirroring_ms = ms_since(t);
    if (!listed_beside || !mirror.running()) throw Failed{"the refresh beside the mirror failed"};
    mirror.stopMirroring();
    wait_until_unlinked("the stopped mirror's links stay");

    t = Clock::now();
    RigProcess list(BV_PORTAUDIO_LIST, {});
    if (list.wait_exit(milliseconds(30000)) != 0) throw Failed{"the listing floor failed"};
    f.list_floor_ms = ms_since(t);

    t = Clock::now();
    LineChild fresh(floor_args(false));
    wait_until_linked(std::chrono::seconds(10), "the copy-only floor does not link the cable to the speaker");
    f.choice_floor_ms = ms_since(t);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<TimerArgs> args = timer_args(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: choice_timer --server NAME --state DIR [--runs N]\n");
        return 2;
    }
    use_server(args->server);
    Server server(args->server, args->state);
    const int runs = args->runs;
    int failed = 0;
    for (int run = 1; run <= runs; ++run) {
        try {
            const Figures f = one_run(server);
            std::printf("choice run=%d refresh_ms=%lld refresh_mirroring_ms=%lld list_floor_ms=%lld choice_ms=%lld "
                        "choice_floor_ms=%lld\n",
                        run, f.refresh_ms, f.refresh_mirroring_ms, f.list_floor_ms, f.choice_ms, f.choice_floor_ms);
        } catch (const Failed& e) {
            print_failure("choice", run, e.what);
            ++failed;
        }
        std::fflush(stdout);
        server.stop();
    }
    return failed == runs ? 1 : 0;
}

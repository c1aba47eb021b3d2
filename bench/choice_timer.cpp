// How long a refresh (⟳) and a choice take through the program's own mirror owner and audio engine
// (MirrorController over EngineMirrorHost, with the real bv-engine), next to the least a PortAudio
// process does for the same, in the same run, on a JACK server of its own with the test rig's
// cable:
//   - refresh: MirrorController::get_output_devices(), what ⟳ asks (a fresh engine lists and
//     checks), with no mirror running and with one running; floor: a fresh PortAudio process that
//     starts, lists every device and makes the same format checks as the listing
//     (portaudio_list --check ...), from its start to its end;
//   - choice: startMirroring() on the cable's entry until the cable is linked to the speaker
//     through the mirror; floor: a fresh copy-only PortAudio process (portaudio_copy_floor) that
//     makes the same format checks, from its start until it links the same.
// The checks are those the program's own listing asks of its library (the engine's source list),
// recorded once a run on a listing that is not timed, in a child process of their own; a format check can cost far more than a listing (on ALSA it opens
// the device: tens of milliseconds for the JACK plugin's PCM).
//
//   choice_timer --server NAME --state DIR [--runs N]
//
// Each run prints one line, "choice run=K refresh_ms=… refresh_mirroring_ms=… list_floor_ms=…
// choice_ms=… choice_floor_ms=…", or "choice run=K failed=<what>". The program's own diagnostic
// lines go to standard output as well; the script keeps only these.
#include "jack_timer_support.h"

#include "format_checks.h"

#include "engine/portaudio_library.h"
#include "engine/source_list.h"
#include "window_audio/engine_mirror_host.h"
#include "window_audio/mirror_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bench_jack;
using brevanta::MirrorController;
using brevanta::SourceOption;

class NoConsole final : public brevanta::Console {
public:
    void log(std::string_view, brevanta::ConsoleTag) override {}
    void update_status(brevanta::MirrorStatus) override {}
};

// The format checks a listing asks, recorded on their way to the library that answers them.
class CheckRecorder final : public brevanta::DeviceCatalogue {
public:
    explicit CheckRecorder(brevanta::DeviceCatalogue& library) : library_(library) {}
    std::vector<std::string> checks;

    int device_count() override { return library_.device_count(); }
    brevanta::DeviceInfo device_info(int index) override { return library_.device_info(index); }
    brevanta::HostApiInfo host_api_info(int hostapi) override { return library_.host_api_info(hostapi); }
    int supported = 0;

    bool input_supported(const brevanta::StreamSide& side, double rate) override {
        record(true, side, rate);
        return count(library_.input_supported(side, rate));
    }
    bool output_supported(const brevanta::StreamSide& side, double rate) override {
        record(false, side, rate);
        return count(library_.output_supported(side, rate));
    }
    std::vector<bool> formats_supported(const std::vector<brevanta::FormatCheck>& asked) override {
        for (const brevanta::FormatCheck& c : asked) record(c.input, c.side, c.sample_rate);
        std::vector<bool> answers = library_.formats_supported(asked);
        for (const bool a : answers) count(a);
        return answers;
    }

private:
    bool count(bool answer) {
        supported += answer ? 1 : 0;
        return answer;
    }
    void record(bool input, const brevanta::StreamSide& side, double rate) {
        checks.push_back(bench_checks::text(input, side.device, side.channels, rate, side.latency));
    }
    brevanta::DeviceCatalogue& library_;
};

// The checks the program's listing makes (the engine's own source list, over a library that
// starts now, as each listing's engine does), as "--check" arguments, and the line the listing
// floor ends with when its library gives the same answers.
struct ListingChecks {
    std::vector<std::string> args;
    std::string floor_line;
};

// Recorded in a child process of its own, which starts PortAudio as an engine does and ends
// without touching this process's library (the server is started afresh for every run).
ListingChecks listing_checks() {
    int out[2];
    if (::pipe(out) != 0) throw Failed{"no pipe for the listing's checks"};
    const pid_t child = ::fork();
    if (child < 0) throw Failed{"no child for the listing's checks"};
    if (child == 0) {
        ::close(out[0]);
        CheckRecorder recorder(brevanta::portaudio_library());
        NoConsole console;
        (void)brevanta::get_output_devices(recorder, console);
        std::string text = std::to_string(recorder.supported) + "\n";
        for (const std::string& c : recorder.checks) text += c + "\n";
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
    if (lines.size() < 2) throw Failed{"the listing made no format check"};
    ListingChecks checks;
    for (size_t i = 1; i < lines.size(); ++i) checks.args.insert(checks.args.end(), {"--check", lines[i]});
    checks.floor_line = "checks " + lines[0] + " of " + std::to_string(lines.size() - 1);
    return checks;
}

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
    const ListingChecks checks = listing_checks();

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
    RigProcess list(BV_PORTAUDIO_LIST, checks.args);
    if (list.wait_exit(milliseconds(30000)) != 0) throw Failed{"the listing floor failed"};
    f.list_floor_ms = ms_since(t);
    list.read_to_end(milliseconds(5000));
    if (list.output().find(checks.floor_line + "\n") == std::string::npos)
        throw Failed{"the listing floor's checks did not answer as the program's (" + checks.floor_line + ")"};

    t = Clock::now();
    std::vector<std::string> floor = floor_args(false);
    floor.insert(floor.end(), checks.args.begin(), checks.args.end());
    LineChild fresh(floor);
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

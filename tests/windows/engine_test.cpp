// The audio engine as the Windows program runs it: bv-engine.exe started beside the test, with no
// console of its own, in a job that ends it with its parent; the WASAPI devices listed through
// it; a mirror chosen by its label and opened in it; a killed engine found out and replaced by a fresh one that lists
// again; the cable taken away under a mirror and added again. Runs against the PipeWire session
// that scripts/test-windows.sh starts.
#include "window_audio/engine_mirror_host.h"
#include "window_audio/engine_process.h"
#include "wav_analysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

EngineMirrorHost::Settings beside() {
    EngineMirrorHost::Settings settings;
    settings.path = engine_path_beside_executable();
    return settings;
}

constexpr const char* kCablePlayback = "CABLE In 16ch (Virtual Cable)";
constexpr const char* kCableRecording = "CABLE Out 16ch (Virtual Cable)";

// The cable's WASAPI entry ("CABLE In 16ch (Virtual Cable) (8ch)") in a listing; none while the
// engine does not offer it.
std::optional<SourceOption> cable_entry(const SourceListing& listing) {
    // WASAPI gives the cable's playback end its eight channels; MME and DirectSound list it before,
    // with two, under one label of their own ("… (2ch)").
    const std::string wasapi_label = std::string(kCablePlayback) + " (8ch)";
    for (const SourceOption& o : listing.options)
        if (o.label == wasapi_label) return o;
    return std::nullopt;
}

// The listing a renewed host's fresh engine makes, polled for as the window polls (5 s at most).
std::optional<SourceListing> renewed_listing(EngineMirrorHost& host) {
    std::optional<SourceListing> listing;
    for (const auto end = Clock::now() + 5s; !(listing = host.listing_done()) && Clock::now() < end; Sleep(10))
        host.poll();
    return listing;
}

// The PipeWire session of scripts/test-windows.sh, driven through its script, which runs as a
// Unix program: Wine starts one when asked to create a process from an ELF file. Wine gives no
// handle to wait on for it, so the command leaves its exit status in a file when it is done.
class Session {
public:
    Session() {
        const char* script = std::getenv("BV_PIPEWIRE_SCRIPT");
        const char* state = std::getenv("BV_PIPEWIRE_SESSION");
        if (script && state) script_ = script, state_ = state;
    }
    bool known() const { return !script_.empty() && !state_.empty(); }
    // A path in the session's folder, as Unix and as Windows programs name it.
    std::string unix_path(const std::string& name) const { return state_ + "/" + name; }
    static std::string windows_path(const std::string& unix) { return "Z:" + unix; }

    // Runs the script with `arguments`; its output goes to a log in the session's folder.
    // Returns its exit status, or -1 when it did not end within `bound`.
    int run(const std::string& arguments, std::chrono::seconds bound) {
        const std::string done = unix_path("test-command.status");
        std::remove(windows_path(done).c_str());
        std::string command = "/bin/sh -c \"PATH=/usr/local/bin:/usr/bin:/bin; export PATH; sh '" + script_ + "' " + arguments + " >>'" + unix_path("test-command.log") +
                              "' 2>&1; echo $? >'" + done + ".new' && mv '" + done + ".new' '" + done + "'\"";
        STARTUPINFOA info{};
        info.cb = sizeof info;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA("/bin/sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &info, &process))
            return -1;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        for (const auto end = Clock::now() + bound; Clock::now() < end; Sleep(20)) {
            std::ifstream in(windows_path(done));
            int status = -1;
            if (in >> status) return status;
        }
        return -1;
    }

private:
    std::string script_, state_;
};

// 440 Hz on the cable's front left and 660 Hz on its front right, silence on its other six
// channels, for `seconds`.
std::vector<float> two_tones(int seconds) {
    constexpr int kRate = 48000, kChannels = 8;
    std::vector<float> samples(static_cast<std::size_t>(seconds) * kRate * kChannels, 0.0f);
    for (std::size_t f = 0; f < samples.size() / kChannels; ++f) {
        const double t = static_cast<double>(f) / kRate;
        samples[f * kChannels] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
        samples[f * kChannels + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 660.0 * t));
    }
    return samples;
}

// The two tones played into the cable for 3 s while both sinks' monitors are recorded (channels 0
// and 1 the default sink's, 2 and 3 the other's); an empty recording when that failed.
testing::WavData hear_two_tones(Session& session) {
    const std::vector<float> tones = two_tones(3);
    const std::string tones_path = session.unix_path("tones.wav"), heard_path = session.unix_path("heard.wav");
    testing::write_float_wav(Session::windows_path(tones_path), 48000, 8, tones.data(), tones.size() / 8);
    if (session.run("hear '" + session.unix_path("") + "' '" + tones_path + "' '" + heard_path + "'", 30s) != 0) {
        ADD_FAILURE() << "playing into the cable and recording the sinks failed";
        return {};
    }
    return testing::read_wav(Session::windows_path(heard_path));
}

// What a sink carried of the two tones in the middle second of a recording of hear_two_tones, its
// front left in channel `left` and its front right in the next, judged on the best 50 ms window
// (whole cycles of both tones), as the sound test does: Wine's PulseAudio driver leaves gaps when
// the test's player and recorders run beside the mirror. The other sink (the two other channels)
// is judged over the whole second.
struct TwoTonesHeard {
    double left = -1000, right = -1000, left_leak = 0, right_leak = 0;  // dBFS
    int gaps = 0;      // windows more than 1 dB below the best one
    double other = 0;  // the other sink's level, dBFS
};

TwoTonesHeard judge_two_tones(const testing::WavData& heard, int left) {
    const int other_left = left == 0 ? 2 : 0;
    // A part of the middle second of the tones (the mirror adds some 40-60 ms).
    const auto part = [&](int channel, std::size_t begin, std::size_t frames) {
        const auto& c = heard.channels[static_cast<std::size_t>(channel)];
        return std::vector<float>(c.begin() + 48000 + static_cast<long>(begin),
                                  c.begin() + 48000 + static_cast<long>(begin + frames));
    };
    TwoTonesHeard h;
    std::vector<double> lows;
    for (std::size_t at = 0; at + 2400 <= 48000; at += 2400) {
        const double l = testing::tone_level_dbfs(part(left, at, 2400), 48000, 440.0);
        const double r = testing::tone_level_dbfs(part(left + 1, at, 2400), 48000, 660.0);
        lows.push_back(std::min(l, r));
        if (std::min(l, r) > std::min(h.left, h.right)) {
            h.left = l, h.right = r;
            h.left_leak = testing::tone_level_dbfs(part(left, at, 2400), 48000, 660.0);
            h.right_leak = testing::tone_level_dbfs(part(left + 1, at, 2400), 48000, 440.0);
        }
    }
    for (const double low : lows) h.gaps += low < std::min(h.left, h.right) - 1.0;
    h.other = std::max(testing::rms_dbfs(part(other_left, 0, 48000)), testing::rms_dbfs(part(other_left + 1, 0, 48000)));
    return h;
}

// Both tones at the level played, each in its own channel, and nothing at the other sink.
void expect_two_tones(const TwoTonesHeard& h, const char* where) {
    const double played = 20.0 * std::log10(0.5 / std::numbers::sqrt2);
    std::printf("[ measured ] %s, best of 20 windows of 50 ms: left 440 Hz %.2f dBFS, right 660 Hz %.2f dBFS "
                "(played %.2f); separation %.1f / %.1f dB; %d windows with a gap; other sink %.1f dBFS\n",
                where, h.left, h.right, played, h.left - h.left_leak, h.right - h.right_leak, h.gaps, h.other);
    EXPECT_NEAR(h.left, played, 2.0);
    EXPECT_NEAR(h.right, played, 2.0);
    EXPECT_GE(h.left - h.left_leak, 30.0);
    EXPECT_GE(h.right - h.right_leak, 30.0);
    EXPECT_LT(h.other, -60.0) << "sound reached the other sink";
}

TEST(WindowsEngine, ListsOpensAndIsReplacedWhenKilled) {
    const std::string path = engine_path_beside_executable();
    EXPECT_NE(path.find("bv-engine.exe"), std::string::npos) << path;
    EXPECT_EQ(path.find("\\\\"), std::string::npos) << path;
    EngineMirrorHost host(beside());
    const SourceListing listing = host.list_sources();
    const std::optional<SourceOption> cable = cable_entry(listing);
    ASSERT_TRUE(cable) << "no cable offered through the engine " << listing.failure.value_or("");
    // The engine resolves the entry and opens it: two of the recording end's eight channels.
    const MirrorChoice chosen = host.open(cable->label, {});
    ASSERT_EQ(chosen.result, ChoiceResult::opened) << chosen.failure;
    ASSERT_TRUE(chosen.mirror);
    EXPECT_EQ(chosen.mirror->capture_name, kCableRecording);
    EXPECT_EQ(chosen.mirror->input_channels, 2);
    ASSERT_TRUE(host.running());
    EXPECT_FALSE(host.lost());
    const long first = host.engine_pid();
    HANDLE engine = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(first));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(TerminateProcess(engine, 9));
    WaitForSingleObject(engine, 5000);
    CloseHandle(engine);
    std::optional<MirrorLoss> lost;
    for (const auto end = Clock::now() + 3s; !lost && Clock::now() < end;) {
        lost = host.lost();
        if (!lost) std::this_thread::yield();
    }
    ASSERT_TRUE(lost) << "the killed engine was not found out";
    EXPECT_EQ(lost->reason, "the audio engine ended");
    host.drop(3000ms);
    ASSERT_TRUE(host.renew());
    EXPECT_NE(host.engine_pid(), first);
    const std::optional<SourceListing> fresh = renewed_listing(host);
    ASSERT_TRUE(fresh) << "the fresh engine did not list";
    EXPECT_TRUE(cable_entry(*fresh)) << "the fresh engine lists no cable";
    EXPECT_EQ(host.open(cable->label, {}).result, ChoiceResult::opened);
    EXPECT_EQ(host.stop(3000ms), "");
}

// A mirroring engine pushes the deadline the window holds for it (a waitable timer handed on to
// it) on every tick of its watch: it is not taken for hung however long it runs. Suspended, it
// no longer does, and the window finds it not answering within 2 s (1.5 s after its last push).
TEST(WindowsEngine, MirroringEngineKeepsItsDeadlineAndIsLostOnceSuspended) {
    EngineMirrorHost host(beside());
    const std::optional<SourceOption> cable = cable_entry(host.list_sources());
    ASSERT_TRUE(cable) << "no cable offered through the engine";
    ASSERT_EQ(host.open(cable->label, {}).result, ChoiceResult::opened);
    ASSERT_TRUE(host.running());
    std::optional<MirrorLoss> lost;
    for (const auto end = Clock::now() + 4s; !lost && Clock::now() < end; Sleep(20)) lost = host.lost();
    ASSERT_FALSE(lost) << "a mirroring engine was lost: " << lost->reason;

    using SuspendProcess = LONG(WINAPI*)(HANDLE);
    const auto suspend = reinterpret_cast<SuspendProcess>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess")));
    ASSERT_NE(suspend, nullptr);
    HANDLE engine = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, static_cast<DWORD>(host.engine_pid()));
    ASSERT_NE(engine, nullptr);
    const auto suspended = Clock::now();
    ASSERT_EQ(suspend(engine), 0);
    CloseHandle(engine);
    for (const auto end = suspended + 5s; !lost && Clock::now() < end; Sleep(10)) lost = host.lost();
    const auto took = Clock::now() - suspended;
    ASSERT_TRUE(lost) << "the suspended engine was not found out within 5 s";
    EXPECT_EQ(lost->reason, "the audio engine stopped answering");
    EXPECT_LT(took, 2s);
    std::printf("[ measured ] the suspended engine was found not answering %lld ms after it was suspended\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    host.drop(3000ms);
}

// The engine starts and answers whatever this process's standard error is: none at all (a program
// started from Explorer), or a file whose handle is not inheritable (the engine is then given an
// inheritable copy, named in the list of the handles it may inherit).
TEST(WindowsEngine, StartsWithOrWithoutAStandardErrorOfItsParent) {
    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string log = std::string(folder) + "bv-engine-test-stderr.txt";
    HANDLE file = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
    const struct {
        const char* what;
        HANDLE error;
    } cases[] = {{"no standard error", nullptr}, {"a file not inheritable", file}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetStdHandle(STD_ERROR_HANDLE, c.error);
        std::optional<std::string> failure = "not asked";
        long pid = 0;
        {
            EngineMirrorHost host(beside());
            pid = host.engine_pid();  // the one started with the host, which lists below
            failure = host.list_sources().failure;
        }
        SetStdHandle(STD_ERROR_HANDLE, own);
        EXPECT_FALSE(failure) << *failure;
        EXPECT_GT(pid, 0);
    }
    CloseHandle(file);
    DeleteFileA(log.c_str());
}

// The cable is taken away under a running WASAPI mirror: the engine finds the mirror lost (under
// Wine's PulseAudio driver the stream stalls without an error) and a fresh engine started while
// the cable is away does not list it. Once the cable is added again under the same name, the
// first listing after it, as the window's ⟳ makes one (an engine started for it), lists it and
// mirrors it, and the two tones played into the cable reach the default speaker, each in its own
// channel, and not the other sink. (The window's side of the recovery, the tries and the lines,
// is MirrorController's, proven on Linux; a try it makes is such a listing too.)
TEST(WindowsEngine, CableTakenAwayIsLostAndMirroredAgainByAFreshEngineOnceBack) {
    Session session;
    ASSERT_TRUE(session.known()) << "BV_PIPEWIRE_SCRIPT and BV_PIPEWIRE_SESSION name the session (scripts/test-windows.sh)";
    EngineMirrorHost host(beside());
    std::optional<SourceOption> cable = cable_entry(host.list_sources());
    ASSERT_TRUE(cable) << "the engine lists no cable";
    ASSERT_EQ(host.open(cable->label, {}).result, ChoiceResult::opened);
    ASSERT_TRUE(host.running());

    const auto removed = Clock::now();
    ASSERT_EQ(session.run("cable-stop '" + session.unix_path("") + "'", 20s), 0) << "the cable could not be taken away";
    std::optional<MirrorLoss> lost;
    for (const auto end = removed + 10s; !lost && Clock::now() < end; Sleep(10)) lost = host.lost();
    ASSERT_TRUE(lost) << "the mirror was not found lost within 10 s of the cable's removal";
    std::printf("[ measured ] the mirror was found lost %lld ms after the cable was taken away: %s\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removed).count()),
                lost->reason.c_str());
    EXPECT_EQ(lost->reason, "no audio for 1 s");
    host.drop(3000ms);
    ASSERT_TRUE(host.renew());
    const std::optional<SourceListing> away = renewed_listing(host);
    ASSERT_TRUE(away) << "the fresh engine did not list";
    EXPECT_FALSE(cable_entry(*away)) << "a fresh engine lists the cable that was taken away";
    host.end_listing();
    cable.reset();

    ASSERT_EQ(session.run("cable-start '" + session.unix_path("") + "'", 20s), 0) << "the cable could not be added again";
    const auto back = Clock::now();
    int engines = 0;
    // Each as the window's ⟳ asks: a listing by an engine started for it.
    for (const auto end = back + 30s; !cable && Clock::now() < end;) {
        const SourceListing listing = host.list_sources();
        EXPECT_FALSE(listing.failure) << *listing.failure;
        ++engines;
        cable = cable_entry(listing);
    }
    ASSERT_TRUE(cable) << "no fresh engine listed the cable within 30 s of its return";
    // A choice, as the window makes one: an engine started for it resolves the label and opens.
    ASSERT_EQ(host.open(cable->label, {}).result, ChoiceResult::opened);
    ASSERT_TRUE(host.running());
    std::printf("[ measured ] mirroring again %lld ms after the cable was back (%d fresh engine%s)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - back).count()),
                engines, engines == 1 ? "" : "s");
    EXPECT_EQ(engines, 1) << "the first engine started after the cable's return should list it";

    const testing::WavData heard = hear_two_tones(session);
    ASSERT_EQ(heard.channels.size(), 4u);
    ASSERT_GE(heard.frames(), 48000u * 5 / 2) << "the recording is shorter than the tones";
    // Channels 0 and 1: the default sink's monitor; 2 and 3 the other sink's.
    expect_two_tones(judge_two_tones(heard, 0), "after the return");
    EXPECT_FALSE(host.lost());
    EXPECT_EQ(host.stop(3000ms), "");
}

// The render endpoints Wine's mmdevapi keeps in the registry: each one's id, as the default output
// is named by it ("{0.0.0.00000000}.{GUID}"), under its name ("Speaker-A").
std::vector<std::pair<std::string, std::string>> render_endpoints() {
    std::vector<std::pair<std::string, std::string>> found;
    HKEY render = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render", 0,
                      KEY_READ, &render) != ERROR_SUCCESS)
        return found;
    char guid[128];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof guid;
        if (RegEnumKeyExA(render, i, guid, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        char name[512];
        DWORD size = sizeof name;
        const std::string properties = std::string(guid) + "\\Properties";
        if (RegGetValueA(render, properties.c_str(), "{A45C254E-DF1C-4EFD-8020-67D146A850E0},2", RRF_RT_REG_SZ,
                         nullptr, name, &size) == ERROR_SUCCESS)
            found.emplace_back(name, std::string("{0.0.0.00000000}.") + guid);
    }
    RegCloseKey(render);
    return found;
}

// The Windows default output as Wine's own settings set it; the value is removed again (the
// default is then Wine's "PulseAudio" endpoint, which follows the sound server's default sink)
// when this goes.
class DefaultOutput {
public:
    static constexpr const char* kKey = "Software\\Wine\\Drivers\\winepulse.drv";
    bool set(const std::string& endpoint) {
        set_ = true;
        return RegSetKeyValueA(HKEY_CURRENT_USER, kKey, "DefaultOutput", REG_SZ, endpoint.c_str(),
                               static_cast<DWORD>(endpoint.size() + 1)) == ERROR_SUCCESS;
    }
    ~DefaultOutput() {
        if (set_) RegDeleteKeyValueA(HKEY_CURRENT_USER, kKey, "DefaultOutput");
    }

private:
    bool set_ = false;
};

// Under a running mirror the Windows default output changes (to Speaker-A, from Wine's PulseAudio
// endpoint, which plays to Speaker-B): the engine says so within 2 s, while its own library still
// has the former default; then, as the window moves the mirror, a fresh engine lists the cable
// with Speaker-A as the default speaker and mirrors it there: the two tones reach Speaker-A, each
// in its own channel, and nothing reaches Speaker-B. All of it within 2 s of the change.
TEST(WindowsEngine, DefaultSpeakerChangedUnderAMirrorIsSaidAndAFreshEngineMirrorsToTheNewOne) {
    Session session;
    ASSERT_TRUE(session.known()) << "BV_PIPEWIRE_SCRIPT and BV_PIPEWIRE_SESSION name the session (scripts/test-windows.sh)";
    EngineMirrorHost host(beside());
    const std::optional<SourceOption> cable = cable_entry(host.list_sources());
    ASSERT_TRUE(cable) << "the engine lists no cable";
    MirrorChoice chosen = host.open(cable->label, {});
    ASSERT_EQ(chosen.result, ChoiceResult::opened) << chosen.failure;
    ASSERT_EQ(chosen.mirror->speaker_name, "PulseAudio") << "the default output is not Wine's own endpoint";
    ASSERT_TRUE(host.running());
    EXPECT_FALSE(host.default_speaker_changed()) << "a change was said before any was made";

    const auto endpoints = render_endpoints();
    std::string speaker_a, names;
    for (const auto& [name, id] : endpoints) {
        names += " '" + name + "'";
        if (name == "Speaker-A") speaker_a = id;
    }
    ASSERT_FALSE(speaker_a.empty()) << "no render endpoint named Speaker-A in the registry; found:" << names;
    DefaultOutput default_output;
    const auto changed = Clock::now();
    ASSERT_TRUE(default_output.set(speaker_a));
    bool told = false;
    for (const auto end = changed + 2s; !told && Clock::now() < end; Sleep(10)) told = host.default_speaker_changed();
    const auto told_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed);
    ASSERT_TRUE(told) << "the engine did not say within 2 s that the default speaker changed";
    EXPECT_FALSE(host.lost());

    // As the window moves the mirror: stopped, a fresh engine, the cable found by its name.
    EXPECT_EQ(host.stop(3000ms), "");
    ASSERT_TRUE(host.renew());
    const std::optional<SourceListing> fresh = renewed_listing(host);
    ASSERT_TRUE(fresh && cable_entry(*fresh)) << "the fresh engine lists no cable";
    chosen = host.open(cable->label, {});
    ASSERT_EQ(chosen.result, ChoiceResult::opened) << chosen.failure;
    EXPECT_EQ(chosen.mirror->speaker_name, "Speaker-A") << "the fresh engine's default speaker";
    ASSERT_TRUE(host.running());
    const auto moved_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed);
    std::printf("[ measured ] the engine said the default speaker changed %lld ms after the change; a fresh engine "
                "mirrored to it %lld ms after the change\n",
                static_cast<long long>(told_after.count()), static_cast<long long>(moved_after.count()));
    EXPECT_LT(moved_after, 2000ms);

    const testing::WavData heard = hear_two_tones(session);
    ASSERT_EQ(heard.channels.size(), 4u);
    ASSERT_GE(heard.frames(), 48000u * 5 / 2) << "the recording is shorter than the tones";
    // The recording holds Speaker-B's monitor in channels 0 and 1 (the former default), Speaker-A's
    // in 2 and 3.
    expect_two_tones(judge_two_tones(heard, 2), "at the new default");
    EXPECT_FALSE(host.lost());
    EXPECT_EQ(host.stop(3000ms), "");
}

// The engine's parent is ended as a newer copy of the program ends an older one: the engine goes
// with it (its job kills it when the parent's handle to the job closes).
TEST(WindowsEngine, EndsWithItsParent) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::string self = engine_path_beside_executable();
    const std::string parent_path = self.substr(0, self.find_last_of("\\/") + 1) + "engine_parent.exe";
    STARTUPINFOA info{};
    info.cb = sizeof info;
    info.dwFlags = STARTF_USESTDHANDLES;
    info.hStdOutput = write_end;
    info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION parent{};
    std::string command = "\"" + parent_path + "\"";
    ASSERT_TRUE(CreateProcessA(parent_path.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &info, &parent))
        << GetLastError();
    CloseHandle(write_end);
    char text[32] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(read_end, text, sizeof text - 1, &got, nullptr));
    CloseHandle(read_end);
    const DWORD engine_pid = static_cast<DWORD>(std::atol(text));
    ASSERT_GT(engine_pid, 0u) << text;
    HANDLE engine = OpenProcess(SYNCHRONIZE, FALSE, engine_pid);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(WaitForSingleObject(engine, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(TerminateProcess(parent.hProcess, 9));
    const auto sent = Clock::now();
    const DWORD waited = WaitForSingleObject(engine, 5000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    std::printf("[ measured ] the engine ended %lld ms after its parent\n", static_cast<long long>(took.count()));
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the engine outlived its parent";
    EXPECT_LT(took, 1000ms);
    CloseHandle(engine);
    CloseHandle(parent.hProcess);
    CloseHandle(parent.hThread);
}

}  // namespace
}  // namespace brevanta

#pragma once

#include "audio/mirror_host.h"
#include "engine_channel/engine_client.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevanta {

// The mirror in the audio engine's process: this object is the window's view of the engine's
// audio library (discovery asks through it) and the owner of the engine itself. An engine that
// fails (ends, stops answering, breaks the protocol, misses a deadline) is ended and, when asked
// for again, replaced by a fresh one, which lists the devices anew. The engine is started at
// construction and its device list asked for at once, so that both overlap with whatever the
// caller builds next.
class EngineMirrorHost final : public MirrorHost, private AudioLibrary {
public:
    struct Settings {
        // The engine's executable; engine_path_beside_executable() in the program.
        std::string path;
        EngineClient::Limits limits{};
        std::chrono::milliseconds list_timeout{5000};   // the device list and each format check
        std::chrono::milliseconds open_timeout{5000};
    };
    explicit EngineMirrorHost(Settings settings);
    ~EngineMirrorHost() override;

    AudioLibrary& library() override { return *this; }
    void start(const MirrorPlan& plan, const MirrorWatch::Settings& watch) override;
    bool running() const override { return running_; }
    std::string stop(std::chrono::milliseconds timeout) override;
    bool settled(std::chrono::milliseconds) override { return true; }  // a stop never outlives its engine
    std::optional<std::string> lost() override;
    void drop(std::chrono::milliseconds timeout) override;
    void set_loss_wake(std::function<void()>) override {}
    bool default_speaker_changed() override;

    void poll() override;
    bool wakes_by_events() const override { return EngineProcess::has_readable_fd(); }
    int wake_fd() const override { return engine_ ? engine_->readable_fd() : -1; }
    std::optional<std::chrono::steady_clock::time_point> next_due() const override {
        return engine_ ? engine_->next_deadline() : std::nullopt;
    }
    bool renewable() const override { return true; }
    std::string failure() override;
    std::string lasting_failure() override;
    void renew() override;
    bool begin_listing() override;
    bool listing_done() override;

    unsigned generation() const override { return generation_; }

    // The running engine's process id (0 when none runs): for tests and diagnostics.
    long engine_pid() const;

private:
    // AudioLibrary, answered by the engine.
    int device_count() override;
    DeviceInfo device_info(int index) override;
    HostApiInfo host_api_info(int hostapi) override;
    bool input_supported(const StreamSide& input, double sample_rate) override;
    bool output_supported(const StreamSide& output, double sample_rate) override;
    std::unique_ptr<AudioStream> open_duplex(const StreamSide&, const StreamSide&, double, MirrorCallback&) override;

    // The engine, started when none runs; throws AudioError when it cannot be.
    EngineClient& engine();
    // Takes the answer `get` brings (a request's, or one already asked for) as a T. The engine's
    // refusal is thrown as an AudioError; an engine that fails is ended and its failure thrown as
    // an AudioError too.
    template <typename T, typename Get>
    T answer(const Get& get);
    // Asks the engine and takes its answer as a T, as answer() does.
    template <typename T>
    T ask(const wire::Request& request, std::chrono::milliseconds timeout);
    // The engine's list, asked for once per engine.
    const wire::DeviceList& list();
    bool check(bool input, const StreamSide& side, double sample_rate);
    // Ends the engine (it is replaced when next needed).
    void end_engine(const std::string& why);

    Settings settings_;
    std::unique_ptr<EngineClient> engine_;
    std::optional<wire::DeviceList> list_;
    bool running_ = false;
    unsigned generation_ = 0;  // engines started so far
    // Why the last engine could not be started ("" once one was), and whether the last engine
    // that greeted spoke another protocol (an update replaced the executable under us).
    std::string start_failure_;
    bool other_version_ = false;
};

}  // namespace brevanta

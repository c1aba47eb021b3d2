#pragma once

#include "window_audio/mirror_host.h"
#include "window_audio/engine_client.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevanta {

// The mirror in the audio engine's process: the owner of the engine, and through library() the
// window's view of the engine's audio library (discovery asks through it). An engine that
// fails (ends, stops answering, breaks the protocol, misses a deadline) is ended and replaced by
// a fresh one when one is next made (renew, list_afresh); a query of the library never starts
// one. The audio library fixes its device list when it starts, so every listing (list_afresh)
// has an engine of its own, started for it: in place of an idle engine, or beside the engine of
// a running mirror, which it leaves as it is and which ends once the listing is taken
// (end_listing). The engine is started at construction and its device list asked for at once, so
// that both overlap with whatever the caller builds next; the first listing takes that list.
class EngineMirrorHost final : public MirrorHost {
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

    DeviceCatalogue& library() override { return catalogue_; }
    void start(const MirrorPlan& plan, const WatchSettings& watch) override;
    bool running() const override { return running_; }
    std::string stop(std::chrono::milliseconds timeout) override;
    bool settled(std::chrono::milliseconds) override { return true; }  // a stop never outlives its engine
    std::optional<MirrorLoss> lost() override;
    void drop(std::chrono::milliseconds timeout) override;
    bool default_speaker_changed() override;

    void poll() override;
    bool wakes_by_events() const override { return EngineProcess::has_readable_fd(); }
    int wake_fd() const override { return engine_ ? engine_->readable_fd() : -1; }
    std::optional<std::chrono::steady_clock::time_point> next_due() const override;
    bool renewable() const override { return true; }
    std::string lasting_failure() override;
    bool renew() override;
    bool listing_done() override;
    bool list_afresh() override;
    void end_listing() override;

    unsigned generation() const override { return generation_; }

    // The running engine's process id (0 when none runs): for tests and diagnostics. While a
    // mirror runs, its engine's.
    long engine_pid() const;
    // Requests sent to engines so far: for tests and diagnostics.
    unsigned long requests_sent() const { return requests_; }

private:
    // Asks the engine (started when none runs) for its list without waiting for it; false when
    // no engine could be started or asked.
    bool begin_listing();

    // The engine's library as discovery sees it: the latest list, and format checks asked of
    // the engine that made it. Streams are opened in the engine by start().
    class Catalogue final : public DeviceCatalogue {
    public:
        explicit Catalogue(EngineMirrorHost& host) : host_(host) {}
        int device_count() override;
        DeviceInfo device_info(int index) override;
        HostApiInfo host_api_info(int hostapi) override;
        bool input_supported(const StreamSide& input, double sample_rate) override;
        bool output_supported(const StreamSide& output, double sample_rate) override;
        std::vector<bool> formats_supported(const std::vector<FormatCheck>& checks) override;

    private:
        EngineMirrorHost& host_;
    };

    // The engine, started when none runs; throws AudioError when it cannot be.
    EngineClient& engine();
    // A fresh engine; throws AudioError when it cannot be started.
    std::unique_ptr<EngineClient> start_engine();
    // Takes the answer `get` brings (a request's, or one already asked for) from the engine in
    // `slot` as a T. The engine's refusal is thrown as an AudioError; an engine that fails is
    // ended and its failure thrown as an AudioError too.
    template <typename T, typename Get>
    T answer(std::unique_ptr<EngineClient>& slot, const Get& get);
    // Asks the engine in `slot` (engine_ when none is named) and takes its answer as a T, as
    // answer() does.
    template <typename T>
    T ask(const wire::Request& request, std::chrono::milliseconds timeout);
    template <typename T>
    T ask(std::unique_ptr<EngineClient>& slot, const wire::Request& request, std::chrono::milliseconds timeout);
    void send(EngineClient& client, const wire::Request& request, std::chrono::milliseconds timeout);
    // The latest list, waited for when it was asked for; throws AudioError when there is none.
    const wire::DeviceList& list();
    // The engine in `slot` made the latest list.
    void listed(std::unique_ptr<EngineClient>& slot);
    // Where the engine that made the latest list is kept; throws AudioError when it has gone.
    std::unique_ptr<EngineClient>& lister();
    bool check(bool input, const StreamSide& side, double sample_rate);
    // Ends the engine (it is replaced when next needed).
    void end_engine(const std::string& why);
    // Ends the engine in `slot` for a failure, said on standard output, or, with `why` empty,
    // because it is of no more use, unsaid (one that had failed is said all the same). Its list,
    // if it made the latest, goes with a failure and stays otherwise.
    void end_engine(std::unique_ptr<EngineClient>& slot, const std::string& why);

    Settings settings_;
    Catalogue catalogue_{*this};
    // The running mirror's engine, or the one that opens the next; a listing engine beside a
    // running mirror.
    std::unique_ptr<EngineClient> engine_;
    std::unique_ptr<EngineClient> lister_;
    std::optional<wire::DeviceList> list_;
    // The engine that made list_ (nullptr once it has ended), and why there is no list when the
    // last listing failed.
    const EngineClient* listed_by_ = nullptr;
    std::string list_failure_;
    // The engine started at construction has not been listed for anybody yet.
    bool unclaimed_ = false;
    unsigned long requests_ = 0;
    bool running_ = false;
    unsigned generation_ = 0;  // engines started so far
    // Why the last engine could not be started ("" once one was), and the other protocol the last
    // engine that greeted spoke, if it did (an update replaced the executable under us).
    std::string start_failure_;
    std::optional<uint32_t> other_version_;
    // The last reason an engine ended for, as said on standard output ("" since one worked).
    std::string said_ended_;
    // The lines the last engine that listed said as it started (and any said since): another
    // engine that says the same as it starts says nothing new.
    std::vector<std::string> start_lines_said_;
};

}  // namespace brevanta

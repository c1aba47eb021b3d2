#pragma once

#include "window_audio/mirror_host.h"
#include "window_audio/engine_client.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevanta {

// The mirror in the audio engine's process: the owner of the engine, which lists the drop-down's
// entries and resolves and opens a chosen label against its own library (the window asks for
// what it shows and opens, and no more). An engine that fails (ends, stops answering, breaks the
// protocol, misses a deadline) is ended and replaced by a fresh one when one is next made
// (list_sources, open, renew). The audio library fixes its device list when it starts, so every
// listing (list_sources) and every choice (open) has an engine of its own, started for it: in
// place of an idle engine, or, for a listing, beside the engine of a running mirror, which it
// leaves as it is; an engine that listed ends once its entries are taken, one that was asked to
// open ends unless it plays the mirror. A try after a loss opens in the engine renew() started,
// once it has listed. The engine is started at construction and its entries asked for at once,
// so that both overlap with whatever the caller builds next; the first listing takes them.
class EngineMirrorHost final : public MirrorHost {
public:
    struct Settings {
        // The engine's executable; engine_path_beside_executable() in the program.
        std::string path;
        EngineClient::Limits limits{};
        std::chrono::milliseconds list_timeout{5000};   // the entries, their format checks included
        std::chrono::milliseconds open_timeout{5000};   // a choice's resolution and open
    };
    explicit EngineMirrorHost(Settings settings);
    ~EngineMirrorHost() override;

    SourceListing list_sources() override;
    MirrorChoice open(const std::string& label, const WatchSettings& watch) override;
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
    std::optional<SourceListing> listing_done() override;
    void end_listing() override;

    // Engines started so far: for tests and diagnostics.
    unsigned generation() const { return generation_; }
    // The running engine's process id (0 when none runs): for tests and diagnostics. While a
    // mirror runs, its engine's.
    long engine_pid() const;
    // Called with the engine's process id as each listing's entries come, while that engine still
    // runs (a listing's engine ends once its entries are taken): for tests and diagnostics.
    void set_on_listed(std::function<void(long pid)> on_listed) { on_listed_ = std::move(on_listed); }
    // Requests sent to engines so far: for tests and diagnostics.
    unsigned long requests_sent() const { return requests_; }

private:
    // Asks the engine (started when none runs) for its entries without waiting for them; false
    // when no engine could be started or asked.
    bool begin_listing();

    // The engine, started when none runs; throws AudioError when it cannot be.
    EngineClient& engine();
    // A fresh engine; throws AudioError when it cannot be started.
    std::unique_ptr<EngineClient> start_engine();
    // The engine a choice opens in: the idle one that listed for it (renewed, or started with the
    // host and not claimed yet), its entries taken if they are still on their way; else a fresh
    // one. Throws AudioError when none can be had.
    EngineClient& engine_for_choice(bool claimed);
    // Takes the answer `get` brings (a request's, or one already asked for) from the engine in
    // `slot` as a T. The engine's refusal is thrown as an AudioError; an engine that fails is
    // ended and its failure thrown as an AudioError too.
    template <typename T, typename Get>
    T answer(std::unique_ptr<EngineClient>& slot, const Get& get);
    template <typename T>
    T ask(const wire::Request& request, std::chrono::milliseconds timeout);
    void send(EngineClient& client, const wire::Request& request, std::chrono::milliseconds timeout);
    // The engine in `slot` made the latest list.
    void listed(std::unique_ptr<EngineClient>& slot);
    // The engine in `slot` answered as an engine of our own protocol.
    void answered(std::unique_ptr<EngineClient>& slot);
    // Ends the engine (it is replaced when next needed).
    void end_engine(const std::string& why);
    // Ends the engine in `slot` for a failure, said on standard output, or, with `why` empty,
    // because it is of no more use, unsaid (one that had failed is said all the same). Its list,
    // if it made the latest, goes with a failure and stays otherwise.
    void end_engine(std::unique_ptr<EngineClient>& slot, const std::string& why);
    // No list is held from here on: the next one is asked for.
    void forget_list();

    Settings settings_;
    // The running mirror's engine, or the one that opens the next; a listing engine beside a
    // running mirror.
    std::unique_ptr<EngineClient> engine_;
    std::unique_ptr<EngineClient> lister_;
    std::optional<SourceListing> list_;
    // The engine that made list_ (nullptr once it has ended), and why there is no list when the
    // last listing failed.
    const EngineClient* listed_by_ = nullptr;
    std::string list_failure_;
    // The engine started at construction has not been listed for anybody yet.
    bool unclaimed_ = false;
    unsigned long requests_ = 0;
    std::function<void(long)> on_listed_;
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

// On a Linux desktop the default speaker is PipeWire's: its session manager keeps the default sink
// in the "default" metadata object, under "default.audio.sink". PortAudio (through PipeWire's JACK
// library) names its default output once, at start, and its clients are told nothing when the
// default changes; so the engine watches that key with a PipeWire client of its own, on a thread
// loop of its own, and tells `changed` when the default has moved away from the sink the mirror
// plays to (DefaultSpeakerMoves decides; this file feeds it and keeps its wait).
//
// It tells it a little after the change (kSettle): a default that changes because its sink went
// away is first the running mirror's loss (the JACK watch sees the ports go and has the loss watch
// report it at once), which a fresh engine recovers from on the new default;
// only a default that changed under a mirror whose devices are all there is a move.
//
// When the session manager starts again, its "default" metadata goes and comes back under another
// id: the watch lets the old one go and binds the new one, whose values are named like any other.
//
// Only an engine whose JACK library is PipeWire's plays on the session: one on JACK's own library
// plays on a JACK server (its speaker `system`, which never moves), however the default of a
// PipeWire session beside it changes. Such an engine, or one without a PipeWire session (a
// machine without PipeWire), has no desktop default to follow: nothing is watched, nothing is
// said, and PipeWire's library is not started.
#include "engine/default_speaker_watch.h"
#include "engine/default_speaker_moves.h"
#include "engine/jack_library.h"
#include "engine/pipewire_session.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/utils/json.h>

#include <cstring>
#include <ctime>
#include <string>

namespace brevanta {

namespace {

constexpr const char* kDefaultSink = "default.audio.sink";
constexpr int kReadyWithinSeconds = 1;
constexpr long kSettleNanoseconds = 600'000'000;

// Lives, as the watch does, for the rest of the process; everything but `changed` is touched on
// the loop's thread only, or under its lock.
struct Watch {
    std::function<void()> changed;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_metadata* metadata = nullptr;  // the "default" metadata bound, if any
    uint32_t metadata_id = SPA_ID_INVALID;
    spa_hook core_listener{};
    spa_hook registry_listener{};
    spa_hook metadata_listener{};
    spa_source* settle = nullptr;  // the timer that tells `changed`
    int pending = 0;      // the sync whose end means every current value has been seen
    bool ready = false;   // it has, or the connection failed
    DefaultSpeakerMoves moves;
};

// The sink a value of the key names: its "name" ({ "name": "bv_speaker_b" }, spelt as whoever
// set it spells it), else the value as it is.
std::string sink_name(const char* value) {
    spa_json json[2];
    spa_json_init(&json[0], value, std::strlen(value));
    if (spa_json_enter_object(&json[0], &json[1]) > 0) {
        char key[64];
        char name[512];
        while (spa_json_get_string(&json[1], key, sizeof key) > 0) {
            if (std::strcmp(key, "name") == 0) {
                if (spa_json_get_string(&json[1], name, sizeof name) > 0) return name;
                break;
            }
            const char* skipped = nullptr;
            if (spa_json_next(&json[1], &skipped) <= 0) break;
        }
    }
    return value;
}

int on_property(void* data, uint32_t subject, const char* key, const char*, const char* value) {
    auto* w = static_cast<Watch*>(data);
    // A default that is cleared names no speaker: the mirror plays on where it plays.
    if (subject != PW_ID_CORE || key == nullptr || std::strcmp(key, kDefaultSink) != 0 || value == nullptr) return 0;
    if (w->moves.named(sink_name(value)) && w->settle) {
        timespec after{0, kSettleNanoseconds};
        pw_loop_update_timer(pw_thread_loop_get_loop(w->loop), w->settle, &after, nullptr, false);
    }
    return 0;
}

void on_settled(void* data, uint64_t) {
    auto* w = static_cast<Watch*>(data);
    if (w->moves.waited()) w->changed();
}

const pw_metadata_events kMetadataEvents = [] {
    pw_metadata_events e{};
    e.version = PW_VERSION_METADATA_EVENTS;
    e.property = on_property;
    return e;
}();

void on_global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    auto* w = static_cast<Watch*>(data);
    if (w->metadata || std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || props == nullptr) return;
    const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
    if (name == nullptr || std::strcmp(name, "default") != 0) return;
    w->metadata = static_cast<pw_metadata*>(pw_registry_bind(w->registry, id, type, PW_VERSION_METADATA, 0));
    if (!w->metadata) return;
    w->metadata_id = id;
    pw_metadata_add_listener(w->metadata, &w->metadata_listener, &kMetadataEvents, w);
    // The metadata's values come before the end of this second round trip.
    w->pending = pw_core_sync(w->core, PW_ID_CORE, w->pending);
}

// The session manager that kept the metadata has gone (it may start again, and make another).
void on_global_remove(void* data, uint32_t id) {
    auto* w = static_cast<Watch*>(data);
    if (!w->metadata || id != w->metadata_id) return;
    spa_hook_remove(&w->metadata_listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(w->metadata));
    w->metadata = nullptr;
    w->metadata_id = SPA_ID_INVALID;
}

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = on_global;
    e.global_remove = on_global_remove;
    return e;
}();

void on_done(void* data, uint32_t id, int seq) {
    auto* w = static_cast<Watch*>(data);
    if (id != PW_ID_CORE || seq != w->pending || w->ready) return;
    w->ready = true;
    pw_thread_loop_signal(w->loop, false);
}

void on_error(void* data, uint32_t id, int, int, const char*) {
    auto* w = static_cast<Watch*>(data);
    if (id != PW_ID_CORE || w->ready) return;
    w->ready = true;  // the session went before the watch was ready: no wait for it
    pw_thread_loop_signal(w->loop, false);
}

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = on_done;
    e.error = on_error;
    return e;
}();

}  // namespace

std::string watch_default_speaker(std::function<void()> changed) {
    // An engine on a JACK server, or without a session, does not even start the library: its
    // context alone holds some megabytes.
    if (!jack_library_is_pipewire() || !pipewire_session_may_run()) return {};
    pw_init(nullptr, nullptr);
    // Never freed: it watches for the rest of the process, and the engine leaves without
    // tearing anything down.
    static Watch* const w = new Watch;
    w->changed = std::move(changed);
    w->loop = pw_thread_loop_new("bv-default-speaker", nullptr);
    if (!w->loop) return "cannot start a PipeWire thread loop";
    w->context = pw_context_new(pw_thread_loop_get_loop(w->loop), nullptr, 0);
    if (!w->context) return "cannot make a PipeWire context";
    pw_thread_loop_lock(w->loop);
    if (pw_thread_loop_start(w->loop) < 0) {
        pw_thread_loop_unlock(w->loop);
        return "cannot start a PipeWire thread loop";
    }
    w->core = pw_context_connect(w->context, nullptr, 0);
    if (!w->core) {
        // No PipeWire session runs: no default of a desktop's to follow, and nothing of the
        // client's is kept (its context holds some megabytes).
        pw_thread_loop_unlock(w->loop);
        pw_thread_loop_stop(w->loop);
        pw_context_destroy(w->context);
        pw_thread_loop_destroy(w->loop);
        w->context = nullptr;
        w->loop = nullptr;
        pw_deinit();
        return {};
    }
    pw_core_add_listener(w->core, &w->core_listener, &kCoreEvents, w);
    w->registry = pw_core_get_registry(w->core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(w->registry, &w->registry_listener, &kRegistryEvents, w);
    w->settle = pw_loop_add_timer(pw_thread_loop_get_loop(w->loop), on_settled, w);
    w->pending = pw_core_sync(w->core, PW_ID_CORE, 0);
    // The library starts after this returns: the default it sees is at latest the one seen here,
    // so no change after it is missed. A session that does not answer within the bound is watched
    // all the same, from whatever value comes first.
    while (!w->ready) {
        if (pw_thread_loop_timed_wait(w->loop, kReadyWithinSeconds) != 0) break;
    }
    pw_thread_loop_unlock(w->loop);
    return {};
}

}  // namespace brevanta

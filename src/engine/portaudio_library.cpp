#include "engine/portaudio_library.h"

#include "engine/jack_client_name.h"
#include "engine/library_chatter.h"
#include "engine/stream_state.h"
#include "engine/wasapi_settings.h"
#include "common/com_apartment.h"

#include <portaudio.h>

#ifdef BREVANTA_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace brevanta {

namespace {

// PortAudio's home: the thread that initialises it and then stays for the rest of the process,
// so that what the library set up there (on Windows, its COM apartment and the device objects
// made in it) outlives every stream. It is never torn down: see portaudio_library.h.
struct Home {
    std::mutex lock;
    std::condition_variable changed;
    bool initialised = false;
    PaError error = paNoError;
};

Home& home() {
    static auto* home = new Home;  // never destroyed: its thread waits on it until the process ends
    return *home;
}

void start_home() {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            ComApartment com;
            silence_audio_library_chatter();
            name_jack_client();
            const PaError error = com.ready() ? Pa_Initialize() : paUnanticipatedHostError;
            {
                std::lock_guard<std::mutex> hold(home().lock);
                home().error = error;
                home().initialised = true;
            }
            home().changed.notify_all();
            serve_apartment_forever();
        }).detach();
    });
}

// Starts the home thread if nobody has, and waits until it has initialised the library.
PaError initialise() {
    start_home();
    std::unique_lock<std::mutex> hold(home().lock);
    home().changed.wait(hold, [] { return home().initialised; });
    return home().error;
}

[[noreturn]] void fail(PaError error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo(); host && host->errorText && *host->errorText) {
            text += std::string(" (") + host->errorText + ")";
        }
    }
    throw AudioError(text);
}

void check(PaError error) {
    if (error < 0) fail(error);
}

// Every thread that calls into the library holds a ComApartment (common/com_apartment.h).
// Wine lets a thread without COM through where Windows refuses; this refuses everywhere.
void require_com() {
    if (!com_ready_on_this_thread()) {
        throw AudioError("this thread has not set up COM, which the audio library needs on every thread that "
                         "calls it");
    }
}

PaStreamParameters parameters(const StreamSide& side) {
    const PaDeviceInfo* device = Pa_GetDeviceInfo(side.device);
    if (!device) fail(paInvalidDevice);
    PaStreamParameters p{};
    p.device = side.device;
    p.channelCount = side.channels;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = side.latency;
    p.hostApiSpecificStreamInfo = side.auto_convert ? wasapi_auto_convert_settings() : nullptr;
    return p;
}

// Forwards PortAudio's block to the mirror's state; see StreamState::process.
int forward_block(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags flags, void* user) {
    static_cast<StreamState*>(user)->process(static_cast<const float*>(input), static_cast<float*>(output),
                                                frames, flags);
    return paContinue;
}

// PortAudio's notice that the stream ended: after a stop, or when the library or the host ended
// it (ALSA's callback thread that gave up, say). Runs on the library's thread; one atomic store.
void forward_finished(void* user) { static_cast<StreamState*>(user)->note_stream_finished(); }

class PortAudioStream : public AudioStream {
public:
    explicit PortAudioStream(PaStream* stream) : stream_(stream) {}
    // Deliberately no Pa_CloseStream here: a stream whose stop failed is dropped unclosed.
    void start() override {
        require_com();
        check(Pa_StartStream(stream_));
    }
    void stop() override {
        require_com();
        // A stream the library already ended by itself (WASAPI's thread stops on a device that
        // went away) is stopped: it is closed as usual, not dropped unclosed.
        const PaError error = Pa_StopStream(stream_);
        if (error != paStreamIsStopped) check(error);
    }
    void close() override {
        require_com();
        check(Pa_CloseStream(stream_));
    }
    bool active() override { return Pa_IsStreamActive(stream_) == 1; }

private:
    PaStream* stream_;
};

class PortAudioLibrary : public AudioLibrary {
public:
    int device_count() override {
        ready();
        const PaDeviceIndex count = Pa_GetDeviceCount();
        check(count);
        return count;
    }

    DeviceInfo device_info(int index) override {
        ready();
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info) fail(paInvalidDevice);
        DeviceInfo out;
        out.index = index;
        if (info->name) out.name = std::string(info->name);
        out.hostapi = info->hostApi;
        out.max_input_channels = info->maxInputChannels;
        out.max_output_channels = info->maxOutputChannels;
        out.default_samplerate = info->defaultSampleRate;
        out.input_latency = {info->defaultLowInputLatency, info->defaultHighInputLatency};
        out.output_latency = {info->defaultLowOutputLatency, info->defaultHighOutputLatency};
        return out;
    }

    HostApiInfo host_api_info(int hostapi) override {
        ready();
        const PaHostApiInfo* info = Pa_GetHostApiInfo(hostapi);
        if (!info) fail(paInvalidHostApi);
        return {info->name ? info->name : "", info->defaultOutputDevice};
    }

    bool input_supported(const StreamSide& input, double sample_rate) override {
        ready();
        const PaStreamParameters in = parameters(input);
        return Pa_IsFormatSupported(&in, nullptr, sample_rate) == paFormatIsSupported;
    }

    bool output_supported(const StreamSide& output, double sample_rate) override {
        ready();
        const PaStreamParameters out = parameters(output);
        return Pa_IsFormatSupported(nullptr, &out, sample_rate) == paFormatIsSupported;
    }

    std::unique_ptr<AudioStream> open_duplex(const StreamSide& input, const StreamSide& output, double sample_rate,
                                             StreamState& state) override {
        ready();
        const PaStreamParameters in = parameters(input);
        const PaStreamParameters out = parameters(output);
        PaStream* stream = nullptr;
        check(Pa_OpenStream(&stream, &in, &out, sample_rate, paFramesPerBufferUnspecified, paNoFlag, &forward_block,
                            &state));
        auto opened = std::make_unique<PortAudioStream>(stream);
        try {
            check(Pa_SetStreamFinishedCallback(stream, &forward_finished));
            // WASAPI says why its thread stopped; only a WASAPI stream asks for its conversion.
            if (input.auto_convert) check(watch_wasapi_stream_state(stream, state));
        } catch (...) {
            try {
                opened->close();
            } catch (...) {
            }
            throw;
        }
        return opened;
    }

private:
    static void ready() {
        const PaError error = initialise();
        if (error != paNoError) fail(error);
        require_com();
    }
};

}  // namespace

AudioLibrary& portaudio_library() {
    static PortAudioLibrary library;
    return library;
}

void start_portaudio() { start_home(); }

void release_listing_caches() {
    (void)initialise();
#ifdef BREVANTA_HAVE_ALSA
    snd_config_update_free_global();
#endif
}

}  // namespace brevanta

#include "engine/default_speaker_watch.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include <windows.h>
#include <mmdeviceapi.h>

namespace brevanta {

namespace {

std::string hresult_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Told by the system of every change among its audio endpoints, on a thread of the system's. It
// passes on a new default render endpoint for the multimedia role: PortAudio's WASAPI host API
// takes that role's endpoint as its default output (its console role is changed with it by the
// system's own settings; a program that sets only the console role would not move the mirror).
// Nothing here waits, locks or calls back into the enumerator, as the system asks of its clients.
class EndpointNotices final : public IMMNotificationClient {
public:
    explicit EndpointNotices(std::function<void()> changed) : changed_(std::move(changed)) {}

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eMultimedia) changed_();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            *out = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::function<void()> changed_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

std::string watch_default_speaker(std::function<void()> changed) {
    IMMDeviceEnumerator* devices = nullptr;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(&devices));
    if (FAILED(hr)) return "the system's device enumerator is not available (" + hresult_text(hr) + ")";
    auto* notices = new EndpointNotices(std::move(changed));
    hr = devices->RegisterEndpointNotificationCallback(notices);
    if (FAILED(hr)) {
        notices->Release();
        devices->Release();
        return "the system took no endpoint notification client (" + hresult_text(hr) + ")";
    }
    // Both stay registered for the rest of the process: the engine ends without tearing anything
    // down, and the system lets go of them with the process.
    return {};
}

}  // namespace brevanta

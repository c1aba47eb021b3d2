#include "common/com_apartment.h"

#include <objbase.h>
#include <windows.h>

namespace brevanta {

ComApartment::ComApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (hr == RPC_E_CHANGED_MODE) return;  // already in the multithreaded apartment
    ready_ = SUCCEEDED(hr);
    undo_ = ready_;  // S_OK and S_FALSE both take a count that CoUninitialize gives back
}

ComApartment::~ComApartment() {
    if (undo_) CoUninitialize();
}

bool com_ready_on_this_thread() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;  // CO_E_NOTINITIALIZED
    return qualifier != APTTYPEQUALIFIER_IMPLICIT_MTA;
}

void serve_apartment_forever() {
    MSG message;
    for (;;) {
        // No window of ours lives here: what arrives is COM's own work for this apartment.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) WaitMessage();  // cannot fail with these arguments; never spin if it did
        if (got <= 0) continue;        // nor end on a stray WM_QUIT
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace brevanta

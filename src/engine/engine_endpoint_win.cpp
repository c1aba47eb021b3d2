#include "engine/engine_endpoint.h"

#include <cstdio>

#include <windows.h>

namespace brevanta {

std::optional<EngineEndpoint> EngineEndpoint::take_standard_streams() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE || out == nullptr || out == INVALID_HANDLE_VALUE) return std::nullopt;
    if (GetFileType(in) != FILE_TYPE_PIPE || GetFileType(out) != FILE_TYPE_PIPE) return std::nullopt;
    // The channel keeps handles of its own, which no child inherits: the C library closes the
    // standard ones when its streams are pointed elsewhere below.
    HANDLE self = GetCurrentProcess();
    HANDLE own_in = nullptr, own_out = nullptr;
    if (!DuplicateHandle(self, in, self, &own_in, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
        !DuplicateHandle(self, out, self, &own_out, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return std::nullopt;
    }
    // Whatever the process prints from now on goes nowhere.
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_INPUT_HANDLE, null);
    SetStdHandle(STD_OUTPUT_HANDLE, null);
    (void)std::freopen("NUL", "w", stdout);
    (void)std::freopen("NUL", "r", stdin);
    return EngineEndpoint(reinterpret_cast<long long>(own_in), reinterpret_cast<long long>(own_out));
}

bool EngineEndpoint::read(std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(in_), buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
    into.append(buffer, got);
    return true;
}

bool EngineEndpoint::write(std::string_view bytes) {
    std::lock_guard hold(writing_);
    while (!bytes.empty()) {
        DWORD wrote = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(out_), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr))
            return false;
        bytes.remove_prefix(wrote);
    }
    return true;
}

}  // namespace brevanta

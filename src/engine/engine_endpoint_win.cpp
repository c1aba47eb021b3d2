#include "engine/engine_endpoint.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include <windows.h>

namespace brevanta {

namespace {

// The window's deadline: the waitable timer whose inherited handle the window names on the
// command line ("--deadline=" and its value); -1 when there is none, or it is no timer.
long long deadline_handle() {
    const std::wstring line = GetCommandLineW();
    const std::wstring key = L" --deadline=";
    const size_t at = line.find(key);
    if (at == std::wstring::npos) return -1;
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(line.c_str() + at + key.size(), &end, 10);
    if (end == line.c_str() + at + key.size() || value == 0) return -1;
    HANDLE timer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    // A timer we may set: cancelling one that is not armed changes nothing.
    if (!CancelWaitableTimer(timer)) return -1;
    return static_cast<long long>(value);
}

}  // namespace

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
    return EngineEndpoint(reinterpret_cast<long long>(own_in), reinterpret_cast<long long>(own_out), deadline_handle());
}

void EngineEndpoint::keep_alive(std::chrono::milliseconds ahead) {
    if (deadline_ < 0) return;
    LARGE_INTEGER due;
    due.QuadPart = -10000LL * std::max<long long>(1, ahead.count());  // relative, in 100 ns
    (void)SetWaitableTimer(reinterpret_cast<HANDLE>(deadline_), &due, 0, nullptr, nullptr, FALSE);
}

bool EngineEndpoint::read(std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once the other end of the pipe is closed, and zero bytes count as the end
    // too. New bytes are appended, so what `into` already holds stays.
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

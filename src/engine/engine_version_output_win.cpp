#include "engine/engine_version.h"

#include <windows.h>

namespace brevanta {

namespace {

bool write_all(HANDLE to, std::string_view text) {
    while (!text.empty()) {
        DWORD wrote = 0;
        if (!WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) || wrote == 0) return false;
        text.remove_prefix(wrote);
    }
    return true;
}

}  // namespace

// The engine is a program without a console: it has a standard output only where whoever started
// it gave it one (a pipe, a file). Started from a console without that, it writes to that console.
bool write_to_caller(std::string_view text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return write_all(out, text);
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return false;
    const bool wrote = write_all(console, text);
    CloseHandle(console);
    return wrote;
}

}  // namespace brevanta

#ifdef _WIN32

#include "app/old_instances.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <optional>
#include <string>

namespace brevanta {

namespace {

// UTF-16 from the system to UTF-8 for the rest of the program.
std::string to_utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));  // drop the terminating NUL
    return out;
}

// FILETIME counts 100 ns intervals since 1601-01-01 (UTC).
double filetime_to_unix_seconds(const FILETIME& time) {
    constexpr std::uint64_t kTicksPerSecond = 10'000'000ULL;
    constexpr std::uint64_t kEpochDifference = 11'644'473'600ULL;  // seconds from 1601 to 1970
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | static_cast<std::uint64_t>(time.dwLowDateTime);
    return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond) -
           static_cast<double>(kEpochDifference);
}

std::optional<double> creation_time(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return std::nullopt;  // ended meanwhile, or access refused
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!ok) return std::nullopt;
    return filetime_to_unix_seconds(created);
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? to_utf8(buffer) : std::string();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

}  // namespace

std::vector<ProcessRecord> list_processes() {
    std::vector<ProcessRecord> processes;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return processes;

    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == 0) continue;  // the idle process has no executable
        std::string name = to_utf8(entry.szExeFile);
        if (name.empty()) continue;
        const auto created = creation_time(entry.th32ProcessID);
        if (!created) continue;
        processes.push_back({static_cast<long>(entry.th32ProcessID), std::move(name), *created});
    }
    CloseHandle(snapshot);
    return processes;
}

void terminate_process(long pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        const DWORD code = GetLastError();
        // OpenProcess reports a pid that no longer exists as an invalid parameter.
        if (code == ERROR_INVALID_PARAMETER || code == ERROR_ACCESS_DENIED) throw ProcessUnreachable(error_text(code));
        throw std::runtime_error(error_text(code));
    }
    const BOOL ok = TerminateProcess(process, 9);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(process);
    if (ok) return;
    // A process that is already exiting refuses termination with access denied.
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_ACCESS_DENIED) throw ProcessUnreachable(error_text(code));
    throw std::runtime_error(error_text(code));
}

}  // namespace brevanta

#endif  // _WIN32

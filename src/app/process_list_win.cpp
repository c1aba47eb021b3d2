#include "app/old_instances.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// Closes a process or token handle on every way out.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// FILETIME counts 100 ns intervals since 1601-01-01 (UTC).
std::uint64_t filetime_ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | static_cast<std::uint64_t>(time.dwLowDateTime);
}

double filetime_to_unix_seconds(std::uint64_t ticks) {
    constexpr std::uint64_t kTicksPerSecond = 10'000'000ULL;
    constexpr std::uint64_t kEpochDifference = 11'644'473'600ULL;  // seconds from 1601 to 1970
    return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond) -
           static_cast<double>(kEpochDifference);
}

std::optional<std::uint64_t> creation_ticks(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return filetime_ticks(created);
}

// The TOKEN_USER record of the process's token (its user's SID); nullopt when it cannot be read,
// which is the case for most other users' processes.
std::optional<std::vector<BYTE>> token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
    const Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
    return buffer;
}

PSID sid_of(std::vector<BYTE>& token_user_record) {
    return reinterpret_cast<TOKEN_USER*>(token_user_record.data())->User.Sid;
}

// Creation time of a process that runs as the user `owner`; nullopt when it ended meanwhile,
// access is refused or it belongs to another user.
std::optional<std::uint64_t> own_process_creation_ticks(DWORD pid, PSID owner) {
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (process.get() == nullptr) return std::nullopt;
    auto user = token_user(process.get());
    if (!user || !EqualSid(sid_of(*user), owner)) return std::nullopt;
    return creation_ticks(process.get());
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
    // Copies of the same user are those whose token names the same user as ours, in whatever
    // logon session or at whatever elevation they run.
    auto own_user = token_user(GetCurrentProcess());
    if (!own_user) return processes;
    const PSID owner = sid_of(*own_user);

    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return processes;

    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == 0) continue;  // the idle process has no executable
        std::string name = to_utf8(entry.szExeFile);
        if (name.empty()) continue;
        const auto created = own_process_creation_ticks(entry.th32ProcessID, owner);
        if (!created) continue;
        processes.push_back({static_cast<long>(entry.th32ProcessID), std::move(name),
                             filetime_to_unix_seconds(*created), *created});
    }
    return processes;
}

namespace {

[[noreturn]] void throw_for(DWORD code) {
    // OpenProcess reports a pid that no longer exists as an invalid parameter; a process that is
    // already exiting refuses termination with access denied.
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_ACCESS_DENIED) throw ProcessUnreachable(error_text(code));
    throw std::runtime_error(error_text(code));
}

}  // namespace

void terminate_process(const ProcessRecord& process) {
    if (process.pid <= 0) throw ProcessUnreachable("no such process");
    // One handle pins the process: its creation time is checked and the process ended through it,
    // so an id handed on to another process after the listing is never ended.
    const Handle pinned(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.pid)));
    if (pinned.get() == nullptr) throw_for(GetLastError());
    const auto created = creation_ticks(pinned.get());
    if (!created) throw_for(GetLastError());
    if (*created != process.start_stamp) throw ProcessUnreachable("the process id now names another process");
    if (!TerminateProcess(pinned.get(), 9)) throw_for(GetLastError());
}

}  // namespace brevanta

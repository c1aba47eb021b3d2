/*
 * Launches copies of a small idle program and reports whether each is running, how it ended and
 * when the system created it. start() gives a copy its own folder, launches it and records its pid
 * and process handle in children_; the queries then find that handle by pid, which works until
 * release() closes it. last_created_ carries the newest creation time from one start() to the
 * next. On destruction the processes are dealt with first, and the folder member then deletes
 * their files.
 */
#include "windows_children.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace brevanta::testing {

namespace {

// Joins the two 32-bit halves into one count of 100 ns units, so times compare as plain integers:
// high 1, low 5 gives 4294967301. The cast must precede the shift, which would overflow a 32-bit
// value.
ULONGLONG ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

ULONGLONG now_ticks() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return ticks(now);
}

[[noreturn]] void fail(const char* what) {
    // Call this straight after the failing API call, before another call can replace the thread's
    // last error.
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

std::filesystem::path executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) fail("GetModuleFileNameW");
        // A truncated path returns the full buffer size, so equality means "too small" and the
        // buffer doubles, 260 to 520 characters and so on.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

TempFolder::TempFolder(const std::wstring& name) {
    path_ = std::filesystem::temp_directory_path() /
            (name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(now_ticks()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

WindowsChildren::WindowsChildren() : folder_(L"bv-children") {}

WindowsChildren::~WindowsChildren() {
    for (const Child& child : children_) {
        if (child.process == nullptr) continue;
        if (WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(child.process, 1);
            // Termination is asynchronous; waiting lets the process go before folder_, destroyed
            // after this body, removes its executable.
            WaitForSingleObject(child.process, 5000);
        }
        CloseHandle(child.process);
    }
}

long WindowsChildren::start(const std::wstring& file_name, HANDLE token) {
    // One folder per copy: copies of the same name run side by side.
    const std::filesystem::path folder = folder_.path() / std::to_wstring(children_.size());
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / file_name;
    std::filesystem::copy_file(executable_folder() / L"idle_child.exe", program);

    // The next copy must be created at a later clock reading than the one before.
    while (now_ticks() <= last_created_) Sleep(1);

    // CreateProcessW may modify the command line, hence a writable string. The quotes keep a path
    // with spaces as one argument.
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const auto create = [&] {
        return token == nullptr
                   ? CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    folder.c_str(), &startup, &info)
                   : CreateProcessAsUserW(token, program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, folder.c_str(), &startup, &info);
    };
    BOOL created_ok = create();
    // Wine now and then fails a process start with ERROR_INTERNAL_ERROR ("Internal error"), an
    // answer Windows does not give for this call; seen in about one run in four. It is Wine's, not
    // the test's: say so and start the copy again, at most twice.
    for (int again = 0; !created_ok && GetLastError() == ERROR_INTERNAL_ERROR && again < 2; ++again) {
        std::fprintf(stderr, "%s: Internal error from Wine; starting %ls again\n",
                     token == nullptr ? "CreateProcessW" : "CreateProcessAsUserW", file_name.c_str());
        created_ok = create();
    }
    if (!created_ok) fail(token == nullptr ? "CreateProcessW" : "CreateProcessAsUserW");
    CloseHandle(info.hThread);
    // Must come before created(), which finds the handle through this entry.
    children_.push_back({static_cast<long>(info.dwProcessId), info.hProcess});
    last_created_ = ticks(created(static_cast<long>(info.dwProcessId)));
    return static_cast<long>(info.dwProcessId);
}

HANDLE WindowsChildren::handle(long pid) const {
    for (const Child& child : children_) {
        // Skipping closed entries matters because Windows can reuse a released copy's pid for a
        // later one.
        if (child.pid == pid && child.process != nullptr) return child.process;
    }
    throw std::logic_error("no open handle for PID " + std::to_string(pid));
}

bool WindowsChildren::running(long pid) const { return WaitForSingleObject(handle(pid), 0) == WAIT_TIMEOUT; }

bool WindowsChildren::ended(long pid, DWORD timeout_ms, DWORD& code) const {
    HANDLE process = handle(pid);
    // A timeout and a failed wait both return false and leave code untouched.
    if (WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) return false;
    if (!GetExitCodeProcess(process, &code)) fail("GetExitCodeProcess");
    return true;
}

FILETIME WindowsChildren::created(long pid) const {
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!GetProcessTimes(handle(pid), &creation, &exit, &kernel, &user)) fail("GetProcessTimes");
    return creation;
}

bool WindowsChildren::survived(long pid) const {
    constexpr DWORD kEndedByTheTest = 77;
    HANDLE process = handle(pid);
    // The result is ignored: on a process that has already ended the call fails and the old exit
    // code stays, so the comparison below decides.
    TerminateProcess(process, kEndedByTheTest);
    DWORD code = 0;
    return WaitForSingleObject(process, 10'000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code) &&
           code == kEndedByTheTest;
}

void WindowsChildren::release(long pid) {
    for (Child& child : children_) {
        if (child.pid == pid && child.process != nullptr) {
            CloseHandle(child.process);
            // The entry stays, so children_.size() still yields a new folder number, and the null
            // makes the destructor leave this process alone.
            child.process = nullptr;
        }
    }
}

}  // namespace brevanta::testing

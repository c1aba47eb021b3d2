#include "window_audio/engine_process.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <stdexcept>
#include <vector>

#include <windows.h>

namespace brevanta {

namespace {

std::string last_error_text(const char* what) { return std::string(what) + " (error " + std::to_string(GetLastError()) + ")"; }

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& s) {
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE next = nullptr) {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = next;
    }
    HANDLE release() {
        HANDLE out = h;
        h = nullptr;
        return out;
    }
};

class WindowsEngine final : public EngineProcess {
public:
    WindowsEngine(HANDLE process, DWORD pid, HANDLE job, HANDLE from_engine, HANDLE to_engine, HANDLE deadline)
        : process_(process), pid_(pid), job_(job), from_(from_engine), to_(to_engine), deadline_(deadline) {}
    ~WindowsEngine() override { kill(); }

    Read read(std::string& into, std::chrono::milliseconds wait) override {
        if (closed_) return Read::closed;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(from_.h, nullptr, 0, nullptr, &available, nullptr)) {
                closed_ = true;
                return Read::closed;
            }
            if (available > 0) {
                const size_t old = into.size();
                into.resize(old + available);
                DWORD got = 0;
                if (!ReadFile(from_.h, into.data() + old, available, &got, nullptr)) {
                    into.resize(old);
                    closed_ = true;
                    return Read::closed;
                }
                into.resize(old + got);
                // The last bytes of an engine that has ended: say so with them.
                DWORD more = 0;
                if (WaitForSingleObject(process_.h, 0) == WAIT_OBJECT_0 &&
                    (!PeekNamedPipe(from_.h, nullptr, 0, nullptr, &more, nullptr) || more == 0)) {
                    closed_ = true;
                    return Read::closed;
                }
                return Read::data;
            }
            if (std::chrono::steady_clock::now() >= deadline) return Read::nothing;
            // An anonymous pipe has no wait of its own: look again in a millisecond, or as soon as
            // the engine has ended.
            if (WaitForSingleObject(process_.h, 1) == WAIT_OBJECT_0) {
                // Whatever it wrote before it ended is still read above.
                if (!PeekNamedPipe(from_.h, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
                    closed_ = true;
                    return Read::closed;
                }
            }
        }
    }

    bool write(std::string_view bytes, std::chrono::milliseconds) override {
        // Requests are small and the pipe's buffer takes them whole.
        if (closed_) return false;
        while (!bytes.empty()) {
            DWORD wrote = 0;
            const DWORD n = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 16));
            if (!WriteFile(to_.h, bytes.data(), n, &wrote, nullptr)) {
                closed_ = true;
                return false;
            }
            bytes.remove_prefix(wrote);
        }
        return true;
    }

    void kill() override {
        if (!process_.h) return;
        // Not waited for: an engine stuck in a driver may take long to end, and the job ends it
        // with this process in any case.
        TerminateProcess(process_.h, 1);
        process_.reset();
        job_.reset();
        closed_ = true;
    }

    long pid() const override { return static_cast<long>(pid_); }
    int readable_fd() const override { return -1; }

    void arm_deadline(std::chrono::milliseconds after) override {
        LARGE_INTEGER due;
        due.QuadPart = -10000LL * std::max<long long>(1, after.count());  // relative, in 100 ns
        armed_ = SetWaitableTimer(deadline_.h, &due, 0, nullptr, nullptr, FALSE) != 0;
    }
    void disarm_deadline() override {
        armed_ = false;
        CancelWaitableTimer(deadline_.h);
    }
    // A manual-reset timer stays signalled once it came, until it is set again.
    bool deadline_passed() override { return armed_ && WaitForSingleObject(deadline_.h, 0) == WAIT_OBJECT_0; }

private:
    Handle process_;
    DWORD pid_;
    Handle job_;
    Handle from_;
    Handle to_;
    Handle deadline_;
    bool closed_ = false;
    bool armed_ = false;
};

}  // namespace

// An anonymous pipe has nothing an event loop can wait on.
bool EngineProcess::has_readable_fd() { return false; }

std::string engine_path_beside_executable() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n == 0) return kEngineFileName;
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    const size_t slash = self.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1);
    return narrow(folder) + kEngineFileName;
}

std::unique_ptr<EngineProcess> EngineProcess::start(const std::string& path) {
    const std::wstring wide_path = widen(path);
    if (GetFileAttributesW(wide_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw std::runtime_error("cannot start the audio engine " + path + ": the file is missing");
    }
    // Two anonymous pipes; only the engine's ends are inheritable, and only they are handed on.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE engine_in = nullptr, to_engine = nullptr, from_engine = nullptr, engine_out = nullptr;
    if (!CreatePipe(&engine_in, &to_engine, &inherit, 1 << 16)) throw std::runtime_error(last_error_text("CreatePipe"));
    Handle a(engine_in), b(to_engine);
    if (!CreatePipe(&from_engine, &engine_out, &inherit, 1 << 20)) throw std::runtime_error(last_error_text("CreatePipe"));
    Handle c(from_engine), d(engine_out);
    SetHandleInformation(to_engine, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_engine, HANDLE_FLAG_INHERIT, 0);
    // The engine's deadline: a waitable timer handed on with the channel, named on its command line.
    Handle deadline(CreateWaitableTimerW(&inherit, TRUE, nullptr));
    if (!deadline.h) throw std::runtime_error(last_error_text("CreateWaitableTimer"));

    // The job kills the engine when its last handle closes: when this process ends, however.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.h) throw std::runtime_error(last_error_text("CreateJobObject"));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        throw std::runtime_error(last_error_text("SetInformationJobObject"));
    }

    // The engine's standard error is this process's own, handed on as an inheritable copy named
    // in the handle list with the channel's two ends (a handle the list does not name must not be
    // given to the child); without a standard error of our own the engine has none.
    Handle error_copy;
    const HANDLE own_error = GetStdHandle(STD_ERROR_HANDLE);
    if (own_error && own_error != INVALID_HANDLE_VALUE) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), own_error, GetCurrentProcess(), &copy, 0, TRUE,
                            DUPLICATE_SAME_ACCESS)) {
            error_copy.reset(copy);
        }
    }

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        throw std::runtime_error(last_error_text("InitializeProcThreadAttributeList"));
    }
    HANDLE handed[4] = {engine_in, engine_out, deadline.h, error_copy.h};
    const DWORD handed_count = error_copy.h ? 4 : 3;
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                                  handed_count * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = engine_in;
    info.StartupInfo.hStdOutput = engine_out;
    info.StartupInfo.hStdError = error_copy.h;
    info.lpAttributeList = attributes;
    std::wstring command = L"\"" + wide_path + L"\" --deadline=" +
                           std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(deadline.h)));
    PROCESS_INFORMATION started{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
    const BOOL ok = listed && CreateProcessW(wide_path.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                             nullptr, &info.StartupInfo, &started);
    const std::string failure = ok ? std::string() : last_error_text("CreateProcess");
    DeleteProcThreadAttributeList(attributes);
    if (!ok) throw std::runtime_error("cannot start the audio engine " + path + ": " + failure);
    Handle process(started.hProcess), thread(started.hThread);
    if (!AssignProcessToJobObject(job.h, process.h)) {
        TerminateProcess(process.h, 1);
        throw std::runtime_error("cannot start the audio engine: " + last_error_text("AssignProcessToJobObject"));
    }
    ResumeThread(thread.h);
    return std::make_unique<WindowsEngine>(process.release(), started.dwProcessId, job.release(), c.release(),
                                           b.release(), deadline.release());
}

}  // namespace brevanta

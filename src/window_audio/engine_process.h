#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace brevanta {

// The audio engine's file name beside the program's executable: it must never contain the
// program's name, which older copies are found by.
#ifdef _WIN32
inline constexpr const char* kEngineFileName = "bv-engine.exe";
#else
inline constexpr const char* kEngineFileName = "bv-engine";
#endif

// The full path the engine is started from: the folder of this process's own executable, never a
// search path.
std::string engine_path_beside_executable();

// One running engine process and the private channel to it: the engine's standard input and
// output, which only this process holds the other ends of (nothing named that another process
// could open), and the engine's deadline (arm_deadline). The engine dies with this process
// however it ends: on Linux by a parent-death signal and the channel's end of file, on Windows by
// a job object that kills on close. Not thread-safe: one thread uses it.
class EngineProcess {
public:
    // Starts the executable at `path`. Throws std::runtime_error with a plain reason when it
    // cannot be started.
    static std::unique_ptr<EngineProcess> start(const std::string& path);
    virtual ~EngineProcess() = default;  // kills the engine and reaps it

    enum class Read { data, nothing, closed };
    // Appends what the engine has written to `into`, waiting at most `wait` for it. `closed`
    // once the channel has ended (the engine exited, crashed or closed it), also when the last
    // bytes before its end were appended by this same call.
    virtual Read read(std::string& into, std::chrono::milliseconds wait) = 0;
    // Writes all of `bytes`, waiting at most `wait` for room; false when the channel is closed or
    // the engine took nothing in time.
    virtual bool write(std::string_view bytes, std::chrono::milliseconds wait) = 0;
    // Ends the engine at once (it need not answer).
    virtual void kill() = 0;
    // Its process id.
    virtual long pid() const = 0;
    // A descriptor that becomes readable when the engine writes, or when its deadline passes
    // (Linux); -1 where there is none.
    virtual int readable_fd() const = 0;

    // The engine's deadline: a timer that only this process and the engine hold, which a
    // running mirror's engine pushes further on every tick of its watch (EngineEndpoint::
    // keep_alive in the engine). arm_deadline() sets it `after` from now, disarm_deadline()
    // forgets it, and deadline_passed() says whether it came, since it was last armed, before the
    // engine pushed it further. Nothing here wakes for it: the timer is the kernel's.
    virtual void arm_deadline(std::chrono::milliseconds after) = 0;
    virtual void disarm_deadline() = 0;
    virtual bool deadline_passed() = 0;
    // Whether engines on this platform have such a descriptor (an event loop can then wait on it
    // instead of reading on a timer).
    static bool has_readable_fd();
};

}  // namespace brevanta

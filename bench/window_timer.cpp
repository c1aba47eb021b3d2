// Times a program from process start to its first top-level window being mapped on the X display
// in DISPLAY, then (optionally) reads its private memory a while later, and ends it.
//
//   window_timer [--settle S] [--exit] -- PROGRAM [ARGS...]
//
// Prints one line: "startup_ms <ms> private_kb <kB>". With --exit the program is not expected to
// map a window: the time is process start to its exit, and no memory is read. Private memory is
// Private_Clean + Private_Dirty from /proc/PID/smaps_rollup of the program and of its children (the
// program's audio engine), read S seconds (default 2) after the window was mapped. The program's standard output goes to standard error.
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long own_private_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0, total = 0;
    while (in >> key) {
        if (key == "Private_Clean:" || key == "Private_Dirty:") {
            in >> value;
            total += value;
        }
        in.ignore(1 << 20, '\n');
    }
    return total;
}

// The process's and its children's together: the program's window and its audio engine.
long private_kb(pid_t pid) {
    long total = own_private_kb(pid);
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) total += own_private_kb(child);
    }
    return total;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    double settle = 2;
    bool until_exit = false;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg == "--exit") until_exit = true;
        else if (arg == "--settle" && first + 1 < argc) settle = std::atof(argv[++first]);
        else {
            std::fprintf(stderr, "usage: window_timer [--settle S] [--exit] -- PROGRAM [ARGS...]\n");
            return 2;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "window_timer: no program given\n");
        return 2;
    }

    Display* display = nullptr;
    if (!until_exit) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            std::fprintf(stderr, "window_timer: cannot open the display\n");
            return 1;
        }
        // Without a window manager a top-level window is a child of the root: its MapNotify
        // arrives through SubstructureNotify on the root.
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
    }

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        dup2(2, 1);
        execvp(argv[first], argv + first);
        std::perror("window_timer: exec");
        _exit(127);
    }

    if (until_exit) {
        int status = 0;
        waitpid(pid, &status, 0);
        const double ms = ms_since(start);
        std::printf("startup_ms %.1f private_kb 0\n", ms);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }

    double mapped_ms = -1;
    const int fd = ConnectionNumber(display);
    while (mapped_ms < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.override_redirect) continue;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xmap.window, &attributes) && attributes.width >= 100 &&
                attributes.height >= 100) {
                mapped_ms = ms_since(start);
                break;
            }
        }
        if (mapped_ms >= 0) break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "window_timer: the program ended before it mapped a window\n");
            return 1;
        }
        if (ms_since(start) > 30000) {
            std::fprintf(stderr, "window_timer: no window within 30 s\n");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 1;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval timeout{0, 20000};
        select(fd + 1, &set, nullptr, nullptr, &timeout);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const long kb = private_kb(pid);
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        if (i == 99) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("startup_ms %.1f private_kb %ld\n", mapped_ms, kb);
    XCloseDisplay(display);
    return 0;
}

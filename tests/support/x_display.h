#pragma once
// The program on a virtual X display of the test's own (Xvfb): starting it with its standard
// output on a pipe, finding its window and closing it as a window manager does. BV_XVFB names
// the X server to start, BV_ALSA_CONFIG_PATH the ALSA configuration the program gets.
#include "support/child_wait.h"

// Before Xlib, whose macros (None, Bool) break GoogleTest's own names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brevanta::testing {

using namespace std::chrono_literals;

// A child process with its standard output on a pipe the test reads line by line.
class Child {
public:
    Child(const std::vector<std::string>& argv_in, const std::vector<std::string>& env_in, int keep_fd = -1) {
        std::vector<std::string> argv = argv_in, env = env_in;
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);  // clears CLOEXEC
        const int error = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
        if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads standard output until a line equals `wanted`, for at most `timeout`.
    bool wait_for_line(const std::string& wanted, std::chrono::milliseconds timeout) {
        return wait_for_line_where([&](const std::string& line) { return line == wanted; }, timeout).has_value();
    }
    // Reads standard output until a line starts with `prefix`, for at most `timeout`; the line.
    std::optional<std::string> wait_for_line_starting(const std::string& prefix, std::chrono::milliseconds timeout) {
        return wait_for_line_where([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeout);
    }
    int wait_exit(std::chrono::milliseconds timeout) { return wait_for_child(pid_, timeout); }
    pid_t pid() const { return pid_; }
    const std::string& transcript() const { return transcript_; }

private:
    template <typename Wanted>
    std::optional<std::string> wait_for_line_where(Wanted wanted, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                transcript_ += line + "\n";
                if (wanted(line)) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = 0;
    int out_ = -1;
    std::string pending_;
    std::string transcript_;
};

// An X server of the test's own on a free display number.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        // -noreset: by default the server resets when its last client disconnects, and a test that
        // closes its connection and opens the next one can meet the reset and be refused.
        server_.emplace(std::vector<std::string>{BV_XVFB, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                                 "-noreset", "-screen", "0", "1280x1024x24"},
                        std::vector<std::string>{}, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (server_ && server_->pid() > 0) ::kill(server_->pid(), SIGTERM);
        if (server_) server_->wait_exit(5s);
    }
    const std::string& name() const { return name_; }

private:
    std::optional<Child> server_;
    std::string name_;
};

// The mapped top-level window of process `pid` that takes WM_DELETE_WINDOW, or None.
inline Window program_window(Display* display, pid_t pid) {
    const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    const Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) != Success || data == nullptr) continue;
        const bool ours = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
        Atom* protocols = nullptr;
        int n = 0;
        if (!ours || !XGetWMProtocols(display, children[i], &protocols, &n)) continue;
        for (int k = 0; k < n; ++k) {
            if (protocols[k] == wm_delete) found = children[i];
        }
        XFree(protocols);
    }
    if (children) XFree(children);
    return found;
}

// What a window manager sends when the user clicks the window's close button.
inline void send_delete_window(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

inline std::string window_title(Display* display, Window window) {
    XTextProperty text{};
    std::string title;
    if (XGetWMName(display, window, &text) && text.value) title.assign(reinterpret_cast<char*>(text.value), text.nitems);
    if (text.value) XFree(text.value);
    return title;
}


// The program's environment: the caller's, on `display`, with its data folder and runtime folder
// in `folder` and no audio server to find.
inline std::vector<std::string> program_environment(const std::string& display, const std::filesystem::path& folder) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LOCALAPPDATA=", "XDG_RUNTIME_DIR=",
                                 "JACK_DEFAULT_SERVER=", "JACK_NO_START_SERVER=", "ALSA_CONFIG_PATH="})
            replaced = replaced || entry.rfind(name, 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), {"DISPLAY=" + display, "LOCALAPPDATA=" + (folder / "data").string(),
                           "XDG_RUNTIME_DIR=" + (folder / "runtime").string(), "JACK_DEFAULT_SERVER=bv-no-such-server",
                           "JACK_NO_START_SERVER=1", "ALSA_CONFIG_PATH=" BV_ALSA_CONFIG_PATH});
    return env;
}

// Waits up to `timeout` for the program's window to show on `display`, which must have
// selected SubstructureNotifyMask on its root window: looks again after every change of the
// display's windows, and gives up early when the program has ended. Returns None if it did not.
// `program` is a Child or anything else with pid() and wait_exit() of the same meaning.
template <class Program>
Window wait_for_program_window(Display* display, Program& program, std::chrono::milliseconds timeout) {
    Window window = None;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while ((window = program_window(display, program.pid())) == None) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || program.wait_exit(0ms) != -1 || program.pid() == 0) break;
        if (XPending(display) == 0) {
            // At most 100 ms, to notice a program that ended without a window.
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
        for (XEvent event; XPending(display) > 0;) XNextEvent(display, &event);
    }
    return window;
}

}  // namespace brevanta::testing

#pragma once
// Runs tests/support/window_probe (the program's window in a process of its own) and talks
// to it through its standard input and output. Header-only.

#include "support/child_wait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brevanta::testing {

using namespace std::chrono_literals;

class ProbeProcess {
public:
    // Starts the probe with the caller's environment plus `env` ("NAME=value", later ones win)
    // and `args` on its command line. With run_as set, the child takes that user and group id
    // before it runs the probe; `program` is then a copy of the probe that user can reach (see
    // support/staged_folder.h).
    explicit ProbeProcess(const std::vector<std::string>& env, std::optional<uid_t> run_as = std::nullopt,
                          std::vector<std::string> args = {}, std::string program = BV_WINDOW_PROBE) {
        std::signal(SIGPIPE, SIG_IGN);  // a probe that died must fail the test, not end it
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) variables.emplace_back(*e);
        for (const std::string& v : env) {
            const std::string name = v.substr(0, v.find('=') + 1);
            std::erase_if(variables, [&](const std::string& old) { return old.rfind(name, 0) == 0; });
            variables.push_back(v);
        }
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{program.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // As a shell starts a program: this process ignores SIGPIPE, the probe must not.
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGPIPE, &dfl, nullptr);
            if (run_as && (setgroups(0, nullptr) != 0 || setgid(*run_as) != 0 || setuid(*run_as) != 0)) _exit(126);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~ProbeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    // Waits for the line "ready" (the window is built and the event loop about to run).
    bool wait_ready(std::chrono::milliseconds timeout = 30s) { return read_until("ready", timeout).has_value(); }

    // Waits for the start-up task's prompt (about a second after the loop starts): first on
    // standard output, then in the console, where the window shows it once the event loop has
    // carried the task's call out. Returns the console's lines then; nullopt when the prompt
    // does not come within `timeout`.
    std::optional<std::vector<std::string>> wait_for_prompt(std::chrono::milliseconds timeout = 20s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        const auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        };
        if (!read_until(kPrompt, left()).has_value()) return std::nullopt;
        while (left().count() > 0) {
            const auto answer = command("console", left());
            if (!answer) return std::nullopt;
            std::vector<std::string> console = with_prefix(*answer, "console ");
            if (std::find(console.begin(), console.end(), kPrompt) != console.end()) return console;
        }
        return std::nullopt;
    }
    static constexpr const char* kPrompt = "Select Output Audio Channel Below.";

    // Sends a command and returns what the probe printed before its "ok" line; nullopt when the
    // answer does not come within `timeout` (the window is frozen) or the probe ended.
    std::optional<std::vector<std::string>> command(const std::string& line, std::chrono::milliseconds timeout = 10s) {
        const std::string text = line + "\n";
        if (write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
        return read_until("ok " + line, timeout);
    }

    // The lines of a command's answer that start with `prefix`, without it.
    static std::vector<std::string> with_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        }
        return out;
    }

    // Waits for a line the probe prints that starts with `prefix` (a diagnostic on its standard
    // output) and returns it; nullopt when none comes within `timeout`. Lines read on the way
    // stay in the transcript.
    std::optional<std::string> wait_for_line_starting(const std::string& prefix, std::chrono::milliseconds timeout) {
        std::string found;
        const auto before = read_until_line(
            [&](const std::string& line) {
                if (line.rfind(prefix, 0) != 0) return false;
                found = line;
                return true;
            },
            timeout);
        if (!before) return std::nullopt;
        return found;
    }

    // Sends a command without waiting for its answer; false when the probe took nothing.
    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Stops reading the probe's standard output: its reader has gone away.
    void close_output() {
        if (stdout_ >= 0) close(stdout_);
        stdout_ = -1;
    }

    // Waits for the probe to end; its exit status, or -1 when it was killed by a signal or
    // did not end within `timeout`.
    int wait_exit(std::chrono::milliseconds timeout) { return wait_for_child(pid_, timeout); }
    pid_t pid() const { return pid_; }

    // Every line the probe printed so far (its diagnostics included).
    const std::vector<std::string>& transcript() const { return lines_; }
    std::string transcript_text() const {
        std::string text;
        for (const auto& l : lines_) text += l + "\n";
        return text;
    }

private:
    // Reads lines until one equals `wanted`; returns the lines before it.
    std::optional<std::vector<std::string>> read_until(const std::string& wanted, std::chrono::milliseconds timeout) {
        return read_until_line([&](const std::string& line) { return line == wanted; }, timeout);
    }

    // Reads lines until one satisfies `wanted`; returns the lines before it.
    template <class Wanted>
    std::optional<std::vector<std::string>> read_until_line(Wanted wanted, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::vector<std::string> collected;
        for (;;) {
            for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                lines_.push_back(line);
                if (wanted(line)) return collected;
                collected.push_back(std::move(line));
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = 0;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

}  // namespace brevanta::testing

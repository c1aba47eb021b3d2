// The program itself, started as a process: it comes up with a JACK server and without one,
// prompts once, and keeps standard error free of the audio libraries' chatter.
#include "support/jack_rig_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run of the program on Qt's offscreen platform, its output in files.
class ProgramRun {
public:
    explicit ProgramRun(const std::string& jack_server) {
        std::string pattern = (fs::temp_directory_path() / "bv-program-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        fs::create_directory(folder_ / "runtime");
        chmod((folder_ / "runtime").c_str(), 0700);

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("JACK_DEFAULT_SERVER=", 0) && entry.rfind("QT_QPA_PLATFORM=", 0) &&
                entry.rfind("LOCALAPPDATA=", 0) && entry.rfind("XDG_RUNTIME_DIR=", 0))
                env.push_back(entry);
        }
        env.push_back("JACK_DEFAULT_SERVER=" + jack_server);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("LOCALAPPDATA=" + (folder_ / "data").string());
        env.push_back("XDG_RUNTIME_DIR=" + (folder_ / "runtime").string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (folder_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (folder_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string program = BV_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        started_ = std::chrono::steady_clock::now();
        const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::runtime_error("cannot start " + program);
    }
    ~ProgramRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Waits (bounded) until standard output holds `text`; how long after the start it was
    // seen (to within 10 ms), or nothing.
    std::optional<std::chrono::milliseconds> wait_for_stdout(const std::string& text, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (stdout_text().find(text) != std::string::npos)
                return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // Closing the last window is what ends the program; SIGTERM stands in for it here.
    void end() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    pid_t pid() const { return pid_; }
    std::string stdout_text() const { return slurp(folder_ / "stdout"); }
    std::string stderr_text() const { return slurp(folder_ / "stderr"); }
    bool icon_written() const { return fs::exists(folder_ / "data" / "Brevanta" / "BrevantaIcon.ico"); }

private:
    fs::path folder_;
    pid_t pid_ = 0;
    std::chrono::steady_clock::time_point started_;
};

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(ProgramProcess, StartsQuietlyAndPromptsOnceWithAndWithoutAnAudioServer) {
    RigProcess cable({"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch", "--channels", "16"});
    ASSERT_TRUE(cable.wait_ready());
    for (const std::string& server : {std::string(BV_JACK_SERVER_NAME), std::string("bv-no-such-server")}) {
        SCOPED_TRACE(server);
        ProgramRun run(server);
        const std::string prompt = "Select Output Audio Channel Below.";
        const auto prompted = run.wait_for_stdout(prompt, std::chrono::seconds(20));
        ASSERT_TRUE(prompted) << run.stdout_text() << run.stderr_text();
        // The start-up task runs a second after the event loop starts, so never sooner after the
        // process started.
        EXPECT_GE(prompted->count(), 1000) << run.stdout_text();
        EXPECT_TRUE(run.icon_written());
        const std::string expected = "Newest process found: PID " + std::to_string(run.pid());
        run.end();
        const std::string out = run.stdout_text();
        EXPECT_EQ(out.rfind(expected, 0), 0u) << out;
        EXPECT_NE(out.find("\npassing to check coords\n" + prompt + "\n"), std::string::npos) << out;
        EXPECT_EQ(occurrences(out, prompt), 1) << out;
        // Qt's offscreen platform says this about every top-level window; a desktop does not.
        std::string errors = run.stderr_text();
        const std::string offscreen_note = "This plugin does not support propagateSizeHints()\n";
        for (size_t at; (at = errors.find(offscreen_note)) != std::string::npos;) errors.erase(at, offscreen_note.size());
        EXPECT_EQ(errors, "");
    }
}

}  // namespace
}  // namespace brevanta::testing

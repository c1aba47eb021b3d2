// The Debian package as a user gets it: installed with apt-get, the program started from the
// PATH on a virtual display against the suite's JACK server, the cable chosen in the drop-down
// with the mouse and the keyboard, what reaches the speaker compared with what leaves the cable,
// and the package purged without leaving a file behind. It installs into /usr, so it refuses to
// run where the program is already installed (it would purge that install), and it runs as root.
#include "support/jack_rig_process.h"
#include "support/takes.h"
#include "support/x_display.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every file the package holds; it holds nothing else (no test, benchmark or tool).
const std::set<std::string> kPackageFiles = {
    "/usr/bin/brevanta",
    "/usr/bin/bv-engine",
    "/usr/share/applications/brevanta.desktop",
    "/usr/share/metainfo/org.brevanta.Brevanta.metainfo.xml",
    "/usr/share/doc/brevanta/copyright",
    "/usr/share/icons/hicolor/16x16/apps/brevanta.png",
    "/usr/share/icons/hicolor/32x32/apps/brevanta.png",
    "/usr/share/icons/hicolor/48x48/apps/brevanta.png",
    "/usr/share/icons/hicolor/64x64/apps/brevanta.png",
    "/usr/share/icons/hicolor/128x128/apps/brevanta.png",
    "/usr/share/icons/hicolor/256x256/apps/brevanta.png",
};

struct Outcome {
    int status = -1;  // exit code; -1 when it was killed or did not end in time
    std::string output;  // standard output and standard error
};

// Runs a command found through PATH to its end (at most `timeout`), with `extra` added to the
// environment.
Outcome run(const std::vector<std::string>& command, std::chrono::seconds timeout = 120s,
            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> args = command;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Outcome outcome;
    if (error != 0) {
        close(out[0]);
        outcome.output = "cannot start " + command[0] + ": " + std::strerror(error);
        return outcome;
    }
    const auto end = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            outcome.output += "\n(did not end within " + std::to_string(timeout.count()) + " s: killed)";
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// apt-get, waiting up to a minute for the package system's lock that another apt or dpkg holds.
Outcome apt_get(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"apt-get", "-o", "DPkg::Lock::Timeout=60"});
    return run(arguments, 240s, {"DEBIAN_FRONTEND=noninteractive"});
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool exists_at_all(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The package's state as dpkg knows it ("ii", "rc", ...), or "" when dpkg knows no such package.
std::string package_state() {
    const Outcome query = run({"dpkg-query", "-W", "-f=${db:Status-Abbrev}", "brevanta"});
    if (query.status != 0) return "";
    std::string state = query.output;
    state.erase(std::remove(state.begin(), state.end(), ' '), state.end());
    return state;
}

struct PackagePath {
    std::string path;  // as the package installs it: "/usr/bin/brevanta"
    bool folder = false;
};

// The paths the package file holds, its folders included.
std::vector<PackagePath> paths_in(const fs::path& deb) {
    const Outcome contents = run({"dpkg-deb", "--fsys-tarfile", deb.string()});
    std::vector<PackagePath> paths;
    if (contents.status != 0) return paths;
    const fs::path listing = fs::temp_directory_path() / ("bv-package-listing-" + std::to_string(getpid()) + ".tar");
    std::ofstream(listing, std::ios::binary) << contents.output;
    const Outcome names = run({"tar", "-tf", listing.string()});
    fs::remove(listing);
    for (std::string name : lines_of(names.output)) {
        if (name.rfind("./", 0) == 0) name.erase(0, 1);
        const bool folder = !name.empty() && name.back() == '/';
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        if (name != "/" && name != ".") paths.push_back({name, folder});
    }
    return paths;
}

// What stands in the way of installing the package here: an install of the program that the test
// would overwrite and then purge. Empty when there is none.
std::vector<std::string> existing_installs(const std::vector<PackagePath>& package_paths) {
    std::vector<std::string> found;
    if (const std::string state = package_state(); !state.empty() && state != "un" && state != "pn")
        found.push_back("dpkg has a package named brevanta (state " + state + ")");
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        for (const char* name : {"brevanta", "bv-engine"}) {
            if (!folder.empty() && exists_at_all(fs::path(folder) / name))
                found.push_back((fs::path(folder) / name).string() + " (on the PATH)");
        }
    }
    for (const PackagePath& p : package_paths) {
        if (!p.folder && exists_at_all(p.path)) found.push_back(p.path);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// The first `name` on the PATH that can be run, as a shell finds it.
std::string on_path(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate.string();
    }
    return "";
}

std::string executable_of(pid_t pid) {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? "" : exe.string();
}

// The executables of the running children of `pid`.
std::vector<std::string> child_executables(pid_t pid) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(entry.path() / "stat");
        const auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream fields(stat.substr(close_paren + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid && state != 'Z') found.push_back(executable_of(std::stoi(name)));
    }
    return found;
}

// Processes that run one of the package's executables.
std::vector<std::string> running_package_programs() {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string exe = executable_of(std::stoi(name));
        if (exe == "/usr/bin/brevanta" || exe == "/usr/bin/bv-engine") found.push_back(name + " " + exe);
    }
    return found;
}

// The mapped override-redirect top-level window of process `pid` (the drop-down's open list),
// or None.
Window popup_of(Display* display, pid_t pid) {
    const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
            !attributes.override_redirect)
            continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) != Success || data == nullptr)
            continue;
        if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) found = children[i];
        XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// Waits up to `timeout` for the drop-down's list to open; the display must have selected
// SubstructureNotifyMask on its root window.
Window wait_for_popup(Display* display, pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    Window popup = None;
    while ((popup = popup_of(display, pid)) == None) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) break;
        if (XPending(display) == 0) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
        for (XEvent event; XPending(display) > 0;) XNextEvent(display, &event);
    }
    return popup;
}

// The ports that feed speaker channel `n` (system:playback_<n>).
std::vector<std::string> speaker_feeders(jack_client_t* listener, int n) {
    std::vector<std::string> names;
    jack_port_t* port = jack_port_by_name(listener, ("system:playback_" + std::to_string(n)).c_str());
    if (const char** found = port ? jack_port_get_all_connections(listener, port) : nullptr) {
        for (const char** p = found; *p; ++p) names.emplace_back(*p);
        jack_free(found);
    }
    return names;
}

// Purges the package when the test leaves, however it leaves, once it was installed.
class InstalledPackage {
public:
    ~InstalledPackage() {
        if (!installed_) return;
        const Outcome purge = apt_get({"purge", "-y", "brevanta"});
        if (purge.status != 0) ADD_FAILURE() << "apt-get purge -y brevanta failed:\n" << purge.output;
    }
    void installed() { installed_ = true; }
    // Purges now; apt-get's outcome.
    Outcome purge() {
        installed_ = false;
        return apt_get({"purge", "-y", "brevanta"});
    }

private:
    bool installed_ = false;
};

TEST(InstalledPackage, StartsFromThePathMirrorsTheCableAndPurgesWithoutATrace) {
    if (geteuid() != 0) GTEST_SKIP() << "installing the package into /usr needs root";

    std::vector<fs::path> debs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(BV_PACKAGE_FOLDER, error)) {
        if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    }
    ASSERT_EQ(debs.size(), 1u) << "no single .deb in " BV_PACKAGE_FOLDER " (scripts/package-linux.sh makes it)";
    const fs::path deb = debs.front();
    const std::vector<PackagePath> package_paths = paths_in(deb);
    ASSERT_FALSE(package_paths.empty()) << "cannot list " << deb;

    const std::vector<std::string> installs = existing_installs(package_paths);
    if (!installs.empty()) {
        std::string list;
        for (const auto& i : installs) list += "\n  " + i;
        FAIL() << "refusing to run: Brevanta is already installed here:" << list
               << "\nThis test installs its own package and purges it afterwards, which would remove that install. "
                  "Remove it first (apt-get purge brevanta, or delete the files) and run the test again.";
    }
    // The folders that are there before the install stay after the purge; every other path of
    // the package must be gone then.
    std::set<std::string> there_before;
    for (const PackagePath& p : package_paths) {
        if (exists_at_all(p.path)) there_before.insert(p.path);
    }

    InstalledPackage package;
    const Outcome install = apt_get({"install", "-y", deb.string()});
    package.installed();
    ASSERT_EQ(install.status, 0) << "apt-get install -y " << deb.string() << " failed:\n" << install.output;
    ASSERT_EQ(package_state(), "ii") << install.output;

    // What dpkg installed: the package's files, each in place, and nothing else.
    const Outcome listed = run({"dpkg", "-L", "brevanta"});
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::vector<std::string> dpkg_files;
    std::set<std::string> regular_files;
    for (const std::string& p : lines_of(listed.output)) {
        if (p == "/.") continue;
        dpkg_files.push_back(p);
        if (!fs::is_directory(fs::symlink_status(p, error))) regular_files.insert(p);
        EXPECT_TRUE(exists_at_all(p)) << p << " is listed by dpkg but not installed";
    }
    EXPECT_EQ(regular_files, kPackageFiles);
    std::cout << "installed " << deb.filename().string() << ": " << regular_files.size() << " files, "
              << dpkg_files.size() - regular_files.size() << " folders" << std::endl;
    // The copyright file carries the tree's licence and third-party notices, word for word.
    const std::string copyright = slurp("/usr/share/doc/brevanta/copyright");
    for (const char* source : {"LICENSE", "THIRD-PARTY-NOTICES.md"}) {
        const std::string text = slurp(fs::path(BV_SOURCE_DIR) / source);
        EXPECT_FALSE(text.empty()) << source;
        EXPECT_NE(copyright.find(text), std::string::npos) << "the copyright file lacks " << source;
    }

    // The program as a user starts it: by name, from the PATH.
    const std::string found = on_path("brevanta");
    ASSERT_FALSE(found.empty()) << "no brevanta on the PATH: " << std::getenv("PATH");
    ASSERT_EQ(fs::weakly_canonical(found, error).string(), "/usr/bin/brevanta") << found << " comes first on the PATH";
    {
        RigProcess cable({"cable", "--in", "CABLE In 16ch", "--out", "CABLE Out 16ch", "--channels", "16"});
        ASSERT_TRUE(cable.wait_ready()) << "the cable did not start";
        RigProcess noise({"tone", "--to", "CABLE In 16ch", "--noise", "7", "--amp", "0.5"});
        ASSERT_TRUE(noise.wait_ready()) << "the noise did not start";

        VirtualDisplay x;
        // The program's data and runtime folders, removed however the block is left.
        struct Scratch {
            fs::path path = fs::temp_directory_path() / ("bv-package-run-" + std::to_string(getpid()));
            ~Scratch() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } scratch;
        const fs::path& folder = scratch.path;
        fs::remove_all(folder, error);
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LOCALAPPDATA=",
                                     "XDG_RUNTIME_DIR=", "ALSA_CONFIG_PATH="})
                replaced = replaced || entry.rfind(name, 0) == 0;
            if (!replaced) env.push_back(entry);
        }
        // The suite's JACK server (JACK_DEFAULT_SERVER and JACK_NO_START_SERVER come from the
        // test's environment); the user's own ALSA configuration.
        env.insert(env.end(), {"DISPLAY=" + x.name(), "LOCALAPPDATA=" + (folder / "data").string(),
                               "XDG_RUNTIME_DIR=" + (folder / "runtime").string()});

        Display* display = XOpenDisplay(x.name().c_str());
        ASSERT_NE(display, nullptr) << "cannot open " << x.name();
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        // env looks the program up on the PATH and runs it in its own place (same process).
        Child program({"/usr/bin/env", "brevanta"}, env);
        const Window window = wait_for_program_window(display, program, 30s);
        ASSERT_NE(window, None) << "the window did not show:\n" << program.transcript();
        EXPECT_EQ(executable_of(program.pid()), "/usr/bin/brevanta");
        ASSERT_TRUE(program.wait_for_line("Select Output Audio Channel Below.", 20s)) << program.transcript();
        std::cout << "started from the PATH: " << executable_of(program.pid()) << " (pid " << program.pid()
                  << "); it prompted" << std::endl;

        // The drop-down shows the cable, the only source. The scripts' click (scripts/lib/rig.sh,
        // which knows where the drop-down sits) opens its list, Return chooses the entry shown.
        const Outcome click = run({"bash", BV_SOURCE_DIR "/scripts/lib/rig.sh", "open-drop-down", std::to_string(window)},
                                  20s, {"DISPLAY=" + x.name()});
        ASSERT_EQ(click.status, 0) << click.output;
        ASSERT_NE(wait_for_popup(display, program.pid(), 10s), None) << "the drop-down's list did not open";
        const Outcome choose = run({"xdotool", "key", "Return"}, 20s, {"DISPLAY=" + x.name()});
        ASSERT_EQ(choose.status, 0) << choose.output;
        const auto capturing = program.wait_for_line_starting("Capturing ", 20s);
        ASSERT_TRUE(capturing) << program.transcript();
        EXPECT_EQ(capturing->rfind("Capturing 'CABLE Out 16ch' ", 0), 0u) << *capturing;
        std::cout << "chose the drop-down's entry: " << *capturing << std::endl;
        // The mirror runs in the installed audio engine (an idle window keeps none).
        const std::vector<std::string> children = child_executables(program.pid());
        EXPECT_NE(std::find(children.begin(), children.end(), "/usr/bin/bv-engine"), children.end())
            << "the program does not run the installed audio engine: " << ::testing::PrintToString(children);

        // What leaves the cable reaches the speaker sample for sample, each channel on its own.
        jack_client_t* listener = jack_client_open("package_listener", JackNoStartServer, nullptr);
        ASSERT_NE(listener, nullptr) << "cannot reach the JACK server";
        std::vector<std::string> left, right;
        for (const auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
            left = speaker_feeders(listener, 1);
            right = speaker_feeders(listener, 2);
            if (!left.empty() && !right.empty()) break;
        }
        jack_client_close(listener);
        ASSERT_EQ(left.size(), 1u) << program.transcript();
        ASSERT_EQ(right.size(), 1u) << program.transcript();
        int takes = 0;
        const Take take = judge_takes(
            [&] {
                return record_take({"--from", "CABLE Out 16ch:out_1,CABLE Out 16ch:out_2," + left[0] + "," + right[0],
                                    "--seconds", "1"},
                                   (folder / ("take" + std::to_string(++takes) + ".wav")).string());
            },
            speaker_repeats_cable);

        std::cout << "the speaker (" << left[0] << ", " << right[0] << ") carries the cable's two channels sample for "
                  << "sample: " << take.wav.frames() << " frames, " << take.xruns << " xruns, take " << takes << std::endl;

        // Closed as a window manager closes it; the engine ends with it.
        send_delete_window(display, window);
        EXPECT_EQ(program.wait_exit(10s), 0) << program.transcript();
        XCloseDisplay(display);
    }
    for (const auto end = Clock::now() + 10s; !running_package_programs().empty() && Clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    const std::vector<std::string> still_running = running_package_programs();
    EXPECT_TRUE(still_running.empty()) << still_running.front();

    // Purged, nothing of it is left: every path dpkg listed is gone, but for the folders that
    // were there before the install.
    const Outcome purge = package.purge();
    ASSERT_EQ(purge.status, 0) << "apt-get purge -y brevanta failed:\n" << purge.output;
    const std::string state = package_state();
    EXPECT_TRUE(state.empty() || state == "un") << "dpkg still has the package (state " << state << ")";
    std::vector<std::string> left_behind;
    for (const std::string& p : dpkg_files) {
        if (!there_before.count(p) && exists_at_all(p)) left_behind.push_back(p);
    }
    EXPECT_TRUE(left_behind.empty()) << "left behind: " << ::testing::PrintToString(left_behind);
    std::cout << "purged: " << left_behind.size() << " of the " << dpkg_files.size() << " paths dpkg listed are left ("
              << there_before.size() << " folders were there before the install and stay)" << std::endl;
}

}  // namespace
}  // namespace brevanta::testing

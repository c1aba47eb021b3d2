#include "app/program.h"

#include "app/startup.h"
#include "window_audio/mirror_controller.h"
#include "common/stdout_lines.h"
#include "window_audio/engine_mirror_host.h"
#include "window_audio/engine_process.h"
#include "ui/audio_monitor_gui.h"
#include "ui/picture.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace brevanta {

namespace {

// Qt aborts with a terse message when it finds no display; say what to do instead.
bool display_available() {
#if defined(__linux__)
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
#else
    return true;
#endif
}

// Leaves at once; the audio engine ends with this process. Diagnostics still on their way get a
// moment, never more: standard output may be a pipe that nobody reads.
[[noreturn]] void leave(int status) {
    flush_lines(std::chrono::milliseconds(200));
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

void schedule_start_up_task(QObject* context, std::shared_ptr<Console> console) {
    QTimer::singleShot(kStartUpTaskDelay, context, [console = std::move(console)] { run_monitoring(console); });
}

void run_program(const WindowAddOn& add_on) {
#ifdef SIGPIPE
    // A reader of standard output that went away loses our diagnostics, and nothing more.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (!display_available()) {
        std::fputs("brevanta needs a display: none is set (DISPLAY and WAYLAND_DISPLAY are empty); "
                   "on a machine without one, start it under Xvfb with `xvfb-run -a brevanta`.\n",
                   stderr);
        leave(1);
    }
    // The audio library lives in the audio engine, a process of its own beside this one's
    // executable: it starts now and lists the devices while the toolkit comes up, and the window
    // waits for the list where it shows it.
    EngineMirrorHost::Settings engine_settings;
    engine_settings.path = engine_path_beside_executable();
    EngineMirrorHost engine(engine_settings);

    // The program reads no command line. Qt gets a fixed one, so that its own options
    // (-reverse, -style, -stylesheet, -qwindowgeometry, ...) cannot change the window.
    int argc = 1;
    char program_name[] = "brevanta";
    char* argv[] = {program_name, nullptr};
    QApplication app(argc, argv);
    // The picture's thumbnail is prepared on a worker thread too, but only once the application
    // object exists: decoding looks up Qt's image plugins, which reads the application's library
    // paths, and doing that while QApplication is being constructed crashes.
    start_preparing_default_thumbnail();

    MirrorController mirror(engine);
    QWidget root;
    // The window's own window on the display is made now, while the audio library may still be
    // starting on the other thread, rather than when it is shown with its list filled: showing
    // it then takes a third less time.
    root.winId();
    AudioMonitorGUI gui(&root, mirror);

    schedule_start_up_task(&root, gui.thread_console());
    gui.update_status(MirrorStatus::initializing);
    root.show();
    if (add_on) add_on(gui);
    leave(app.exec());
}

}  // namespace brevanta

#include "app/program.h"

#include "app/startup.h"
#include "audio/mirror_controller.h"
#include "audio/portaudio_library.h"
#include "common/com_apartment.h"
#include "ui/audio_monitor_gui.h"
#include "ui/picture.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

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

// Leaves without tearing the audio library down: with a stream running or the audio server
// gone, that can block for ever. The operating system releases what is left.
[[noreturn]] void leave(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

void schedule_start_up_task(QObject* context, std::shared_ptr<Console> console) {
    QTimer::singleShot(kStartUpTaskDelay, context, [console = std::move(console)] { run_monitoring(console); });
}

void run_program(const WindowAddOn& add_on) {
    if (!display_available()) {
        std::fputs("brevanta needs a display: none is set (DISPLAY and WAYLAND_DISPLAY are empty); "
                   "on a machine without one, start it under Xvfb with `xvfb-run -a brevanta`.\n",
                   stderr);
        leave(1);
    }
    // This thread lists, checks and opens devices for the whole run.
    ComApartment com;
    // Device discovery needs the audio library: it starts on its own thread while the toolkit
    // comes up, and the window waits for it where it lists the devices.
    start_portaudio();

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

    MirrorController mirror(portaudio_library());
    QWidget root;
    // The window's own window on the display is made now, while the audio library may still be
    // starting on the other thread, rather than when it is shown with its list filled: showing
    // it then takes a third less time.
    root.winId();
    AudioMonitorGUI gui(&root, mirror);

    schedule_start_up_task(&root, gui.thread_console());
    gui.update_status(MirrorStatus::initializing);
    root.show();
    // Once the window is up, on this thread, which is the one that lists and opens devices.
    QTimer::singleShot(0, &root, [] { release_listing_caches(); });
    if (add_on) add_on(gui);
    leave(app.exec());
}

}  // namespace brevanta

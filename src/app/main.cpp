#include "app/startup.h"
#include "audio/portaudio_library.h"
#include "common/console.h"
#include "ui/audio_monitor_gui.h"
#include "ui/picture.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
    if (!display_available()) {
        std::fputs("brevanta needs a display: none is set (DISPLAY and WAYLAND_DISPLAY are empty); "
                   "on a machine without one, start it under Xvfb with `xvfb-run -a brevanta`.\n",
                   stderr);
        return 1;
    }
    // Device discovery needs the audio library, and the picture panel its thumbnail: both start
    // on worker threads while the toolkit comes up; the window waits for each where it needs it.
    brevanta::start_portaudio();
    brevanta::start_preparing_default_thumbnail();

    QApplication app(argc, argv);
    QWidget root;
    brevanta::AudioMonitorGUI window(&root);

    QTimer::singleShot(1000, &root, &brevanta::run_monitoring);
    window.update_status(brevanta::status::kInitializing, brevanta::colors::kSky);
    root.show();
    const int rc = app.exec();

    // Leave without tearing the audio library down: with a stream running or the audio server
    // gone, that can block for ever. The operating system releases what is left.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}

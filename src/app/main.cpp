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
    // Device discovery needs the audio library: it starts on a worker thread while the toolkit
    // comes up, and the window waits for it where it lists the devices.
    brevanta::start_portaudio();

    QApplication app(argc, argv);
    // The picture's thumbnail is prepared on a worker thread too, but only once the application
    // object exists: decoding looks up Qt's image plugins, which reads the application's library
    // paths, and doing that while QApplication is being constructed crashes.
    brevanta::start_preparing_default_thumbnail();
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
    std::_Exit(rc);
}

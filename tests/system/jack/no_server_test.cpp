// With no JACK server at all: the library still starts, the ALSA host API is there, nothing
// qualifies, and the window says so.
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "engine/portaudio_library.h"
#include "ui/audio_monitor_gui.h"

#include <portaudio.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace brevanta {
namespace {

TEST(NoAudioServer, WindowComesUpSayingNoSourceWorks) {
    // The library starts and offers its ALSA host API (whose test PCMs all lead to the absent
    // server, so it lists no device); the JACK host API is left out.
    portaudio_library().device_count();
    EXPECT_GE(Pa_HostApiTypeIdToHostApiIndex(paALSA), 0);
    EXPECT_LT(Pa_HostApiTypeIdToHostApiIndex(paJACK), 0);

    LocalMirrorHost host(portaudio_library());
    MirrorController mirror(host);
    QWidget root;
    AudioMonitorGUI window(&root, mirror);
    EXPECT_TRUE(window._output_device_options.empty());
    EXPECT_EQ(window.output_channel_var(), "");
    EXPECT_TRUE(window.console->toPlainText().contains("] No working audio sources found\n"));
    EXPECT_FALSE(mirror.source_selected());
}

}  // namespace
}  // namespace brevanta

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("JACK_DEFAULT_SERVER", "bv-no-such-server", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("ALSA_CONFIG_PATH", BV_ALSA_CONFIG_PATH, 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir data;
    setenv("LOCALAPPDATA", data.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once
// A mirror's owner over a memory library that lists one JACK cable and the speaker, with the
// cable's playback end selected; the console records what the owner reports.
#include "support/memory_catalogue.h"
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevanta::testing {

class CableMirrorTest : public ::testing::Test {
protected:
    using Line = RecordingConsole::Line;
    using Statuses = std::vector<MirrorStatus>;
    using Events = std::vector<std::string>;

    MemoryCatalogue lib;
    LocalMirrorHost local{lib};
    RecordingConsole console;
    MirrorController mirror{local, &console};
    int host = lib.add_host_api("JACK Audio Connection Kit");
    int speaker = lib.add_device("system", host, 2, 2);
    int cable_in = lib.add_device("CABLE In 16ch", host, 0, 16);
    int cable_out = lib.add_device("CABLE Out 16ch", host, 16, 0, 48000.0);

    void SetUp() override {
        lib.set_default_output(host, speaker);
        mirror.select_source({"CABLE In 16ch (16ch)", cable_in});
    }
};

}  // namespace brevanta::testing

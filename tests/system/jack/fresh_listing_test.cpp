// Listings made by the real audio engine while cables come and go on the private JACK server, the
// way the window makes them (MirrorController over EngineMirrorHost): the start-up list, then ⟳
// (get_output_devices) and choices. The audio library fixes its device list when it starts, so a
// listing that sees a cable added or removed after the engine started must come from a fresh
// one; one made while a mirror runs must leave that mirror's stream as it is, judged on the
// speaker sample for sample across the ⟳.
#include "window_audio/mirror_controller.h"
#include "window_audio/engine_mirror_host.h"
#include "support/jack_ports.h"
#include "support/jack_rig_process.h"
#include "support/recording_console.h"
#include "support/takes.h"
#include "support/wav_analysis.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brevanta::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

bool offered(const std::vector<SourceOption>& options, const std::string& label) {
    return std::any_of(options.begin(), options.end(), [&](const SourceOption& o) { return o.label == label; });
}

std::string labels(const std::vector<SourceOption>& options) {
    std::string text;
    for (const SourceOption& o : options) text += "'" + o.label + "' ";
    return text;
}

long long ms_since(Clock::time_point since) {
    return static_cast<long long>(duration_cast<milliseconds>(Clock::now() - since).count());
}


class FreshListing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bv-fresh-listing-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        if (mirror_) mirror_->stopMirroring();
        mirror_.reset();
        host_.reset();
        rigs_.clear();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A cable of two clients, `name` In and `name` Out, with two channels and noise of its own
    // played into it.
    void add_cable(const std::string& name, const std::string& seed) {
        auto cable = std::make_unique<RigProcess>(
            std::vector<std::string>{"cable", "--in", name + " In", "--out", name + " Out", "--channels", "2"});
        ASSERT_TRUE(cable->wait_ready()) << "the cable " << name << " did not start";
        auto noise = std::make_unique<RigProcess>(std::vector<std::string>{
            "tone", "--to", name + " In", "--channels", "2", "--noise", seed, "--amp", "0.5", "--name",
            "bv_fresh_noise_" + seed});
        ASSERT_TRUE(noise->wait_ready()) << "the noise did not reach the cable " << name;
        rigs_.push_back(std::move(cable));
        rigs_.push_back(std::move(noise));
    }
    // Ends the cable (and its noise) added as `index`th pair.
    void remove_cable(std::size_t index) {
        rigs_.at(2 * index + 1)->stop();
        rigs_.at(2 * index)->stop();
    }

    // The window's side as the program builds it: the engine starts and lists at once.
    void start_window_side() {
        EngineMirrorHost::Settings settings;
        settings.path = BV_ENGINE;
        host_ = std::make_unique<EngineMirrorHost>(settings);
        mirror_ = std::make_unique<MirrorController>(*host_, &console_);
    }

    // Chooses `label` from `options` as the drop-down does; standard output of the start is kept.
    void choose(const std::vector<SourceOption>& options, const std::string& label) {
        const auto it = std::find_if(options.begin(), options.end(), [&](const SourceOption& o) { return o.label == label; });
        ASSERT_NE(it, options.end()) << label << " is not offered: " << labels(options);
        mirror_->select_source(*it);
        ::testing::internal::CaptureStdout();
        mirror_->startMirroring();
        chosen_out_ = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(mirror_->running()) << chosen_out_;
    }

    // A take of `seconds` of the cable's two outputs and the two ports feeding the speaker, with
    // `during` run once the take has begun; judged by speaker_repeats_cable (retried only for
    // the server's xruns).
    void expect_speaker_repeats(const std::string& cable, double seconds, const std::function<void()>& during = {}) {
        const std::vector<std::string> left = speaker_feeders(1), right = speaker_feeders(2);
        ASSERT_EQ(left.size(), 1u) << "ports feeding the speaker's left: " << left.size();
        ASSERT_EQ(right.size(), 1u);
        judge_takes(
            [&] {
                const std::string path = (folder_ / ("take" + std::to_string(++takes_) + ".wav")).string();
                return record_take({"--from", cable + " Out:out_1," + cable + " Out:out_2," + left[0] + "," + right[0],
                                    "--seconds", std::to_string(seconds), "--name", "bv_fresh_record"},
                                   path, [&] {
                                       if (!during) return;
                                       const auto began = Clock::now();
                                       during();
                                       const auto took = duration_cast<milliseconds>(Clock::now() - began);
                                       EXPECT_LT(took.count(), static_cast<long long>(seconds * 1000) - 500)
                                           << "what was to happen during the take took " << took.count() << " ms";
                                   });
            },
            speaker_repeats_cable);
        // Still the same stream at the speaker.
        EXPECT_EQ(speaker_feeders(1), left);
        EXPECT_EQ(speaker_feeders(2), right);
    }

    fs::path folder_;
    std::vector<std::unique_ptr<RigProcess>> rigs_;
    std::unique_ptr<EngineMirrorHost> host_;
    RecordingConsole console_;
    std::unique_ptr<MirrorController> mirror_;
    std::string chosen_out_;
    int takes_ = 0;
};

// A cable made after the engine started is listed on ⟳, and choosing it mirrors it to the speaker.
TEST_F(FreshListing, CableAddedAfterStartIsListedOnRefreshAndMirrors) {
    start_window_side();
    const std::vector<SourceOption> at_start = mirror_->get_output_devices();
    EXPECT_FALSE(offered(at_start, "LATE In (2ch)")) << labels(at_start);

    add_cable("LATE", "11");
    const auto refreshing = Clock::now();
    const std::vector<SourceOption> refreshed = mirror_->get_output_devices();
    std::printf("[ measured ] a refresh while idle took %lld ms\n", ms_since(refreshing));
    ASSERT_TRUE(offered(refreshed, "LATE In (2ch)")) << labels(refreshed);

    const auto choosing = Clock::now();
    choose(refreshed, "LATE In (2ch)");
    std::printf("[ measured ] a choice took %lld ms\n", ms_since(choosing));
    EXPECT_NE(chosen_out_.find("Capturing 'LATE Out' (index "), std::string::npos) << chosen_out_;
    EXPECT_NE(chosen_out_.find("-> default speaker 'system'"), std::string::npos) << chosen_out_;
    EXPECT_EQ(console_.count("Mirroringing LATE In (2ch) to system"), 1);
    expect_speaker_repeats("LATE", 1);
}

// A cable that ends after the engine started is gone from the list on ⟳; the one that stays is
// still offered.
TEST_F(FreshListing, RemovedCableIsGoneFromTheList) {
    add_cable("STAYS", "12");
    add_cable("GOES", "13");
    start_window_side();
    const std::vector<SourceOption> at_start = mirror_->get_output_devices();
    ASSERT_TRUE(offered(at_start, "GOES In (2ch)")) << labels(at_start);
    ASSERT_TRUE(offered(at_start, "STAYS In (2ch)")) << labels(at_start);

    remove_cable(1);
    const std::vector<SourceOption> refreshed = mirror_->get_output_devices();
    EXPECT_FALSE(offered(refreshed, "GOES In (2ch)")) << labels(refreshed);
    EXPECT_TRUE(offered(refreshed, "STAYS In (2ch)")) << labels(refreshed);
    EXPECT_TRUE(console_.lines().empty());
}

// A ⟳ while a mirror runs lists a cable made after the mirror started, and leaves the mirror as it
// is: the same engine, the same ports at the speaker, and the speaker repeating the cable sample
// for sample through a take that spans the ⟳.
TEST_F(FreshListing, RefreshDuringAMirrorLeavesItsStreamAndSoundUntouched) {
    add_cable("MIRRORED", "14");
    start_window_side();
    choose(mirror_->get_output_devices(), "MIRRORED In (2ch)");
    const long mirroring = host_->engine_pid();

    add_cable("NEWER", "15");
    std::vector<SourceOption> refreshed;
    long long took = 0;
    ::testing::internal::CaptureStdout();
    expect_speaker_repeats("MIRRORED", 3, [&] {
        const auto refreshing = Clock::now();
        refreshed = mirror_->get_output_devices();
        took = ms_since(refreshing);
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::printf("[ measured ] a refresh beside a running mirror took %lld ms\n", took);
    EXPECT_TRUE(offered(refreshed, "NEWER In (2ch)")) << labels(refreshed);
    EXPECT_TRUE(offered(refreshed, "MIRRORED In (2ch)")) << labels(refreshed);
    EXPECT_TRUE(mirror_->running());
    EXPECT_EQ(host_->engine_pid(), mirroring);
    EXPECT_EQ(out.find("ended"), std::string::npos) << out;
    EXPECT_EQ(console_.statuses(), (std::vector<MirrorStatus>{MirrorStatus::mirroring})) << out;
}

}  // namespace
}  // namespace brevanta::testing

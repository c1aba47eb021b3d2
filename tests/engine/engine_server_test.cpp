// What the audio engine answers, over a library in memory: the drop-down's entries with their
// format checks and failures, a label resolved and its mirror opened, stopped and replaced, the
// refusals, and the notices it sends on its own.
#include "support/memory_catalogue.h"
#include "engine/engine_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace brevanta {
namespace {

using namespace std::chrono_literals;

class EngineServerTest : public ::testing::Test {
protected:
    MemoryCatalogue lib;
    int host = lib.add_host_api("JACK Audio Connection Kit");
    int speaker = lib.add_device("system", host, 2, 2);
    int cable_in = lib.add_device("CABLE In 16ch", host, 0, 16);
    int cable_out = lib.add_device("CABLE Out 16ch", host, 16, 0, 48000.0);

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<wire::EngineMessage> notices;
    EngineServer server{lib, [this](const wire::EngineMessage& m) {
                            std::lock_guard hold(lock);
                            notices.push_back(m);
                            arrived.notify_all();
                        }};

    void SetUp() override { lib.set_default_output(host, speaker); }

    static constexpr const char* kCable = "CABLE In 16ch (16ch)";

    static wire::OpenLabelRequest open_request(uint32_t first_block_ms = 2000, std::string label = kCable) {
        return {std::move(label), 5, 1000, first_block_ms};
    }
    // What an open of the cable answers when it opened (or failed as it opened, with `failure`).
    wire::EngineMessage chosen(ChoiceResult result = ChoiceResult::opened, std::string failure = {}) const {
        return wire::Chosen{MirrorChoice{result,
                                         MirrorDescription{cable_in, "CABLE Out 16ch", cable_out, "system", speaker, 2,
                                                           2, 48000.0},
                                         std::move(failure)}};
    }
    wire::SourceList list() { return std::get<wire::SourceList>(server.serve(wire::ListRequest{})); }

    // Waits (up to 5 s) for a notice of type T.
    template <typename T>
    std::optional<T> wait_for() {
        std::unique_lock hold(lock);
        std::optional<T> found;
        arrived.wait_for(hold, 5s, [&] {
            for (const auto& m : notices)
                if (const T* t = std::get_if<T>(&m)) found = *t;
            return found.has_value();
        });
        return found;
    }
};

TEST_F(EngineServerTest, ListHoldsTheEntriesAndSaysWhereListingStopped) {
    EXPECT_EQ(list().listing, (SourceListing{{{kCable, cable_in}}, std::nullopt}));

    lib.failing_devices = {cable_in};
    SourceListing listing = list().listing;
    EXPECT_TRUE(listing.options.empty());
    ASSERT_TRUE(listing.failure);
    EXPECT_FALSE(listing.failure->empty());

    lib.failing_devices.clear();
    lib.fail_listing = true;
    listing = list().listing;
    EXPECT_TRUE(listing.options.empty());
    ASSERT_TRUE(listing.failure);
    EXPECT_FALSE(listing.failure->empty());
}

// The entries' format checks are the engine's library's: an entry whose speaker it refuses, or
// whose check it fails at, is not offered, and the listing says no failure.
TEST_F(EngineServerTest, ListingsFormatChecksTakeTheLibrarysVerdict) {
    lib.accepts = [&](const StreamSide& side, double) { return side.device == cable_out; };
    EXPECT_EQ(list().listing, SourceListing{});
    lib.accepts = [](const StreamSide&, double) -> bool { throw AudioError("Device unavailable"); };
    EXPECT_EQ(list().listing, SourceListing{});
    lib.accepts = {};
    EXPECT_EQ(list().listing.options.size(), 1u);
}

TEST_F(EngineServerTest, OneMirrorAtATimeOpenedStoppedAndRefusedWithTheLibrarysText) {
    EXPECT_EQ(server.serve(wire::StopRequest{}), wire::EngineMessage(wire::Stopped{}));  // nothing runs
    EXPECT_EQ(server.serve(open_request()), chosen());
    EXPECT_EQ(lib.open_streams(), 1);
    // A second open replaces the first.
    EXPECT_EQ(server.serve(open_request()), chosen());
    EXPECT_EQ(lib.open_streams(), 1);
    EXPECT_EQ(server.serve(wire::StopRequest{}), wire::EngineMessage(wire::Stopped{}));
    EXPECT_EQ(lib.open_streams(), 0);
    const std::vector<std::string> events = lib.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "close"), 2);

    lib.fail_open = true;
    const auto refused = std::get<wire::Chosen>(server.serve(open_request())).choice;
    EXPECT_EQ(refused.result, ChoiceResult::failed);
    EXPECT_FALSE(refused.failure.empty());
    EXPECT_EQ(wire::EngineMessage(wire::Chosen{refused}), chosen(ChoiceResult::failed, refused.failure));
    lib.fail_open = false;

    lib.fail_stop = true;
    ASSERT_EQ(server.serve(open_request()), chosen());
    const auto stopped = std::get<wire::Stopped>(server.serve(wire::StopRequest{}));
    EXPECT_FALSE(stopped.failure.empty());
}

// A label the engine's library does not resolve into a mirror is refused, with what stops it,
// and opens nothing; a library query that fails as the label is resolved answers the library's
// text.
TEST_F(EngineServerTest, ALabelWithoutAMirrorIsRefusedAndAFailingQueryAnswersItsText) {
    const auto refusal = [&](const std::string& label) {
        return std::get<wire::Chosen>(server.serve(open_request(2000, label))).choice;
    };
    EXPECT_EQ(refusal("Nothing In (2ch)"), (MirrorChoice{ChoiceResult::not_offered, std::nullopt, ""}));
    lib.add_device("Lonely In", host, 0, 2);
    EXPECT_EQ(refusal("Lonely In (2ch)"), (MirrorChoice{ChoiceResult::no_recording_end, std::nullopt, ""}));
    lib.set_default_output(host, cable_in);
    EXPECT_EQ(refusal(kCable), (MirrorChoice{ChoiceResult::speaker_is_source, std::nullopt, ""}));
    lib.set_default_output(host, -1);
    EXPECT_EQ(refusal(kCable), (MirrorChoice{ChoiceResult::no_default_speaker, std::nullopt, ""}));
    EXPECT_EQ(lib.open_streams(), 0);

    lib.set_default_output(host, speaker);
    lib.failing_devices = {cable_out};
    const auto failed = server.serve(open_request());
    ASSERT_TRUE(std::holds_alternative<wire::Failed>(failed));
    EXPECT_FALSE(std::get<wire::Failed>(failed).text.empty());
}

// A stream that never delivers is reported lost by the engine itself, with the reason the user
// sees; the flags of its blocks become lines for the window's standard output.
TEST_F(EngineServerTest, LossAndStatusFlagsAreSentAsNotices) {
    lib.first_block_flags = StreamState::kInputOverflow;
    ASSERT_EQ(server.serve(open_request(20)), chosen());
    const auto line = wait_for<wire::Line>();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "Stream status: input overflow (1 block)");
    lib.set_streams_active(false);
    const auto lost = wait_for<wire::Lost>();
    ASSERT_TRUE(lost) << "no loss was sent";
    EXPECT_EQ(lost->reason, "audio server gone");
}

}  // namespace
}  // namespace brevanta

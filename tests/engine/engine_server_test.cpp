// What the audio engine answers, over a library in memory: the list with its failures, the format
// checks, one mirror opened, stopped and replaced, and the notices it sends on its own.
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

    wire::OpenRequest open_request(uint32_t first_block_ms = 2000) const {
        return {StreamSide{cable_out, 2, false, 0.01}, StreamSide{speaker, 2, false, 0.01}, 48000, 5, 1000,
                first_block_ms};
    }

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

TEST_F(EngineServerTest, ListHoldsEveryRecordAndSaysWhereReadingStopped) {
    auto list = std::get<wire::DeviceList>(server.serve(wire::ListRequest{}));
    EXPECT_EQ(list.count, 3);
    ASSERT_EQ(list.devices.size(), 3u);
    EXPECT_EQ(list.devices[2].name, "CABLE Out 16ch");
    EXPECT_EQ(list.error, "");
    ASSERT_EQ(list.host_apis.size(), 1u);
    EXPECT_EQ(list.host_apis[0].info->name, "JACK Audio Connection Kit");
    EXPECT_EQ(list.host_apis[0].info->default_output_device, speaker);

    lib.failing_devices = {cable_in};
    list = std::get<wire::DeviceList>(server.serve(wire::ListRequest{}));
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.devices.size(), 1u);
    EXPECT_FALSE(list.error.empty());

    lib.fail_listing = true;
    list = std::get<wire::DeviceList>(server.serve(wire::ListRequest{}));
    EXPECT_EQ(list.count, -1);
    EXPECT_TRUE(list.devices.empty());
    EXPECT_FALSE(list.error.empty());
}

TEST_F(EngineServerTest, ChecksAnswerTheLibrarysVerdictOrItsFailure) {
    lib.accepts = [&](const StreamSide& side, double) { return side.device == cable_out; };
    const StreamSide side{cable_out, 2, false, 0.01};
    EXPECT_EQ(server.serve(wire::CheckRequest{true, side, 48000}), wire::EngineMessage(wire::Checked{true}));
    EXPECT_EQ(server.serve(wire::CheckRequest{false, StreamSide{speaker, 2, false, 0.01}, 48000}),
              wire::EngineMessage(wire::Checked{false}));
    lib.accepts = [](const StreamSide&, double) -> bool { throw AudioError("Device unavailable"); };
    EXPECT_EQ(server.serve(wire::CheckRequest{true, side, 48000}),
              wire::EngineMessage(wire::Failed{"Device unavailable"}));
}

TEST_F(EngineServerTest, OneMirrorAtATimeOpenedStoppedAndRefusedWithTheLibrarysText) {
    EXPECT_EQ(server.serve(wire::StopRequest{}), wire::EngineMessage(wire::Stopped{}));  // nothing runs
    EXPECT_EQ(server.serve(open_request()), wire::EngineMessage(wire::Opened{}));
    EXPECT_EQ(lib.open_streams(), 1);
    // A second open replaces the first.
    EXPECT_EQ(server.serve(open_request()), wire::EngineMessage(wire::Opened{}));
    EXPECT_EQ(lib.open_streams(), 1);
    EXPECT_EQ(server.serve(wire::StopRequest{}), wire::EngineMessage(wire::Stopped{}));
    EXPECT_EQ(lib.open_streams(), 0);
    const std::vector<std::string> events = lib.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "close"), 2);

    lib.fail_open = true;
    const auto refused = server.serve(open_request());
    ASSERT_TRUE(std::holds_alternative<wire::Failed>(refused));
    EXPECT_FALSE(std::get<wire::Failed>(refused).text.empty());
    lib.fail_open = false;

    lib.fail_stop = true;
    ASSERT_EQ(server.serve(open_request()), wire::EngineMessage(wire::Opened{}));
    const auto stopped = std::get<wire::Stopped>(server.serve(wire::StopRequest{}));
    EXPECT_FALSE(stopped.failure.empty());
}

// A stream that never delivers is reported lost by the engine itself, with the reason the user
// sees; the flags of its blocks become lines for the window's standard output.
TEST_F(EngineServerTest, LossAndStatusFlagsAreSentAsNotices) {
    lib.first_block_flags = StreamState::kInputOverflow;
    ASSERT_EQ(server.serve(open_request(20)), wire::EngineMessage(wire::Opened{}));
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

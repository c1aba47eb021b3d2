// The audio engine as the Windows program runs it: bv-engine.exe started beside the test, with no
// console of its own, in a job that ends it with its parent; the WASAPI devices listed through
// it; a mirror opened in it; a killed engine found out and replaced by a fresh one that lists
// again. Runs against the PipeWire session that scripts/test-windows.sh starts.
#include "audio/mirror_plan.h"
#include "engine_channel/engine_mirror_host.h"
#include "engine_channel/engine_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <windows.h>

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

EngineMirrorHost::Settings beside() {
    EngineMirrorHost::Settings settings;
    settings.path = engine_path_beside_executable();
    return settings;
}

std::optional<DeviceInfo> named(AudioLibrary& library, const std::string& name, int hostapi) {
    for (const DeviceInfo& d : library.devices())
        if (d.name == name && d.hostapi == hostapi) return d;
    return std::nullopt;
}

int wasapi(AudioLibrary& library) {
    for (const DeviceInfo& d : library.devices())
        if (library.host_api_info(d.hostapi).name == "Windows WASAPI") return d.hostapi;
    return -1;
}

TEST(WindowsEngine, ListsOpensAndIsReplacedWhenKilled) {
    const std::string path = engine_path_beside_executable();
    EXPECT_NE(path.find("bv-engine.exe"), std::string::npos) << path;
    EXPECT_EQ(path.find("\\\\"), std::string::npos) << path;
    EngineMirrorHost host(beside());
    AudioLibrary& library = host.library();
    const int api = wasapi(library);
    ASSERT_GE(api, 0) << "no WASAPI devices listed through the engine";
    const auto playback = named(library, "CABLE In 16ch (Virtual Cable)", api);
    const auto recording = named(library, "CABLE Out 16ch (Virtual Cable)", api);
    ASSERT_TRUE(playback && recording);
    EXPECT_EQ(recording->max_input_channels, 8);
    const HostApiInfo host_api = library.host_api_info(api);
    ASSERT_GE(host_api.default_output_device, 0);
    const MirrorPlan plan =
        plan_mirror(*playback, host_api, *recording, library.device_info(host_api.default_output_device));
    EXPECT_TRUE(library.input_supported(plan.input, plan.sample_rate));
    EXPECT_TRUE(library.output_supported(plan.output, plan.sample_rate));

    host.start(plan, {});
    ASSERT_TRUE(host.running());
    EXPECT_FALSE(host.lost());
    const long first = host.engine_pid();
    HANDLE engine = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(first));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(TerminateProcess(engine, 9));
    WaitForSingleObject(engine, 5000);
    CloseHandle(engine);
    std::optional<std::string> lost;
    for (const auto end = Clock::now() + 3s; !lost && Clock::now() < end;) {
        lost = host.lost();
        if (!lost) std::this_thread::yield();
    }
    ASSERT_TRUE(lost) << "the killed engine was not found out";
    EXPECT_EQ(*lost, "the audio engine ended");
    host.drop(3000ms);
    host.renew();
    EXPECT_NE(host.engine_pid(), first);
    EXPECT_TRUE(named(host.library(), "CABLE In 16ch (Virtual Cable)", api)) << "the fresh engine lists no cable";
    host.start(plan, {});
    EXPECT_EQ(host.stop(3000ms), "");
}

// The engine's parent is ended as a newer copy of the program ends an older one: the engine goes
// with it (its job kills it when the parent's handle to the job closes).
TEST(WindowsEngine, EndsWithItsParent) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::string self = engine_path_beside_executable();
    const std::string parent_path = self.substr(0, self.find_last_of("\\/") + 1) + "engine_parent.exe";
    STARTUPINFOA info{};
    info.cb = sizeof info;
    info.dwFlags = STARTF_USESTDHANDLES;
    info.hStdOutput = write_end;
    info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION parent{};
    std::string command = "\"" + parent_path + "\"";
    ASSERT_TRUE(CreateProcessA(parent_path.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &info, &parent))
        << GetLastError();
    CloseHandle(write_end);
    char text[32] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(read_end, text, sizeof text - 1, &got, nullptr));
    CloseHandle(read_end);
    const DWORD engine_pid = static_cast<DWORD>(std::atol(text));
    ASSERT_GT(engine_pid, 0u) << text;
    HANDLE engine = OpenProcess(SYNCHRONIZE, FALSE, engine_pid);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(WaitForSingleObject(engine, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(TerminateProcess(parent.hProcess, 9));
    const auto sent = Clock::now();
    const DWORD waited = WaitForSingleObject(engine, 5000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    std::printf("[ measured ] the engine ended %lld ms after its parent\n", static_cast<long long>(took.count()));
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the engine outlived its parent";
    EXPECT_LT(took, 1000ms);
    CloseHandle(engine);
    CloseHandle(parent.hProcess);
    CloseHandle(parent.hThread);
}

}  // namespace
}  // namespace brevanta

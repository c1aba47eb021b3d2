// COM on the threads that call the audio library: ComApartment's set-up and its undoing, what
// counts as set up, and the library's refusal of a thread without it.
#include "common/device_catalogue.h"
#include "engine/portaudio_library.h"
#include "common/com_apartment.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace brevanta {
namespace {

// Runs `body` on a fresh thread, which starts without COM, and waits for it.
void on_fresh_thread(const std::function<void()>& body) { std::thread(body).join(); }

std::optional<APTTYPE> apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return std::nullopt;
    return type;
}

TEST(ComApartment, SetsUpASingleThreadedApartmentForItsLifetimeAndNests) {
    on_fresh_thread([] {
        EXPECT_FALSE(com_ready_on_this_thread());
        {
            ComApartment outer;
            EXPECT_TRUE(outer.ready());
            EXPECT_TRUE(com_ready_on_this_thread());
            EXPECT_EQ(apartment(), APTTYPE_STA);
            {
                ComApartment inner;  // the same apartment, one more count
                EXPECT_TRUE(inner.ready());
            }
            EXPECT_TRUE(com_ready_on_this_thread()) << "the inner scope undid the outer one's COM";
        }
        EXPECT_FALSE(com_ready_on_this_thread()) << "COM stayed after the last ComApartment ended";
    });
}

// A thread in the multithreaded apartment keeps it: COM is set up, and ending the ComApartment
// must not take away a count it never took.
TEST(ComApartment, LeavesAThreadInTheMultithreadedApartmentAsItWas) {
    on_fresh_thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            ComApartment com;
            EXPECT_TRUE(com.ready());
            EXPECT_EQ(apartment(), APTTYPE_MTA);
        }
        EXPECT_TRUE(com_ready_on_this_thread()) << "ending the ComApartment undid the thread's own COM";
        CoUninitialize();
        EXPECT_FALSE(com_ready_on_this_thread());
    });
}

// A thread without COM in a process that has a multithreaded apartment borrows it implicitly;
// that lasts only while the other thread keeps it, so it does not count.
TEST(ComApartment, AnImplicitApartmentDoesNotCount) {
    std::promise<void> mta_ready, done;
    std::thread holder([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        mta_ready.set_value();
        done.get_future().wait();
        CoUninitialize();
    });
    mta_ready.get_future().wait();
    on_fresh_thread([] { EXPECT_FALSE(com_ready_on_this_thread()); });
    done.set_value();
    holder.join();
}

// The audio library answers a thread with COM and refuses one without, before calling PortAudio.
TEST(AudioLibraryThreads, RefusesAThreadWithoutCom) {
    on_fresh_thread([] {
        try {
            (void)portaudio_library().device_count();
            ADD_FAILURE() << "a thread without COM was let through";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find("COM"), std::string::npos) << e.what();
        }
    });
    on_fresh_thread([] {
        ComApartment com;
        EXPECT_GT(portaudio_library().device_count(), 0);
    });
}

}  // namespace
}  // namespace brevanta

#pragma once

namespace brevanta {

// COM on the threads that call into the audio library.
//
// PortAudio's WASAPI code sets COM up (single-threaded apartment) on the thread that calls
// Pa_Initialize, creates its device objects there and undoes it in Pa_Terminate on that same
// thread; Pa_OpenStream and the other calls fail with CO_E_NOTINITIALIZED on a thread without
// COM; the streams it opens are marshalled from the opening thread to its own processing thread.
// So the program keeps to this:
//   - PortAudio is initialised on a thread of its own that never ends (see portaudio_library),
//     which keeps its apartment open and serves it (serve_apartment_forever);
//   - every other thread of ours that calls into PortAudio (the window's thread, the thread that
//     stops and closes a stream) holds a ComApartment for as long as it runs;
//   - the library refuses a call from a thread without one (com_ready_on_this_thread).
// Everything here does nothing on systems without COM.

// Joins this thread to a single-threaded apartment for the object's lifetime. A thread that
// already is in one stays, and the count is balanced; a thread already in the multithreaded
// apartment stays there (COM is set up either way) and nothing is undone at the end.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // False only when COM could not be set up at all.
    bool ready() const { return ready_; }

private:
    bool ready_ = true;
    bool undo_ = false;
};

// True when this thread has COM set up by its own request (a borrowed, implicit apartment does
// not count: it lasts only as long as some other thread's does). Always true without COM.
bool com_ready_on_this_thread();

// Keeps this thread alive for the rest of the process and answers what COM sends to its
// apartment (calls marshalled to objects created here). Never returns.
[[noreturn]] void serve_apartment_forever();

}  // namespace brevanta

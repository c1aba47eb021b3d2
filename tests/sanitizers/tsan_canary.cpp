// A data race that ThreadSanitizer must report through tests/sanitizers/tsan.supp: a console
// call handed over through ConsoleHandOff writes a value that the handing thread writes as
// well, with nothing ordering the two writes. scripts/sanitizers.sh runs this with the
// suppressions and fails unless the race is reported: an entry that hides races inside
// handed-over calls (such as one naming ConsoleHandOff itself) would make it pass silently.
#include "ui/console_hand_off.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdio>
#include <thread>

namespace {

int unguarded = 0;  // written by both threads, deliberately without a lock

class RacingConsole final : public brevanta::Console {
public:
    void log(std::string_view, brevanta::ConsoleTag) override {
        unguarded = 1;  // on the window's thread, inside the handed-over call
        QCoreApplication::quit();
    }
    void update_status(brevanta::MirrorStatus) override {}
};

void write_after_handing_over(brevanta::ConsoleHandOff& hand_off) {
    hand_off.log("canary");
    unguarded = 2;  // after the hand-off: nothing orders this against the call's write
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QObject context;
    RacingConsole console;
    brevanta::ConsoleHandOff hand_off(console, &context);
    std::thread worker(write_after_handing_over, std::ref(hand_off));
    const int status = app.exec();
    worker.join();
    hand_off.disconnect();
    std::printf("canary finished without a report (value %d)\n", unguarded);
    return status;
}

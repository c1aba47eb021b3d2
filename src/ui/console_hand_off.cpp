#include "ui/console_hand_off.h"

#include <QMetaObject>
#include <QObject>

#include <string>

namespace brevanta {

namespace {

// Held while a call is posted, and taken (empty) by the call before it reads what it carries.
// Qt's event queue already orders the two, but under a lock of its own that a thread checker
// cannot see in an uninstrumented Qt; this one states the order where such a checker sees it.
std::mutex posting;

}  // namespace

ConsoleHandOff::ConsoleHandOff(Console& target, QObject* context) : target_(&target), context_(context) {}

void ConsoleHandOff::log(std::string_view message, ConsoleTag tag) {
    hand_over([m = std::string(message), tag](Console& console) { console.log(m, tag); });
}

void ConsoleHandOff::update_status(MirrorStatus status) {
    hand_over([status](Console& console) { console.update_status(status); });
}

void ConsoleHandOff::disconnect() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

void ConsoleHandOff::hand_over(std::function<void(Console&)> call) {
    // The lock keeps the target's owner from finishing disconnect() (and deleting the context)
    // while the call is being posted. Queued calls to one receiver run in the order posted.
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) return;
    std::lock_guard posted(posting);
    QMetaObject::invokeMethod(
        context_,
        [target = target_, call = std::move(call)] {
            { std::lock_guard after_posting(posting); }
            call(*target);
        },
        Qt::QueuedConnection);
}

}  // namespace brevanta

#pragma once

#include "common/console.h"

#include <functional>
#include <mutex>

class QObject;

namespace brevanta {

// A console for other threads. Every call is handed to the thread of `context` and carried out
// there on `target`, in call order. It may outlive both: once disconnect() has run, calls are
// dropped, and calls handed over but not yet carried out are dropped with `context`.
class ConsoleHandOff final : public Console {
public:
    // `context` lives on the thread that owns `target` and is deleted when target goes.
    ConsoleHandOff(Console& target, QObject* context);

    void log(std::string_view message, ConsoleTag tag = ConsoleTag::info) override;
    void update_status(MirrorStatus status) override;

    // Called on the target's thread before the target goes; later calls are dropped.
    void disconnect();

private:
    void hand_over(std::function<void(Console&)> call);

    std::mutex mutex_;
    Console* target_;    // null once disconnected
    QObject* context_;
};

}  // namespace brevanta

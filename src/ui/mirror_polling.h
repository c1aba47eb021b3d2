#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace brevanta {

class MirrorController;

// Calls the mirror's poll() from the event loop when it has something to do: as soon as the audio
// engine writes (a notifier on its channel) and when the next deadline comes (a single-shot
// timer), and not otherwise, so that a mirror running clean wakes the window only for what the
// engine sends. Where the channel has nothing the event loop can wait on (Windows), every 250 ms
// while there is anything to read or do. While nothing is mirrored it does not wake at all.
class MirrorPolling : public QObject {
public:
    MirrorPolling(MirrorController& mirror, QObject* parent);
    ~MirrorPolling() override;

private:
    void poll();
    // Follows the engine's channel (a fresh engine has another) and sets the timer for the next
    // deadline.
    void rearm();

    MirrorController& mirror_;
    QTimer timer_{this};
    QPointer<QSocketNotifier> notifier_;  // owned by this object
    int watched_fd_ = -1;
};

}  // namespace brevanta

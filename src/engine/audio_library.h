#pragma once

#include "common/device_catalogue.h"

#include <memory>

namespace brevanta {

class StreamState;

// A duplex stream that is open. stop() returns after the last block has been processed.
// The library tells the stream's state (StreamState) when it ends the stream by
// itself or its host reports an error that ended it.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    // Whether the library still counts the stream as running; false once it ended it.
    virtual bool active() = 0;
};

// The audio library in the process that calls it: its catalogue, and the streams it opens.
// Every call may throw AudioError.
class AudioLibrary : public DeviceCatalogue {
public:
    // Opens (does not start) a duplex stream whose library callback hands every block to `state`,
    // which must outlive the stream.
    virtual std::unique_ptr<AudioStream> open_duplex(const StreamSide& input, const StreamSide& output,
                                                     double sample_rate, StreamState& state) = 0;
};

}  // namespace brevanta

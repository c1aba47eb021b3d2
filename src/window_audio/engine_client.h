#pragma once

#include "window_audio/engine_process.h"
#include "common/wire.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevanta {

// The engine did not answer in time, ended, or said something that is not the protocol. The
// engine is of no further use: its owner replaces it.
class EngineFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window's end of the channel to one engine process: requests with deadlines, the engine's
// own notices (status-flag lines, a lost mirror, a changed default speaker) taken as they come,
// and, while its mirror runs, the engine's deadline (EngineProcess::arm_deadline), which the
// engine pushes on every tick and which passes only when it no longer answers. Nothing here waits
// without a bound and no thread is started: the owner calls pump() from its event loop. One
// thread uses it.
class EngineClient {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::milliseconds first_word{5000};  // from the start to its first message
    };

    // Takes a started engine; `on_line` gets each diagnostic line it sends, and whether the engine
    // is still starting (it has answered no request yet).
    using OnLine = std::function<void(const std::string& line, bool starting)>;
    EngineClient(std::unique_ptr<EngineProcess> process, OnLine on_line, Limits limits);
    ~EngineClient();

    // Sends a request and waits at most `timeout` for its answer; notices that arrive meanwhile
    // are taken as pump() takes them. Throws EngineFailure.
    wire::EngineMessage ask(const wire::Request& request, std::chrono::milliseconds timeout);
    // The same in two halves: send() now, answer() from the event loop, which gives the answer
    // once it has come (nothing before; EngineFailure after `timeout`).
    void send(const wire::Request& request, std::chrono::milliseconds timeout);
    std::optional<wire::EngineMessage> answer();
    // Waits for the answer to the request sent (until its deadline). Throws EngineFailure.
    wire::EngineMessage finish();
    bool awaiting_answer() const { return awaiting_; }

    // Takes what the engine has sent, without waiting.
    void pump();
    // From now on the engine is taken for hung when it lets its deadline pass, `ahead` from now
    // and then as far as it pushes it (its mirror runs, watched with that tick's
    // answer_deadline); none: it is not judged so (no mirror runs, or a request of its own has a
    // deadline).
    void watch_deadline(std::optional<std::chrono::milliseconds> ahead);
    // Why the engine is of no further use, or "" while it works: ended, silent too long, not
    // speaking the protocol, or a request it did not answer.
    std::string failure();
    // A loss the engine reported for the running mirror, once (then forgotten).
    std::optional<wire::Lost> take_lost();
    // Whether a loss or a change of the default speaker has come and not been taken yet: the
    // owner has something to do at once, though nothing more may come to read.
    bool has_notice() const { return lost_.has_value() || default_speaker_changed_; }
    // The first moment at which failure() would find the engine failed by this process's clock
    // (its first word or an answer overdue), if nothing comes before; none once failed, or while
    // nothing is due. The engine's deadline is not among them: readable_fd() tells of it.
    std::optional<Clock::time_point> next_deadline() const;
    // A descriptor that becomes readable when the engine writes or lets its deadline pass; -1
    // where there is none.
    int readable_fd() const { return process_->readable_fd(); }
    // Whether the engine said the system's default speaker changed, once (then forgotten).
    bool take_default_speaker_changed();

    // Whether the engine greeted with another protocol than ours (an engine of another version),
    // and which.
    bool speaks_other_protocol() const { return other_protocol_.has_value(); }
    std::optional<uint32_t> other_protocol() const { return other_protocol_; }
    // The lines the engine said while it started, before its first answer.
    const std::vector<std::string>& start_lines() const { return start_lines_; }

    long pid() const { return process_->pid(); }
    // Ends the engine at once.
    void kill();

private:
    // Reads for at most `wait`; takes every whole message that came.
    void read(std::chrono::milliseconds wait);
    void take(const wire::EngineMessage& message);
    void fail(const std::string& why);
    [[noreturn]] void throw_failure();

    std::unique_ptr<EngineProcess> process_;
    OnLine on_line_;
    Limits limits_;
    wire::FrameReader frames_;
    Clock::time_point started_;
    bool heard_ = false;  // its Hello has come
    bool deadline_watched_ = false;
    std::optional<uint32_t> other_protocol_;
    bool answered_ = false;  // an answer has come
    std::vector<std::string> start_lines_;
    bool awaiting_ = false;
    Clock::time_point answer_due_;
    std::chrono::milliseconds answer_timeout_{0};
    std::optional<wire::EngineMessage> answer_;
    std::optional<wire::Lost> lost_;
    bool default_speaker_changed_ = false;
    std::string failure_;
};

}  // namespace brevanta

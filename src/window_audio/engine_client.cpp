#include "window_audio/engine_client.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace brevanta {

EngineClient::EngineClient(std::unique_ptr<EngineProcess> process, OnLine on_line, Limits limits)
    : process_(std::move(process)), on_line_(std::move(on_line)), limits_(limits), started_(Clock::now()) {}

EngineClient::~EngineClient() = default;

void EngineClient::kill() {
    process_->kill();
    fail("the audio engine was ended");
}

void EngineClient::fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
}

void EngineClient::throw_failure() { throw EngineFailure(failure_); }

void EngineClient::take(const wire::EngineMessage& message) {
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, wire::Hello>) {
                if (heard_ || m.protocol != wire::kProtocol) {
                    if (!other_protocol_ && m.protocol != wire::kProtocol) other_protocol_ = m.protocol;
                    fail("the audio engine speaks another protocol (" + std::to_string(m.protocol) + ")");
                }
                heard_ = true;
            } else if constexpr (std::is_same_v<T, wire::Line>) {
                if (!answered_) start_lines_.push_back(m.text);
                if (on_line_) on_line_(m.text, !answered_);
            } else if constexpr (std::is_same_v<T, wire::Lost>) {
                if (!lost_) lost_ = m;
            } else if constexpr (std::is_same_v<T, wire::DefaultSpeakerChanged>) {
                default_speaker_changed_ = true;
            } else {
                // An answer: exactly one for each request, and none unasked.
                if (!heard_ || !awaiting_ || answer_) {
                    fail("the audio engine sent an answer nobody asked for");
                    return;
                }
                answer_ = message;
                answered_ = true;
            }
        },
        message);
}

void EngineClient::read(std::chrono::milliseconds wait) {
    if (!failure_.empty()) return;
    std::string bytes;
    const EngineProcess::Read got = process_->read(bytes, wait);
    if (!bytes.empty()) frames_.feed(bytes);
    while (std::optional<std::string> body = frames_.next()) {
        const std::optional<wire::EngineMessage> message = wire::parse_engine_message(*body);
        if (!message) {
            fail("the audio engine sent a message that is not the protocol");
            break;
        }
        take(*message);
        if (!failure_.empty()) break;
        if (!heard_) {
            fail("the audio engine did not begin with its greeting");
            break;
        }
    }
    if (frames_.broken()) fail("the audio engine sent a message that is not the protocol");
    if (got == EngineProcess::Read::closed) fail("the audio engine ended");
    // Taken whether watched or not: a deadline that came unwatched wakes nobody again.
    if (process_->deadline_passed() && deadline_watched_) fail("the audio engine stopped answering");
}

void EngineClient::pump() { read(std::chrono::milliseconds(0)); }

void EngineClient::watch_deadline(std::optional<std::chrono::milliseconds> ahead) {
    deadline_watched_ = ahead.has_value();
    if (ahead) process_->arm_deadline(*ahead);
    else process_->disarm_deadline();
}

std::string EngineClient::failure() {
    if (failure_.empty()) {
        const auto now = Clock::now();
        if (!heard_ && now - started_ > limits_.first_word) {
            fail("the audio engine did not start answering");
        } else if (awaiting_ && !answer_ && now > answer_due_) {
            fail("the audio engine did not answer within " + std::to_string(answer_timeout_.count()) + " ms");
        }
    }
    return failure_;
}

std::optional<EngineClient::Clock::time_point> EngineClient::next_deadline() const {
    if (!failure_.empty()) return std::nullopt;
    // failure() judges by "longer than": a moment later.
    constexpr std::chrono::milliseconds kPast{1};
    std::optional<Clock::time_point> due;
    const auto earliest = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (!heard_) earliest(started_ + limits_.first_word + kPast);
    if (awaiting_ && !answer_) earliest(answer_due_ + kPast);
    return due;
}

std::optional<wire::Lost> EngineClient::take_lost() {
    std::optional<wire::Lost> lost;
    lost.swap(lost_);
    return lost;
}

bool EngineClient::take_default_speaker_changed() { return std::exchange(default_speaker_changed_, false); }

void EngineClient::send(const wire::Request& request, std::chrono::milliseconds timeout) {
    // What came since the owner last looked counts before the engine is judged silent.
    read(std::chrono::milliseconds(0));
    if (!failure().empty()) throw_failure();
    if (awaiting_) {
        fail("a request was made before the last one was answered");
        throw_failure();
    }
    awaiting_ = true;
    answer_.reset();
    answer_timeout_ = timeout;
    answer_due_ = Clock::now() + timeout;
    if (!process_->write(wire::frame(request), timeout)) {
        fail("the audio engine took no request");
        throw_failure();
    }
}

std::optional<wire::EngineMessage> EngineClient::answer() {
    read(std::chrono::milliseconds(0));
    if (answer_) {
        awaiting_ = false;
        std::optional<wire::EngineMessage> out;
        out.swap(answer_);
        return out;
    }
    if (!failure().empty()) throw_failure();
    return std::nullopt;
}

wire::EngineMessage EngineClient::ask(const wire::Request& request, std::chrono::milliseconds timeout) {
    send(request, timeout);
    return finish();
}

wire::EngineMessage EngineClient::finish() {
    for (;;) {
        if (std::optional<wire::EngineMessage> got = answer()) return std::move(*got);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answer_due_ - Clock::now());
        read(std::max(std::chrono::milliseconds(1), std::min(left, std::chrono::milliseconds(50))));
    }
}

}  // namespace brevanta

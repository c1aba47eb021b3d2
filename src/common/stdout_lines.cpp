#include "common/stdout_lines.h"

#include "common/process_id.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace brevanta {

namespace {

// How long a caller waits for its line before standard output counts as stuck.
constexpr std::chrono::milliseconds kWriteBound{100};
// What may wait for a stuck standard output; later lines are dropped.
constexpr size_t kMaxQueuedBytes = 256u << 10;

class LineWriter {
public:
    void put(std::string text) {
        std::unique_lock lock(mutex_);
        if (queued_bytes_ + text.size() > kMaxQueuedBytes) {
            ++dropped_;
            return;
        }
        if (dropped_ > 0) {
            enqueue(single_line(std::to_string(dropped_) +
                                " diagnostic lines were dropped: standard output took nothing for a while") +
                    '\n');
            dropped_ = 0;
        }
        const uint64_t mine = enqueue(std::move(text));
        if (!writer_) {
            std::thread([this] { write_lines(); }).detach();
            writer_ = true;
        }
        if (stuck_) return;
        if (!written_.wait_for(lock, kWriteBound, [&] { return done_ >= mine; })) stuck_ = true;
    }

    void flush(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        (void)written_.wait_for(lock, timeout, [&] { return done_ >= last_; });
    }

private:
    uint64_t enqueue(std::string text) {
        queued_bytes_ += text.size();
        queue_.push_back(std::move(text));
        work_.notify_one();
        return ++last_;
    }

    // The only place that touches standard output; it may block for ever in a write.
    void write_lines() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !queue_.empty(); });
            std::string text = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // A closed or broken standard output loses the line; the program goes on.
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            std::clearerr(stdout);
            lock.lock();
            queued_bytes_ -= text.size();
            ++done_;
            stuck_ = false;
            written_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable written_;
    std::deque<std::string> queue_;
    size_t queued_bytes_ = 0;
    uint64_t last_ = 0;  // lines queued so far
    uint64_t done_ = 0;  // lines written so far
    uint64_t dropped_ = 0;
    bool stuck_ = false;
    bool writer_ = false;
};

// Never destroyed: the writer thread may still be inside a write when the process leaves.
LineWriter& writer() {
    static LineWriter* const first = new LineWriter;
    static const long first_process = current_process_id();
    const long me = current_process_id();
    if (me == first_process) return *first;
    // A child forked from a process that had written lines: the parent's writer thread, and any
    // lock it held, did not come along, so the child gets a writer of its own (fork copies only
    // the calling thread, which is the one here).
    static std::atomic<LineWriter*> forked{nullptr};
    static std::atomic<long> forked_process{0};
    if (forked_process.load() != me) {
        forked.store(new LineWriter);
        forked_process.store(me);
    }
    return *forked.load();
}

}  // namespace

std::string single_line(std::string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

void print_line(std::string_view line) { writer().put(single_line(line) + '\n'); }

void flush_lines(std::chrono::milliseconds timeout) { writer().flush(timeout); }

}  // namespace brevanta

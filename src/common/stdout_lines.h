#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace brevanta {

// Writes one diagnostic line to standard output. Lines written from different threads never
// interleave and keep their order. A line break or other control character inside `line` is
// written as an escape ("\n", "\x1b"), so that one call is always exactly one line.
//
// Diagnostics are for developers and must never stop the program: a writer thread does the
// writing, and the caller waits for its line only while standard output takes lines at once.
// Once a write has not returned within a short bound (a pipe nobody drains), later lines are
// queued without waiting, up to a limit, and beyond it dropped and counted; a reader that went
// away loses the lines. Never call this from the audio callback.
void print_line(std::string_view line);

// `line` as print_line writes it, without the line break.
std::string single_line(std::string_view line);

// Waits at most `timeout` for the lines written so far to reach standard output (before the
// process leaves).
void flush_lines(std::chrono::milliseconds timeout);

}  // namespace brevanta

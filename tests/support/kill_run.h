#pragma once
// Runs kill_old_processes as the start-up task would, recording what it writes: its standard
// output, one line per entry, and how many prompts reached the console. Header-only; the Linux
// and the Windows tests of older copies share it.

#include "app/old_instances.h"
#include "app/prompt.h"
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace brevanta::testing {

// Lines of `text`, without their line breaks (a Windows "\r\n" included).
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct KillRun {
    std::vector<std::string> lines;  // standard output
    int prompts = 0;                 // prompts that reached the console
};

// kill_old_processes(args..., console) with a recording console.
template <typename... Args>
KillRun run_kill_old_processes(Args&&... args) {
    RecordingConsole console;
    ::testing::internal::CaptureStdout();
    kill_old_processes(std::forward<Args>(args)..., console);
    KillRun run;
    run.lines = split_lines(::testing::internal::GetCapturedStdout());
    run.prompts = console.count(kSelectPrompt);
    return run;
}

}  // namespace brevanta::testing

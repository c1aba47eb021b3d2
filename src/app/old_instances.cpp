/*
 * Scans the listed processes for a name, spares the most recently created match and passes the
 * others to the terminator one by one. Lister and terminator are parameters, so the selection
 * logic runs the same on live processes or on supplied records. A failed termination is reported
 * and the loop goes on to the next match.
 */
#include "app/old_instances.h"

#include "app/creation_time_text.h"
#include "app/prompt.h"
#include "common/stdout_lines.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>

namespace brevanta {

namespace {

std::string lower(std::string_view text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string describe(const ProcessRecord& process) {
    return "PID " + std::to_string(process.pid) + " (Created at " +
           creation_time_text(process.create_time) + ")";
}

}  // namespace

void kill_old_processes(std::string_view process_name, const ProcessLister& lister,
                        const ProcessTerminator& terminator, Console& console) {
    const std::string wanted = lower(process_name);
    std::vector<ProcessRecord> matches;
    for (auto& process : lister()) {
        // A substring is enough, so "brevanta" also matches "Brevanta-old"; an empty process_name
        // matches every process.
        if (lower(process.name).find(wanted) != std::string::npos) matches.push_back(std::move(process));
    }

    if (matches.empty()) {
        print_line("No processes found matching '" + std::string(process_name) + "'.");
        return;
    }

    // Newest first; copies started within the same clock tick keep the order they were listed in.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const ProcessRecord& a, const ProcessRecord& b) { return a.create_time > b.create_time; });

    print_line("Newest process found: " + describe(matches.front()));

    // Creation times 10, 30, 20 sort to 30, 20, 10: 30 stays, then 20 and 10 go. A single match
    // skips the loop.
    for (auto it = matches.begin() + 1; it != matches.end(); ++it) {
        print_line("Killing old process: " + describe(*it));
        try {
            terminator(*it);
        } catch (const ProcessUnreachable&) {
            print_line("Could not kill process PID " + std::to_string(it->pid) +
                       ". It might have already terminated.");
        } catch (const std::exception& error) {
            print_line("Error killing process PID " + std::to_string(it->pid) + ": " + error.what());
        }
        print_line("passing to coords");
        checkCoords(console);
    }
    print_line("passing to check coords");
}

void kill_old_processes(std::string_view process_name, Console& console) {
    kill_old_processes(process_name, list_processes, terminate_process, console);
}

}  // namespace brevanta

// Prints the benchmark table (Markdown) from a results folder that scripts/bench.sh wrote:
//
//   bench_table <results-folder>
//   bench_table --flagged-blocks <mirror-output>   # one take's figure, for scripts/bench.sh
//
// Every row gives the median of its runs with their range (lowest–highest) and how many runs it
// used; its verdict is "yes" when the whole range meets the target, "no" when none of it does, and
// "inside the noise" when the range straddles the target. The folder's files are described in
// bench_records.h; figures the run left out have no row.
#include "bench_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Only "busy" stands for a longer sentence; any other reason is shown as it was recorded.
std::string reason_text(const std::string& reason) {
    if (reason == "busy") return "tests or another copy of the program still ran after 10 minutes";
    return reason;
}

using bench::BenchmarkRun;
using bench::fixed;
using bench::Record;
using bench::Spread;
using bench::spread_of;
using bench::Verdict;
using bench::verdict_text;
using bench::with_range;

// One line of the table, each cell as finished text. The members stand in the order of the table's
// columns, and the add({...}) calls fill them by position; as all are strings, two swapped cells
// would still compile.
struct Row {
    std::string figure, runs, value, floor, ratio, target, met;
};

// Rows print in the order they were added. main() prints them only after every row function has
// returned, so an exception leaves no half-written table on standard output.
std::vector<Row> g_rows;

void add(Row row) { g_rows.push_back(std::move(row)); }

// The separator depends on whether anything has been written yet, so empty parts at the front
// bring none with them.
std::string join(const std::vector<std::string>& parts, const std::string& between) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : between) + p;
    return out;
}

std::vector<Record> of_kind(const std::vector<Record>& records, const std::string& kind) {
    std::vector<Record> out;
    for (const auto& r : records)
        if (r.kind == kind) out.push_back(r);
    return out;
}

// A file that cannot be opened gives no runs, and the callers then leave their rows out. A file
// that opens but lacks the CSV header throws instead, which ends the program with an error.
std::vector<BenchmarkRun> read_csv(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return {};
    return bench::parse_benchmark_csv(in);
}

// The named benchmark's repetitions, one column of each, in milliseconds or nanoseconds as asked.
std::vector<double> column(const std::vector<BenchmarkRun>& runs, const std::string& name, const std::string& col,
                           const std::string& unit = "") {
    std::vector<double> out;
    for (const auto& r : runs) {
        // Names must match in full, after parse_benchmark_csv() has stripped the run settings; the
        // arguments, such as "/in:2/out:1", are still part of the name.
        if (r.name != name) continue;
        const auto v = r.number(col);
        // A repetition without a readable number is skipped, so the result can be shorter than the
        // number of repetitions.
        if (!v) continue;
        double scale = 1;
        if (!unit.empty()) {
            // Each unit's length in nanoseconds. From "us" to "ms" the scale is 1e3 / 1e6, so 500
            // us becomes 0.5 ms; a unit that is not listed leaves the value as it is.
            static const std::map<std::string, double> ns{{"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
            const auto from = ns.find(r.columns.at("time_unit")), to = ns.find(unit);
            if (from != ns.end() && to != ns.end()) scale = from->second / to->second;
        }
        out.push_back(*v * scale);
    }
    return out;
}

// Element-wise f(a[k], b[k]) over the runs both have: the k-th repetitions of two interleaved
// benchmarks, or two figures of the same run.
std::vector<double> paired(const std::vector<double>& a, const std::vector<double>& b,
                           const std::function<double(double, double)>& f) {
    std::vector<double> out;
    // Stops at the shorter list, so repetitions without a partner do not count.
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) out.push_back(f(a[k], b[k]));
    return out;
}

// A row for each time the script left the figure out, saying why.
void not_measured_rows(const std::vector<Record>& records, const std::string& key, const std::string& figure,
                       const std::string& target) {
    // The key is matched against the record's "figure" field, while the figure parameter is the
    // text shown in the table. Callers run this before they return for want of runs, so a figure
    // that was left out still gets its row.
    for (const auto& r : of_kind(records, "skipped"))
        if (r.text("figure") == key)
            add({figure, "0", "not measured: " + reason_text(r.text("reason")), "—", "—", target, "not measured"});
}

// Shows how many runs gave a usable figure: 3 of 3 reads "3", 3 of 4 reads "3 of 4".
std::string runs_text(std::size_t used, std::size_t taken) {
    if (used == taken) return std::to_string(used);
    return std::to_string(used) + " of " + std::to_string(taken);
}

// ---- channel mapping and discovery ----------------------------------------------------------

void mapping_rows(const std::filesystem::path& folder) {
    const auto runs = read_csv(folder / "map.csv");
    if (runs.empty()) return;
    // Has to equal kFrames in audio_bench.cpp: the benchmarks time one call over that many frames,
    // and dividing by it gives the time per frame.
    constexpr double kFrames = 256;
    // These pairs and the suffix built from them have to match the arguments the two benchmarks
    // are registered with; a pair that finds no repetitions is passed over.
    for (const auto& [in, out] : std::vector<std::pair<int, int>>{{2, 2}, {1, 2}, {2, 1}}) {
        const std::string suffix = "/in:" + std::to_string(in) + "/out:" + std::to_string(out);
        const auto work = column(runs, "BM_map_channels" + suffix, "real_time", "ns");
        const auto floor = column(runs, "BM_move_bytes" + suffix, "real_time", "ns");
        // The ratio is taken repetition by repetition and its median afterwards, so it need not
        // equal the quotient of the two medians shown beside it. A mapping of 384 ns against a
        // floor of 256 ns gives 1.5, which still meets the target.
        const auto ratios = paired(work, floor, [](double w, double f) { return w / f; });
        if (ratios.empty()) continue;
        std::vector<double> w_ns, f_ns;
        for (double v : work) w_ns.push_back(v / kFrames);
        for (double v : floor) f_ns.push_back(v / kFrames);
        const Spread r = spread_of(ratios);
        add({"channel mapping " + std::to_string(in) + "→" + std::to_string(out) + ", ns/frame",
             std::to_string(r.runs), with_range(spread_of(w_ns), 3),
             "moving the same bytes (" + std::to_string(in) + " ch read, " + std::to_string(out) +
                 " written): " + with_range(spread_of(f_ns), 3),
             with_range(r, 2), "≤ 1.5", verdict_text(bench::at_most(r, 1.5))});
    }
}

// One row for three catalogue sizes, judged on three conditions together: every cable found, the
// growth of the time, and the time at 1,000 devices.
void discovery_row(const std::filesystem::path& folder) {
    const auto runs = read_csv(folder / "discovery.csv");
    if (runs.empty()) return;
    std::map<int, std::vector<double>> ms;
    std::vector<std::string> found;
    bool all_found = true;
    for (int n : {10, 100, 1000}) {
        const std::string name = "BM_discovery/devices:" + std::to_string(n);
        ms[n] = column(runs, name, "real_time", "ms");
        const auto entries = column(runs, name, "entries"), cables = column(runs, name, "cables");
        // The row needs all three sizes, so one missing size leaves it out entirely. The two
        // counts also have to be equally long, as the loop below uses one index for both.
        if (ms[n].empty() || entries.empty() || entries.size() != cables.size()) return;
        // Demands a match in every repetition, and at least one cable, so that finding 0 of 0 does
        // not pass. With bench_catalogue.h the numbers of cables are 1, 13 and 125.
        for (std::size_t k = 0; k < entries.size(); ++k) all_found = all_found && entries[k] == cables[k] && cables[k] > 0;
        const double e_low = *std::min_element(entries.begin(), entries.end());
        found.push_back(fixed(e_low, 0) + " of " + fixed(cables.front(), 0));
    }
    // From 100 to 1,000 devices the count grows tenfold, so the base-10 logarithm of the time
    // ratio is the exponent of the growth: 100 times the time gives 2, ten times gives 1.
    const auto growth = paired(ms[1000], ms[100], [](double a, double b) { return std::log10(a / b); });
    const Spread g = spread_of(growth), d1000 = spread_of(ms[1000]);
    add({"discovery, ms, 10 / 100 / 1,000 devices (fewest entries found, of the cables)", std::to_string(g.runs),
         with_range(spread_of(ms[10]), 3) + " / " + with_range(spread_of(ms[100]), 2) + " / " +
             with_range(d1000, 1) + " (" + join(found, " / ") + ")",
         "—", "growth exponent " + with_range(g, 2) + " (100→1,000)",
         "every cable found; exponent ≤ 2.1; ≤ 50 ms at 1,000",
         verdict_text(bench::all_of({all_found ? Verdict::yes : Verdict::no, bench::at_most(g, 2.1),
                                     bench::at_most(d1000, 50)}))});
}

// Discovery as the program makes it, through the audio engine's channel, next to the same scan
// in one process (the same run's BM_discovery at 1,000 devices).
void discovery_through_engine_row(const std::filesystem::path& folder) {
    const auto runs = read_csv(folder / "discovery.csv");
    const std::string name = "BM_discovery_through_engine/devices:1000";
    const auto ms = column(runs, name, "real_time", "ms");
    const auto floor = column(runs, "BM_discovery/devices:1000", "real_time", "ms");
    const auto entries = column(runs, name, "entries"), cables = column(runs, name, "cables");
    // Also covers a missing discovery.csv, since every column taken from no runs is empty.
    if (ms.empty() || floor.empty() || entries.empty() || entries.size() != cables.size()) return;
    bool all_found = true;
    // The same demand as in discovery_row(): each repetition has to find exactly the cables that
    // the catalogue holds, and there has to be at least one.
    for (std::size_t k = 0; k < entries.size(); ++k) all_found = all_found && entries[k] == cables[k] && cables[k] > 0;
    // The verdict rests on these milliseconds and on the cables found; the ratio to the scan in
    // one process is only shown.
    const Spread d = spread_of(ms);
    add({"discovery through the audio engine's channel, ms, 1,000 devices (fewest entries found, of the cables)",
         std::to_string(d.runs),
         with_range(d, 1) + " (" + fixed(*std::min_element(entries.begin(), entries.end()), 0) + " of " +
             fixed(cables.front(), 0) + ")",
         "the same scan in one process: " + with_range(spread_of(floor), 1),
         with_range(spread_of(paired(ms, floor, [](double a, double b) { return a / b; })), 1) + " × the floor",
         "every cable found; ≤ 50 ms", verdict_text(bench::all_of({all_found ? Verdict::yes : Verdict::no,
                                                                  bench::at_most(d, 50)}))});
}

// ---- picture --------------------------------------------------------------------------------

void picture_row(const std::filesystem::path& folder) {
    const auto runs = read_csv(folder / "picture.csv");
    if (runs.empty()) return;
    const auto work = column(runs, "BM_ThumbnailAndEncodeDecodedPicture", "real_time", "ms");
    const auto floor = column(runs, "BM_QtSmoothScaleAndEncodeDecodedPicture", "real_time", "ms");
    const auto work_cpu = column(runs, "BM_ThumbnailAndEncodeDecodedPicture", "cpu_time", "ms");
    const auto dec = column(runs, "BM_DecodeDefaultPicture", "real_time", "ms");
    const auto all = column(runs, "BM_PrepareDefaultThumbnail", "real_time", "ms");
    const auto ratio = paired(work, floor, [](double w, double f) { return w / f; });
    // Only a missing thumbnail benchmark leaves the row out. The other columns are needed as well
    // once it is there, because spread_of() throws on an empty list and main() then reports an
    // error instead of the table.
    if (work.empty()) return;
    // The target is a wall time, so this spread alone decides the verdict; the process CPU time
    // and the ratio to the floor are shown for comparison.
    const Spread w = spread_of(work);
    add({"picture: Lanczos thumbnail + PNG encode of the decoded picture, ms wall", std::to_string(w.runs),
         with_range(w, 1) + " (process CPU " + with_range(spread_of(work_cpu), 1) + "); the whole preparation " +
             with_range(spread_of(all), 1) + ", its decode alone " + with_range(spread_of(dec), 1),
         "Qt's smooth scaling to the same size, same encode: " + with_range(spread_of(floor), 1),
         with_range(spread_of(ratio), 2) + " × the floor", "thumbnail + encode ≤ 40 ms wall",
         verdict_text(bench::at_most(w, 40))});
}

// ---- latency ---------------------------------------------------------------------------------

struct Lags {
    // The three lists are filled together, so the same index means the same take. taken also
    // counts the takes that gave no lag and so can exceed their length.
    std::vector<double> direct, mirror, added;
    std::size_t taken = 0;
};

Lags lags(const std::vector<Record>& records, const std::string& path) {
    Lags l;
    for (const auto& r : of_kind(records, "latency")) {
        if (r.text("path") != path) continue;
        // Counted before the figures are checked, so that a failed take shows up as the difference
        // between taken and the lists.
        ++l.taken;
        const auto d = r.number("direct"), m = r.number("mirror");
        // A negative lag is treated like an absent one: the take counts as taken but gives no
        // figure.
        if (!d || !m || *d < 0 || *m < 0) continue;
        l.direct.push_back(*d);
        l.mirror.push_back(*m);
        // The difference is taken within one take, before any median: direct=256 and mirror=300
        // add 44 frames.
        l.added.push_back(*m - *d);
    }
    return l;
}

// Empty when every take gave a lag, so the callers can append it without a test.
std::string failed_note(const Lags& l) {
    const std::size_t failed = l.taken - l.added.size();
    return failed == 0 ? "" : " (takes without a lag: " + std::to_string(failed) + ")";
}

void latency_rows(const std::vector<Record>& records, const std::map<std::string, std::string>& meta) {
    const Lags jack = lags(records, "jack");
    if (jack.taken > 0) {
        // Takes were made but none gave a lag: the row is kept with the verdict no, so the failure
        // stays visible. With no takes at all there is no row.
        if (jack.added.empty()) {
            add({"added latency of the mirror on JACK, frames (tone → recorder)", runs_text(0, jack.taken), "—", "—",
                 "no take found a lag", "+ 0 frames", verdict_text(Verdict::no)});
        } else {
            const Spread a = spread_of(jack.added);
            // One take without a lag is enough for no, however good the others are. Otherwise the
            // range must not exceed 0, so a single take with added frames already rules out yes.
            const Verdict v = jack.added.size() < jack.taken ? Verdict::no : bench::at_most(a, 0);
            add({"added latency of the mirror on JACK, frames (tone → recorder)", runs_text(a.runs, jack.taken),
                 with_range(spread_of(jack.mirror), 0) + failed_note(jack),
                 "direct connection: " + with_range(spread_of(jack.direct), 0), "+" + with_range(a, 0) + " frames",
                 "+ 0 frames", verdict_text(v)});
        }
    }
    // The same measurement under three settings; only "alsa" is judged, while the other two stand
    // in the floor column to compare with.
    const Lags ours = lags(records, "alsa"), low = lags(records, "alsalow"), high = lags(records, "alsahigh");
    if (ours.taken > 0) {
        const std::string name = meta.count("alsa_setting_name") ? meta.at("alsa_setting_name") : "the program's setting";
        const std::string figure = "added latency through the ALSA path (jack plugin, 256-frame periods), frames: " + name;
        // The row compares three medians, so all three settings need at least one lag; without one
        // the row says so and counts as no.
        if (ours.added.empty() || low.added.empty() || high.added.empty()) {
            add({figure, runs_text(ours.added.size(), ours.taken), "—", "—", "a setting's takes found no lag",
                 "≤ +512 (2 periods)", verdict_text(Verdict::no)});
            return;
        }
        const Spread a = spread_of(ours.added), l = spread_of(low.added), h = spread_of(high.added);
        // The limit is two periods of 256 frames. As on JACK, a take without a lag turns the
        // verdict to no.
        const Verdict v = ours.added.size() < ours.taken ? Verdict::no : bench::at_most(a, 512);
        add({figure, runs_text(a.runs, ours.taken), "+" + with_range(a, 0) + failed_note(ours),
             "low default: +" + with_range(l, 0) + failed_note(low) + "; high default: +" + with_range(h, 0) +
                 failed_note(high),
             fixed(a.median / 256, 1) + " periods against " + fixed(l.median / 256, 1) + " and " +
                 fixed(h.median / 256, 1),
             "≤ +512 (2 periods)", verdict_text(v)});
    }
}

// ---- CPU --------------------------------------------------------------------------------------

void cpu_row(const std::vector<Record>& records) {
    const auto runs = of_kind(records, "cpu");
    const std::string figure =
        "CPU while mirroring 48 kHz stereo, 256-frame periods, ms per 20 s, all four at once: the program (its window up, with its audio engine)";
    // Comes before the test for runs, so that a measurement that was left out still gets a row.
    not_measured_rows(records, "cpu", figure, "≤ 1.1 × PortAudio's");
    if (runs.empty()) return;
    // Ordered by run number, so that the pairing below finds partners by number rather than by
    // their place in the file.
    std::map<int, Record> by_run;
    std::vector<double> prog, pa, floor, mirror, single;
    for (const auto& r : runs) {
        const auto p = r.number("program"), a = r.number("pa"), f = r.number("floor"), m = r.number("mirror");
        const auto i = r.number("run");
        // A record counts only when it is complete, which keeps the lists in step and lets the
        // pairing below dereference the figures without testing again. PortAudio's figure is a
        // divisor and has to be above 0.
        if (!p || !a || !f || !m || !i || *a <= 0) continue;
        by_run[static_cast<int>(*i)] = r;
        prog.push_back(*p);
        pa.push_back(*a);
        floor.push_back(*f);
        mirror.push_back(*m);
        single.push_back(*p / *a);
    }
    if (prog.empty()) return;
    // Run i + 2 joins in the order of run i turned by two places: pairs (1,3) (2,4) (5,7) (6,8) ...
    std::vector<double> pairs;
    for (const auto& [i, r] : by_run) {
        // Picks the first run of each pair: (i - 1) % 4 is 0 or 1 for runs 1, 2, 5 and 6, and 2 or
        // 3 for their partners 3, 4, 7 and 8. A run whose partner is missing gives no pair.
        if ((i - 1) % 4 >= 2 || !by_run.count(i + 2)) continue;
        const Record& s = by_run.at(i + 2);
        // A ratio of sums, not a mean of ratios: 90 and 80 for the program against 80 and 80 for
        // PortAudio give 170 / 160 = 1.06.
        pairs.push_back((*r.number("program") + *s.number("program")) / (*r.number("pa") + *s.number("pa")));
    }
    // Without a complete pair there is no row, even when single runs were usable, because the
    // verdict rests on the pairs alone.
    if (pairs.empty()) return;
    const Spread q = spread_of(pairs);
    add({figure, runs_text(prog.size(), runs.size()) + "; pairs: " + std::to_string(q.runs),
         with_range(spread_of(prog), 1),
         "PortAudio copy-only stream: " + with_range(spread_of(pa), 1) + "; bare JACK copy client: " +
             with_range(spread_of(floor), 1) + "; the mirror without its window: " + with_range(spread_of(mirror), 1),
         with_range(q, 2) + " × PortAudio's (mirror-image pairs; single runs " + with_range(spread_of(single), 2) + ")",
         "≤ 1.1 × PortAudio's", verdict_text(bench::at_most(q, 1.1))});
}

// ---- wake-ups ---------------------------------------------------------------------------------

// The server's period rate: 48 kHz in 256-frame periods. A JACK client's process thread wakes
// once a period; libjack names none of its threads (each shows its program's name), so the audio
// callback's thread is told by its wake-ups: in the engine and in the copy-only stream, the one
// thread that woke most, when it woke at least half as often as the periods come. No thread of
// the window's process is ever taken for it.
constexpr double kPeriodsPerSecond = 48000.0 / 256;

struct WakeThread {
    std::string label;  // its name, with " (main)" for a process's first thread or " #k" among namesakes
    double wakeups = 0, per_s = 0, cpu_ms = 0;
    bool callback = false;
};

// One process's threads in one run and phase (ordered by tid), the callback's marked.
struct WakeProcess {
    // Kept in the order they were handed in, because labels with a number depend on that order.
    std::vector<WakeThread> threads;
    double ours_wakeups = 0, ours_cpu_ms = 0;  // all but the callback's
    double callback_per_s = 0;
};

// Of one run's phase: "window" (the window's process), "engine" (its children named bv-engine:
// while idle, none) and "copy" (the copy-only stream), each over the window's seconds.
struct WakePhase {
    double seconds = 0;
    std::map<std::string, WakeProcess> by_role;
};

WakeProcess wake_process(const std::vector<Record>& threads, bool may_hold_callback, double seconds) {
    // Labels one process's threads, picks out the audio callback's thread where one is allowed,
    // and adds up the rest. The callback can be told only after all threads have been seen, hence
    // the second loop for the sums.
    WakeProcess p;
    std::map<std::string, int> namesakes;
    // threads.size() stands for "none yet"; with no threads it stays so, and the test after the
    // loop fails.
    std::size_t most = threads.size();
    for (std::size_t k = 0; k < threads.size(); ++k) {
        const Record& t = threads[k];
        WakeThread w;
        const std::string name = t.text("name");
        // Main threads do not advance the counter, so the first other thread of a name is #1.
        // thread_breakdown() matches threads across runs by this label.
        w.label = t.text("main") == "1" ? name + " (main)" : name + " #" + std::to_string(++namesakes[name]);
        w.wakeups = t.number("wakeups").value_or(0);
        w.per_s = seconds > 0 ? w.wakeups / seconds : 0;
        w.cpu_ms = t.number("cpu_ms").value_or(0);
        // Only a strictly larger count replaces the leader, so of two equals the first one stays.
        if (most == threads.size() || w.wakeups > p.threads[most].wakeups) most = k;
        p.threads.push_back(w);
    }
    // The bar is 187.5 / 2 = 93.75 wake-ups per second, or 1,875 in 20 s. When the busiest thread
    // stays below it, none is marked and all of them count as ours.
    if (may_hold_callback && most < p.threads.size() && p.threads[most].per_s >= kPeriodsPerSecond / 2) {
        p.threads[most].callback = true;
        p.callback_per_s = p.threads[most].per_s;
    }
    for (const WakeThread& w : p.threads) {
        if (w.callback) continue;
        p.ours_wakeups += w.wakeups;
        p.ours_cpu_ms += w.cpu_ms;
    }
    return p;
}

// phases[run][phase] from the wake_* records.
std::map<int, std::map<std::string, WakePhase>> wake_phases(const std::vector<Record>& records) {
    using Key = std::pair<int, std::string>;
    // The records are first gathered by run and phase and joined afterwards, so a thread's record
    // may come before its process's or its window's. Process ids are kept apart per run and phase,
    // so the same id in another run does not mix.
    std::map<Key, double> seconds;
    std::map<Key, std::map<std::string, std::string>> role_of_pid;  // the program's or the copy's; the engine by its parent
    std::map<Key, std::map<std::string, std::vector<Record>>> threads_of_pid;
    for (const auto& r : records) {
        const Key key{static_cast<int>(r.number("run").value_or(0)), r.text("phase")};
        if (r.kind == "wake_window") seconds[key] = r.number("seconds").value_or(0);
        if (r.kind == "wake_process")
            role_of_pid[key][r.text("pid")] =
                r.text("who") == "copy" ? "copy" : r.text("parent") == "0" ? "window" : "engine";
        if (r.kind == "wake_thread") threads_of_pid[key][r.text("pid")].push_back(r);
    }
    std::map<int, std::map<std::string, WakePhase>> out;
    // Only a wake_window record creates a phase; threads recorded for a run and phase without one
    // are left out.
    for (const auto& [key, s] : seconds) {
        WakePhase& phase = out[key.first][key.second];
        phase.seconds = s;
        for (const auto& [pid, threads] : threads_of_pid[key]) {
            // A process id without a wake_process record counts as the window's, which also means
            // that none of its threads can be taken for the callback's.
            const std::string role = role_of_pid[key].count(pid) ? role_of_pid[key][pid] : "window";
            WakeProcess p = wake_process(threads, role != "window", s);
            // A second engine in the same window (one ended, another started) adds to the first.
            WakeProcess& into = phase.by_role[role];
            into.threads.insert(into.threads.end(), p.threads.begin(), p.threads.end());
            // Counts and CPU time add up, since both processes ran within the same window; the
            // callback's rate takes the higher of the two instead.
            into.ours_wakeups += p.ours_wakeups;
            into.ours_cpu_ms += p.ours_cpu_ms;
            into.callback_per_s = std::max(into.callback_per_s, p.callback_per_s);
        }
    }
    return out;
}

// "brevanta (main) 0.00 / 0.50, QXcbEventQueue #1 0 / 0": each thread's median wake-ups per second
// over the runs, in each phase that has it.
std::string thread_breakdown(const std::map<int, std::map<std::string, WakePhase>>& runs, const std::string& role,
                             const std::vector<std::string>& phases) {
    // Keeps the labels in the order they first appear; the map below would sort them by name.
    std::vector<std::string> labels;
    std::map<std::string, std::map<std::string, std::vector<double>>> per_s;  // label → phase → runs
    std::map<std::string, bool> callback;
    for (const auto& [run, by_phase] : runs) {
        for (const auto& phase : phases) {
            const auto found = by_phase.find(phase);
            if (found == by_phase.end() || !found->second.by_role.count(role)) continue;
            for (const WakeThread& t : found->second.by_role.at(role).threads) {
                // Has to come before the line that follows, which creates the label's entry.
                if (!per_s.count(t.label)) labels.push_back(t.label);
                per_s[t.label][phase].push_back(t.per_s);
                // Once a thread was the callback's in any run or phase, its label stays marked.
                callback[t.label] = callback[t.label] || t.callback;
            }
        }
    }
    std::vector<std::string> parts;
    for (const std::string& label : labels) {
        std::vector<std::string> values;
        for (const auto& phase : phases) {
            // A phase in which the thread never appeared yields an empty list here, shown as a
            // dash rather than as 0.
            const auto& v = per_s[label][phase];
            values.push_back(v.empty() ? "—" : with_range(spread_of(v), 2));
        }
        parts.push_back(label + " " + join(values, " / ") + (callback[label] ? " [the audio callback's]" : ""));
    }
    return parts.empty() ? "none" : join(parts, ", ");
}

// Paragraphs that main() prints below the table, in the order they were added.
std::vector<std::string> g_notes;

void wakeup_row(const std::vector<Record>& records) {
    const std::string figure =
        "wake-ups per second of our threads (the window's process and its engine, all but the audio callback's), "
        "20 s idle after the prompt / 20 s mirroring; their CPU, % of a core";
    const std::string target = "≤ 1/s mirroring, 0 idle, ≤ 0.01 % of a core";
    not_measured_rows(records, "wakeups", figure, target);
    const auto runs = wake_phases(records);
    std::vector<double> idle, mirroring, idle_cpu, mirroring_cpu, copy, copy_cpu, callback, copy_callback;
    std::map<int, std::map<std::string, WakePhase>> used;
    for (const auto& [run, phases] : runs) {
        // A run counts only when it measured both phases, each with a positive length, and has the
        // copy-only stream beside the mirror. That keeps all the lists below equally long and the
        // divisions by seconds valid.
        if (!phases.count("idle") || !phases.count("mirroring")) continue;
        const WakePhase& i = phases.at("idle");
        const WakePhase& m = phases.at("mirroring");
        if (i.seconds <= 0 || m.seconds <= 0 || !m.by_role.count("copy")) continue;
        // Adds one member over the window's process and its engine. A role that is absent adds
        // nothing, as with the engine while idle.
        const auto ours = [](const WakePhase& p, double WakeProcess::*member) {
            double sum = 0;
            for (const std::string role : {"window", "engine"})
                if (p.by_role.count(role)) sum += p.by_role.at(role).*member;
            return sum;
        };
        // Milliseconds of CPU time as a share of the elapsed time: 2 ms in 20 s is 2 / 20,000 *
        // 100 = 0.01 %, exactly the target.
        const auto percent = [](double ms, double s) { return ms / (s * 1000) * 100; };
        used[run] = phases;
        idle.push_back(ours(i, &WakeProcess::ours_wakeups) / i.seconds);
        mirroring.push_back(ours(m, &WakeProcess::ours_wakeups) / m.seconds);
        idle_cpu.push_back(percent(ours(i, &WakeProcess::ours_cpu_ms), i.seconds));
        mirroring_cpu.push_back(percent(ours(m, &WakeProcess::ours_cpu_ms), m.seconds));
        callback.push_back(m.by_role.count("engine") ? m.by_role.at("engine").callback_per_s : 0);
        const WakeProcess& c = m.by_role.at("copy");
        copy.push_back(c.ours_wakeups / m.seconds);
        copy_cpu.push_back(percent(c.ours_cpu_ms, m.seconds));
        copy_callback.push_back(c.callback_per_s);
    }
    // Counts the runs that were started, whether or not they gave usable phases.
    std::size_t taken = 0;
    for (const auto& r : records) taken += r.kind == "wake_run" ? 1 : 0;
    if (idle.empty()) {
        // Runs were started but none was usable: that is reported as no, while no runs at all
        // leave no row.
        if (taken > 0) add({figure, runs_text(0, taken), "—", "—", "no run measured both phases", target, verdict_text(Verdict::no)});
        return;
    }
    // All four have to hold for yes. The idle wake-ups are held to 0, so a single idle wake-up of
    // one of our threads in any run already rules it out.
    const Spread wi = spread_of(idle), wm = spread_of(mirroring), ci = spread_of(idle_cpu), cm = spread_of(mirroring_cpu);
    const Spread f = spread_of(copy);
    // The larger of the two keeps the text from claiming more runs used than taken when there are
    // fewer wake_run records than usable runs.
    add({figure, runs_text(idle.size(), std::max(taken, idle.size())),
         "idle " + with_range(wi, 2) + " / mirroring " + with_range(wm, 2) + " per s; CPU idle " + with_range(ci, 4) +
             " %, mirroring " + with_range(cm, 4) + " % (the audio callback's thread: " +
             with_range(spread_of(callback), 1) + " per s)",
         "PortAudio copy-only stream, its threads but the callback's: " + with_range(f, 2) + " per s, CPU " +
             with_range(spread_of(copy_cpu), 4) + " % (its callback's thread: " + with_range(spread_of(copy_callback), 1) +
             " per s)",
         f.median > 0 ? "mirroring: " + fixed(wm.median / f.median, 2) + " × the copy-only stream's other threads"
                      : "—",
         target,
         verdict_text(bench::all_of({bench::at_most(wi, 0), bench::at_most(wm, 1), bench::at_most(ci, 0.01),
                                     bench::at_most(cm, 0.01)}))});
    // Built from the same runs as the row above, so the rates per thread explain its figures.
    g_notes.push_back("Wake-ups per second per thread (median of the runs with their range; idle / mirroring; the "
                      "audio callback's thread is left out of the row): the window's process: " +
                      thread_breakdown(used, "window", {"idle", "mirroring"}) + "; its engine: idle " +
                      thread_breakdown(used, "engine", {"idle"}) + "; mirroring " +
                      thread_breakdown(used, "engine", {"mirroring"}) + "; the copy-only stream, mirroring: " +
                      thread_breakdown(used, "copy", {"mirroring"}) + ".");
}

// ---- glitches ---------------------------------------------------------------------------------

struct Take {
    double xruns = 0, damaged = 0, flagged = 0;
    bool recorded = false;
};

// A take whose recorder failed, or whose recording is shorter than asked or could not be read,
// is not recorded.
Take take_of(const Record& r) {
    Take t;
    const auto frames = r.number("frames"), asked = r.number("asked_frames"), rc = r.number("rec_rc");
    const auto damaged = r.number("damaged");
    // All four fields have to be present and readable. A damaged share of nan reads as absent, so
    // such a take is not recorded, which makes the verdict no in glitch_row() and alsa_rows().
    t.recorded = frames && asked && rc && damaged && *rc == 0 && *frames >= *asked;
    t.xruns = r.number("xruns").value_or(NAN);
    t.damaged = damaged.value_or(NAN);
    // An absent count of flagged blocks is taken as 0 and does not affect whether the take is
    // recorded.
    t.flagged = r.number("flagged").value_or(0);
    return t;
}

// takes[who][run] for the records of one kind (and one load, when given).
std::map<std::string, std::map<int, Take>> takes(const std::vector<Record>& records, const std::string& kind,
                                                 const std::string& load = "") {
    std::map<std::string, std::map<int, Take>> out;
    for (const auto& r : of_kind(records, kind)) {
        if (!load.empty() && r.text("load") != load) continue;
        // A second record for the same mirror and run replaces the first; a record without a run
        // number is filed under 0.
        out[r.text("who")][static_cast<int>(r.number("run").value_or(0))] = take_of(r);
    }
    return out;
}

// The values come out in order of run number, as the map is sorted by it. Takes that were not
// recorded are included.
std::vector<double> field(const std::map<int, Take>& runs, double Take::*member) {
    std::vector<double> out;
    for (const auto& [i, t] : runs) out.push_back(t.*member);
    return out;
}

// The records hold shares of 1, the table shows percent: 0.02 becomes 2.
std::vector<double> percent(std::vector<double> shares) {
    for (double& s : shares) s *= 100;
    return shares;
}

std::size_t unrecorded(const std::map<int, Take>& runs) {
    std::size_t n = 0;
    for (const auto& [i, t] : runs) n += t.recorded ? 0 : 1;
    return n;
}

std::string recording_note(std::size_t failed) {
    return failed == 0 ? "" : "; recordings that failed or came short: " + std::to_string(failed);
}

void glitch_row(const std::vector<Record>& records) {
    // Not const, because the lookups below use operator[], which creates an empty entry for a name
    // without records. References into a std::map stay valid through such insertions.
    auto all = takes(records, "glitch");
    if (all.empty()) return;
    const std::string figure =
        "mirroring 60 s with all cores loaded (JACK path), two copy clients and the mirror at once: damaged share of "
        "each one's speaker signal, %; server xruns";
    const auto& mirror = all["mirror"];
    const auto& copy = all["copy"];
    const auto& again = all["again"];
    // Runs where all three took part.
    std::vector<double> excess, aa;
    // Compares within one run only, and only where all three have a take. Damaged shares of 0.03
    // for the mirror and 0.01 and 0.02 for the copies give an excess of 100 * (0.03 - 0.015) = 1.5
    // points, against 1 point between the copies.
    for (const auto& [i, m] : mirror) {
        if (!copy.count(i) || !again.count(i)) continue;
        const double c = copy.at(i).damaged, a = again.at(i).damaged;
        excess.push_back(100 * (m.damaged - (c + a) / 2));
        aa.push_back(100 * std::fabs(a - c));
    }
    if (excess.empty()) return;
    // Failures of the copy clients count too: without their recordings there is nothing to compare
    // the mirror with.
    const std::size_t failed = unrecorded(mirror) + unrecorded(copy) + unrecorded(again);
    const Spread d = spread_of(excess), noise = spread_of(aa);
    // Two identical clients differed by up to noise.high in the same minutes: an excess within that
    // is not told apart from them.
    Verdict v = d.high <= 0 ? Verdict::yes : d.low > noise.high ? Verdict::no : Verdict::noise;
    // Comes last so that a failed recording overrides whatever the comparison gave.
    if (failed > 0) v = Verdict::no;
    add({figure, std::to_string(d.runs),
         with_range(spread_of(percent(field(mirror, &Take::damaged))), 2) + " % damaged; " +
             with_range(spread_of(field(mirror, &Take::xruns)), 0) + " xruns" + recording_note(failed),
         "copy client: " + with_range(spread_of(percent(field(copy, &Take::damaged))), 2) +
             " %; the same copy client again: " + with_range(spread_of(percent(field(again, &Take::damaged))), 2) + " %",
         "mirror less the copy clients' mean: " + with_range(d, 2) + " points; copy client against copy client: " +
             with_range(noise, 2) + " points",
         "damaged share ≤ the copy clients' (more than they differ from each other: no)", verdict_text(v)});
}

void alsa_rows(const std::vector<Record>& records, const std::map<std::string, std::string>& meta) {
    // Each mirror's setting, and the SCHED_FIFO thread counts it ran with (over both loads).
    std::map<std::string, std::string> setting_of;
    std::map<std::string, std::string> fifo_of;
    for (const auto& r : of_kind(records, "alsa")) {
        // The last record of each mirror decides the setting shown for it.
        setting_of[r.text("who")] = r.text("setting");
        if (r.has("fifo_threads")) {
            auto& f = fifo_of[r.text("who")];
            if (f.find(r.text("fifo_threads")) == std::string::npos) f += (f.empty() ? "" : "/") + r.text("fifo_threads");
        }
    }
    // Sums the flagged blocks over all runs; the verdict rests on this total rather than on a
    // median, unlike most rows here.
    auto total = [](const std::map<int, Take>& runs) {
        double s = 0;
        for (const auto& [i, t] : runs) s += t.flagged;
        return s;
    };
    auto per_run = [](const std::map<int, Take>& runs) {
        std::vector<std::string> out;
        for (const auto& [i, t] : runs) out.push_back(fixed(t.flagged, 0));
        return join(out, " ");
    };
    auto shares = [](const std::map<int, Take>& runs) { return with_range(spread_of(percent(field(runs, &Take::damaged))), 2); };
    for (const std::string load : {"idle", "loaded"}) {
        auto all = takes(records, "alsa", load);
        // Both high-default mirrors are needed, as the verdict compares with the lower and the
        // higher of their totals.
        if (all.empty() || !all.count("high") || !all.count("again")) continue;
        const auto& high = all["high"];
        const auto& again = all["again"];
        const double h = total(high), a = total(again);
        // The program's setting (or the one asked for in its place) first, then any others.
        std::vector<std::string> mirrors;
        if (all.count("ours")) mirrors.push_back("ours");
        // The others follow in alphabetical order, since the map is sorted by name.
        for (const auto& [who, runs] : all)
            if (who != "ours" && who != "high" && who != "again") mirrors.push_back(who);
        for (const std::string& who : mirrors) {
            const auto& runs = all.at(who);
            const double o = total(runs);
            const std::size_t failed = unrecorded(runs) + unrecorded(high) + unrecorded(again);
            // With high-default totals of 5 and 9, a mirror with 5 or fewer gets yes, one with 10
            // or more gets no, and 6 to 9 is inside the noise because two equal mirrors differed
            // by as much.
            Verdict v = o <= std::min(h, a) ? Verdict::yes : o > std::max(h, a) ? Verdict::no : Verdict::noise;
            // A failed recording of either high-default mirror also makes this no, for every
            // mirror under this load.
            if (failed > 0) v = Verdict::no;
            std::string name = who == "ours" && meta.count("alsa_setting_name") ? meta.at("alsa_setting_name")
                                                                                 : setting_of[who] + " asked for";
            add({"ALSA path, 60 s " + load + ", the mirrors at once: flagged blocks in all runs (each run's); damaged share, %; server xruns; " +
                     name + " (SCHED_FIFO threads: " + fifo_of[who] + ")",
                 std::to_string(runs.size()),
                 fixed(o, 0) + " (" + per_run(runs) + "); " + shares(runs) + " %; " +
                     with_range(spread_of(field(runs, &Take::xruns)), 0) + recording_note(failed),
                 "high default: " + fixed(h, 0) + " (" + per_run(high) + "); " + shares(high) + " %; again: " + fixed(a, 0) +
                     " (" + per_run(again) + "); " + shares(again) + " % (SCHED_FIFO threads: " + fifo_of["high"] + ")",
                 fixed(o - std::max(h, a), 0) + " blocks more than the higher, " + fixed(o - std::min(h, a), 0) +
                     " than the lower",
                 "flagged blocks ≤ both high-default mirrors' (between them: inside the noise)", verdict_text(v)});
        }
    }
}

// ---- start-up and memory ----------------------------------------------------------------------

void startup_rows(const std::vector<Record>& records) {
    // Only the start-up row is announced as not measured; the memory row comes from the same
    // records and is then simply absent.
    not_measured_rows(records, "startup", "start-up to the window mapped with its list filled, ms",
                      "≤ 1.2 × larger, ≤ (a)+(b)");
    const auto runs = of_kind(records, "startup");
    if (runs.empty()) return;
    std::vector<double> e, l, p, to_larger, to_sum, em, pm, extra;
    for (const auto& r : runs) {
        const auto a = r.number("empty_ms"), b = r.number("list_ms"), c = r.number("program_ms");
        const auto ak = r.number("empty_kb"), ck = r.number("program_kb");
        // Both rows share these records, so a run that lacks any one of the five figures is left
        // out of both.
        if (!a || !b || !c || !ak || !ck) continue;
        e.push_back(*a);
        l.push_back(*b);
        p.push_back(*c);
        // Two floors per run. With an empty window at 400 ms, a list at 300 ms and the program at
        // 480 ms, the ratios are 480 / 400 = 1.2 and 480 / 700 = 0.69, and both conditions hold.
        to_larger.push_back(*c / std::max(*a, *b));
        to_sum.push_back(*c / (*a + *b));
        em.push_back(*ak / 1024);
        pm.push_back(*ck / 1024);
        // The growth is taken within each run before the median, so it need not equal the
        // difference of the two medians shown. Dividing by 1024 turns kB into MB.
        extra.push_back((*ck - *ak) / 1024);
    }
    if (p.empty()) return;
    const Spread r1 = spread_of(to_larger), r2 = spread_of(to_sum), x = spread_of(extra);
    add({"start-up to the window mapped with its list filled, ms", runs_text(p.size(), runs.size()),
         with_range(spread_of(p), 1),
         "(a) empty window " + with_range(spread_of(e), 1) + "; (b) PortAudio list " + with_range(spread_of(l), 1),
         with_range(r1, 2) + " × larger; " + with_range(r2, 2) + " × (a)+(b)", "≤ 1.2 × larger, ≤ (a)+(b)",
         verdict_text(bench::all_of({bench::at_most(r1, 1.2), bench::at_most(r2, 1.0)}))});
    add({"private memory 2 s after the window shows, MB (the window's process and its audio engine)", runs_text(p.size(), runs.size()), with_range(spread_of(pm), 1),
         "empty window: " + with_range(spread_of(em), 1), "+" + with_range(x, 1) + " MB", "≤ floor + 20 MB",
         verdict_text(bench::at_most(x, 20))});
}

// ---- a lost mirror found and back -------------------------------------------------------------

void recovery_rows(const std::vector<Record>& records) {
    const std::string found = "lost mirror found after the JACK server crashed (SIGKILL), ms",
                      back = "sound again after the server and the cable were back, ms (the mirror's ports feed the "
                             "speaker)";
    // A measurement that was left out is announced in the row for finding the loss only.
    not_measured_rows(records, "recovery", found, "≤ 2000");
    const auto runs = of_kind(records, "recovery");
    if (runs.empty()) return;
    std::vector<double> loss, floor_loss, loss_ratio, again, floor_again, again_ratio;
    for (const auto& r : runs) {
        const auto a = r.number("loss_ms"), b = r.number("floor_loss_ms"), c = r.number("back_ms"),
                   d = r.number("floor_back_ms");
        if (!a || !b || !c || !d) continue;
        loss.push_back(*a);
        floor_loss.push_back(*b);
        again.push_back(*c);
        floor_again.push_back(*d);
        // A floor of 0 cannot be divided by, so that run gives no ratio but still counts for the
        // times; when no run gives one, the cell shows a dash.
        if (*b > 0) loss_ratio.push_back(*a / *b);
        if (*d > 0) again_ratio.push_back(*c / *d);
    }
    if (loss.empty()) return;
    // Both verdicts compare these times with fixed limits; the ratios to PortAudio are only shown.
    const Spread l = spread_of(loss), g = spread_of(again);
    add({found, runs_text(loss.size(), runs.size()), with_range(l, 0),
         "a copy-only PortAudio stream asking Pa_IsStreamActive every 10 ms: " + with_range(spread_of(floor_loss), 0),
         loss_ratio.empty() ? "—" : with_range(spread_of(loss_ratio), 1), "≤ 2000",
         verdict_text(bench::at_most(l, 2000))});
    add({back, runs_text(again.size(), runs.size()), with_range(g, 0),
         "a fresh copy-only PortAudio process started then: " + with_range(spread_of(floor_again), 0),
         again_ratio.empty() ? "—" : with_range(spread_of(again_ratio), 1), "≤ 3000",
         verdict_text(bench::at_most(g, 3000))});
}

void cable_recovery_rows(const std::vector<Record>& records) {
    const std::string found = "lost mirror found after the cable's JACK client was killed (the server runs on), ms",
                      back = "sound again after the cable was back, ms (the mirror links the cable to the speaker)";
    // Uses the same key as recovery_rows(), so one skipped record yields a row in each of the two,
    // told apart by the text of the figure.
    not_measured_rows(records, "recovery", found, "≤ 2000");
    const auto runs = of_kind(records, "cable_recovery");
    if (runs.empty()) return;
    std::vector<double> loss, again, floor_again, again_ratio;
    for (const auto& r : runs) {
        const auto a = r.number("loss_ms"), c = r.number("back_ms"), d = r.number("floor_back_ms");
        if (!a || !c || !d) continue;
        loss.push_back(*a);
        again.push_back(*c);
        floor_again.push_back(*d);
        // Only the time until sound returns has a floor to divide by; the loss has none, as its
        // row says.
        if (*d > 0) again_ratio.push_back(*c / *d);
    }
    if (loss.empty()) return;
    const Spread l = spread_of(loss), g = spread_of(again);
    add({found, runs_text(loss.size(), runs.size()), with_range(l, 0),
         "none: a PortAudio stream goes on calling back with silence", "—", "≤ 2000",
         verdict_text(bench::at_most(l, 2000))});
    add({back, runs_text(again.size(), runs.size()), with_range(g, 0),
         "a fresh copy-only PortAudio process started then: " + with_range(spread_of(floor_again), 0),
         again_ratio.empty() ? "—" : with_range(spread_of(again_ratio), 1), "≤ 3000",
         verdict_text(bench::at_most(g, 3000))});
}

// ---- a refresh and a choice ------------------------------------------------------------------

void choice_rows(const std::vector<Record>& records) {
    const std::string idle = "refresh (⟳) with no mirror running, ms (a fresh engine lists and checks)",
                      beside = "refresh (⟳) with a mirror running, ms (a listing engine beside the mirror's)",
                      choice = "choice to sound, ms (a fresh engine lists, checks and opens; the cable linked to the "
                               "speaker)";
    // One skipped record stands for all three figures, so each gets its own row.
    for (const std::string& figure : {idle, beside, choice}) not_measured_rows(records, "choice", figure, "≤ 1.2 × floor");
    const auto runs = of_kind(records, "choice");
    if (runs.empty()) return;
    std::vector<double> refresh, refresh_beside, list_floor, chosen, choice_floor;
    for (const auto& r : runs) {
        const auto a = r.number("refresh_ms"), b = r.number("refresh_mirroring_ms"), c = r.number("list_floor_ms"),
                   d = r.number("choice_ms"), e = r.number("choice_floor_ms");
        // An incomplete run is dropped from all three rows, which keeps the lists in step:
        // paired() matches a value with its floor by index.
        if (!a || !b || !c || !d || !e) continue;
        refresh.push_back(*a);
        refresh_beside.push_back(*b);
        list_floor.push_back(*c);
        chosen.push_back(*d);
        choice_floor.push_back(*e);
    }
    if (refresh.empty()) return;
    // Shared by the three rows, which differ only in values, floor and wording. The verdict rests
    // on the ratio within each run: 600 ms over a floor of 500 ms is 1.2 and still meets the
    // target.
    const auto row = [&](const std::string& figure, const std::vector<double>& values, const std::vector<double>& floor,
                         const std::string& floor_text) {
        const std::vector<double> ratio = paired(values, floor, [](double v, double f) { return f > 0 ? v / f : 0.0; });
        const Spread x = spread_of(ratio);
        add({figure, runs_text(values.size(), runs.size()), with_range(spread_of(values), 0),
             floor_text + with_range(spread_of(floor), 0), with_range(x, 2) + " × the floor", "≤ 1.2 × floor",
             verdict_text(bench::at_most(x, 1.2))});
    };
    const std::string list_floor_text = "a fresh PortAudio process that lists the devices and makes the same format checks: ";
    row(idle, refresh, list_floor, list_floor_text);
    // Both refresh rows are held against the same list floor, so they can be compared with each
    // other; the choice has a floor of its own.
    row(beside, refresh_beside, list_floor, list_floor_text);
    row(choice, chosen, choice_floor, "a fresh copy-only PortAudio process that makes the same format checks, until it links the same: ");
}

}  // namespace

int main(int argc, char** argv) {
    // This mode prints a bare number and nothing else, so that a script can take it as a value.
    // argc is tested first, as argv[1] need not exist.
    if (argc == 3 && std::string(argv[1]) == "--flagged-blocks") {
        std::ifstream output(argv[2]);  // a client that left no output flagged nothing
        std::printf("%lld\n", bench::flagged_blocks(output));
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_table <results-folder> | bench_table --flagged-blocks <mirror-output>\n");
        // Exit status 2 means wrong arguments, 1 means that the folder could not be read or
        // evaluated, and 0 means that the table was printed.
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    try {
        std::ifstream meta_in(folder / "meta"), records_in(folder / "records");
        // Both files are required, unlike the CSV files, whose absence only leaves rows out.
        if (!meta_in || !records_in) throw std::runtime_error("no meta or records file in " + folder.string());
        const auto meta = bench::parse_meta(meta_in);
        const auto records = bench::parse_records(records_in);
        // An absent key shows as "?", so a missing detail of the run does not stop the table.
        auto m = [&](const std::string& key) { return meta.count(key) ? meta.at(key) : std::string("?"); };

        // The order of these calls is the order of the rows in the table. Each one adds to g_rows,
        // and nothing is printed until all of them have returned.
        mapping_rows(folder);
        discovery_row(folder);
        discovery_through_engine_row(folder);
        picture_row(folder);
        latency_rows(records, meta);
        cpu_row(records);
        wakeup_row(records);
        glitch_row(records);
        alsa_rows(records, meta);
        startup_rows(records);
        recovery_rows(records);
        cable_recovery_rows(records);
        choice_rows(records);

        // Each m() returns a temporary string that lives until this call to printf() has ended,
        // which keeps the c_str() pointers valid.
        std::printf("Measured %s at commit `%s` with `%s` on %s cores (`nproc`), %s (/proc/cpuinfo), Linux %s; JACK "
                    "server with %s. Each value is the median of the row's runs (how many: the runs column) with "
                    "their range, lowest–highest, in brackets; a verdict whose range straddles the target reads "
                    "\"inside the noise\". Raw figures: `%s` (`bench_table` prints this table from them).\n\n",
                    m("date").c_str(), m("commit").c_str(), m("command").c_str(), m("cores").c_str(), m("cpu").c_str(),
                    m("kernel").c_str(), m("scheduling").c_str(), m("results").c_str());
        std::printf("| figure | runs | value | floor (same run) | ratio | target | met |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        // The cells are printed as they are, without escaping, so a '|' or a line break in a row's
        // text would break the Markdown table.
        for (const Row& r : g_rows) {
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.runs.c_str(), r.value.c_str(),
                        r.floor.c_str(), r.ratio.c_str(), r.target.c_str(), r.met.c_str());
        }
        for (const std::string& note : g_notes) std::printf("\n%s\n", note.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_table: %s\n", e.what());
        return 1;
    }
    return 0;
}

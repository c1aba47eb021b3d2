#pragma once
// What bench_table reads from a results folder, and the arithmetic of its rows.
//
// scripts/bench.sh writes each run's raw figures as one line each to <folder>/records:
//
//   <kind> <key>=<value> <key>=<value> ...
//
// (values hold no spaces; blank lines and lines starting with '#' are ignored), the run's
// circumstances as "<key>=<value>" lines to <folder>/meta (a value runs to the end of its line),
// and Google Benchmark's CSV output, every repetition, to <folder>/<name>.csv.

#include <cstddef>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Record {
    std::string kind;
    std::map<std::string, std::string> fields;

    bool has(const std::string& key) const { return fields.count(key) != 0; }
    std::string text(const std::string& key) const;  // "" when absent
    // The field as a number; nothing when it is absent, is not a number from end to end, or is nan.
    std::optional<double> number(const std::string& key) const;
};

// Throws std::runtime_error naming the line for a field without '=' or with an empty key.
std::vector<Record> parse_records(std::istream& in);

// "key=value" lines; the value is the rest of the line. Lines without '=' are ignored.
std::map<std::string, std::string> parse_meta(std::istream& in);

// One Google Benchmark run (a repetition), from its CSV output.
struct BenchmarkRun {
    std::string name;  // without the "/repeats:N", "/process_time", "/real_time" it was run with
    std::map<std::string, std::string> columns;
    std::optional<double> number(const std::string& column) const;
};

// Every repetition's row of a Google Benchmark CSV file, in file order; the aggregate rows (_mean,
// _median, _stddev, _cv) and rows that report an error are left out. Throws std::runtime_error
// when the header has no "name" column.
std::vector<BenchmarkRun> parse_benchmark_csv(std::istream& in);

// A mirror's flagged blocks, from its standard output: for each status-flag line ("Stream status:
// input overflow (2 blocks), output underflow (1 block)") the largest count it names (one xrun
// flags a block on both sides), added up over the lines. Other lines count nothing.
long long flagged_blocks(std::istream& in);

// Median and range of a set of runs' figures.
struct Spread {
    std::size_t runs = 0;
    double median = 0, low = 0, high = 0;
};

// Throws std::invalid_argument for no values.
Spread spread_of(std::vector<double> values);

enum class Verdict { yes, no, noise };

// A figure that must stay at or below a target: yes when its whole range does, no when its
// whole range is above, inside the noise when the range straddles the target.
Verdict at_most(const Spread& figure, double target);
// The same for a figure that must reach at least the target.
Verdict at_least(const Spread& figure, double target);
// Several conditions of one row: no when one is no, else inside the noise when one is, else yes.
Verdict all_of(const std::vector<Verdict>& verdicts);

// "yes", "**no**" or "inside the noise".
std::string verdict_text(Verdict verdict);

// "12.3 (11.0–14.2)" with the given decimals; one value alone when the range is a single value.
std::string with_range(const Spread& spread, int decimals);
std::string fixed(double value, int decimals);

}  // namespace bench

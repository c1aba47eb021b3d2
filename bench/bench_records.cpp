/*
 * Turns the text files of a benchmark run into figures, judges them against targets and formats
 * them for a table. parse_records(), parse_meta() and parse_benchmark_csv() read a stream to its
 * end and keep values as text; a value becomes a number only when a caller asks through one of the
 * number() methods, and both go through to_number(), so they agree on what counts as a figure.
 * spread_of() then reduces the figures of several runs to a median and a range, at_most() and
 * at_least() compare that range with a target, and all_of() merges several verdicts. No function
 * keeps state between calls.
 */
#include "bench_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

// strtod() must stop exactly at the end of the text: "77.5" passes, while "low+rt" stops at its
// first character and is refused. nan is refused too, because spread_of() sorts the figures and
// nan has no place in an order.
std::optional<double> to_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || std::isnan(value)) return std::nullopt;
    return value;
}

// Splits one CSV line; fields may be quoted, with "" for a quote inside.
std::vector<std::string> csv_fields(const std::string& line) {
    // Starts with one empty field so that back() is valid from the first character; an empty line
    // therefore gives one empty field, not none.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one, and ++i steps over its
            // second half, which would otherwise end the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            // A carriage return outside quotes is dropped, so the last column of a file with CRLF
            // line ends keeps its plain name and value.
            fields.back() += c;
        }
    }
    return fields;
}

// The length test comes first because the subtraction is unsigned and would wrap for a text
// shorter than the ending.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string Record::text(const std::string& key) const {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

std::optional<double> Record::number(const std::string& key) const { return to_number(text(key)); }

std::vector<Record> parse_records(std::istream& in) {
    std::vector<Record> records;
    std::string line;
    // Skipped lines advance the number as well, so an error names the line as an editor counts it.
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        Record record;
        if (!(words >> record.kind) || record.kind[0] == '#') continue;
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos || equals == 0) {
                throw std::runtime_error("records line " + std::to_string(number) + ": '" + word +
                                         "' is not key=value");
            }
            // Only the first '=' splits, so a value may hold more of them; a key given twice keeps
            // its last value.
            record.fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::map<std::string, std::string> parse_meta(std::istream& in) {
    std::map<std::string, std::string> meta;
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0) meta[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return meta;
}

long long flagged_blocks(std::istream& in) {
    const std::string start = "Stream status:", count_end = " block";
    long long sum = 0;
    for (std::string line; std::getline(in, line);) {
        // The prefix has to stand at the very start of the line; an indented status line counts
        // nothing.
        if (line.compare(0, start.size(), start) != 0) continue;
        long long most = 0;
        for (std::size_t open = line.find('('); open != std::string::npos; open = line.find('(', open + 1)) {
            std::size_t digits_end = open + 1;
            while (digits_end < line.size() && line[digits_end] >= '0' && line[digits_end] <= '9') ++digits_end;
            // " block" also matches the start of " blocks". When the digits run to the end of the
            // line, compare() gets an empty rest, which differs from it.
            if (digits_end == open + 1 || line.compare(digits_end, count_end.size(), count_end) != 0) continue;
            most = std::max(most, std::stoll(line.substr(open + 1, digits_end - open - 1)));
        }
        sum += most;
    }
    return sum;
}

std::optional<double> BenchmarkRun::number(const std::string& column) const {
    const auto found = columns.find(column);
    return found == columns.end() ? std::nullopt : to_number(found->second);
}

std::vector<BenchmarkRun> parse_benchmark_csv(std::istream& in) {
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        header = csv_fields(line);
        if (!header.empty() && header.front() == "name") break;
        // Cleared after each line that is not the header, so an empty vector after the loop means
        // that none was found.
        header.clear();
    }
    if (header.empty()) throw std::runtime_error("no Google Benchmark CSV header (a 'name' column) found");
    std::vector<BenchmarkRun> runs;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = csv_fields(line);
        if (fields.size() < 2) continue;
        BenchmarkRun run;
        // A short row leaves its last columns absent, and fields beyond the header are dropped.
        for (std::size_t i = 0; i < fields.size() && i < header.size(); ++i) run.columns[header[i]] = fields[i];
        run.name = fields.front();
        // Has to run before the settings are stripped: in "BM_x/repeats:5_mean" the ending would
        // go with "/repeats:5" and the mean would pass for a repetition.
        if (ends_with(run.name, "_mean") || ends_with(run.name, "_median") || ends_with(run.name, "_stddev") ||
            ends_with(run.name, "_cv"))
            continue;
        if (run.columns["error_occurred"] == "true") continue;
        // What Google Benchmark appends to the name for the run's settings.
        for (const std::string part : {"/repeats:", "/process_time", "/real_time", "/manual_time"}) {
            // Erases from the setting's slash up to the next slash or the end:
            // "BM_x/process_time/real_time" becomes "BM_x/real_time", then "BM_x".
            for (std::size_t at; (at = run.name.find(part)) != std::string::npos;) {
                const std::size_t end = run.name.find('/', at + 1);
                run.name.erase(at, end == std::string::npos ? std::string::npos : end - at);
            }
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

Spread spread_of(std::vector<double> values) {
    if (values.empty()) throw std::invalid_argument("no runs to take a median of");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    Spread s;
    s.runs = n;
    // An even count averages the two middle values: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    return s;
}

Verdict at_most(const Spread& figure, double target) {
    // A range that ends on the target still meets it: 1.0 to 1.1 against 1.1 is yes.
    if (figure.high <= target) return Verdict::yes;
    if (figure.low > target) return Verdict::no;
    return Verdict::noise;
}

Verdict at_least(const Spread& figure, double target) {
    if (figure.low >= target) return Verdict::yes;
    if (figure.high < target) return Verdict::no;
    return Verdict::noise;
}

Verdict all_of(const std::vector<Verdict>& verdicts) {
    Verdict result = Verdict::yes;
    for (const Verdict v : verdicts) {
        if (v == Verdict::no) return Verdict::no;
        // Noise is only remembered, because a later no outranks it. An empty list gives yes.
        if (v == Verdict::noise) result = Verdict::noise;
    }
    return result;
}

std::string verdict_text(Verdict verdict) {
    switch (verdict) {
    case Verdict::yes: return "yes";
    case Verdict::no: return "**no**";
    case Verdict::noise: return "inside the noise";
    }
    return "?";
}

// With 2 decimals -0.001 prints as "-0.00" and loses its sign, while "-0.50" holds a digit other
// than 0 and keeps it.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // "-0" and "-0.00" read as a sign that is not there
    if (std::string(text).find_first_not_of("-0.") == std::string::npos && text[0] == '-') return text + 1;
    return text;
}

std::string with_range(const Spread& spread, int decimals) {
    // The printed texts are compared, not the values, so runs that differ only beyond the shown
    // decimals get no range.
    const std::string low = fixed(spread.low, decimals), high = fixed(spread.high, decimals);
    if (low == high) return fixed(spread.median, decimals);
    return fixed(spread.median, decimals) + " (" + low + "–" + high + ")";
}

}  // namespace bench

// The table's arithmetic and its reading of a results folder's files.
#include "bench_records.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using bench::Verdict;

// The indented cpu line shows that leading spaces do not matter: the first word is the kind
// wherever it starts.
TEST(BenchRecords, ReadsKindAndFieldsAndSkipsCommentsAndBlankLines) {
    std::istringstream in(
        "# written by scripts/bench.sh\n"
        "\n"
        "latency path=jack run=1 direct=256 mirror=256\n"
        "  cpu run=2 order=pa,mirror,program,floor program=88 pa=77.5\n"
        "alsa run=1 who=ours damaged=nan setting=low+rt\n");
    const auto records = bench::parse_records(in);
    // Five lines give three records, as the comment and the blank line add none.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, "latency");
    EXPECT_EQ(records[0].text("path"), "jack");
    EXPECT_EQ(records[0].number("mirror"), 256.0);
    EXPECT_EQ(records[1].kind, "cpu");
    EXPECT_EQ(records[1].text("order"), "pa,mirror,program,floor");
    EXPECT_EQ(records[1].number("pa"), 77.5);
    EXPECT_EQ(records[2].text("setting"), "low+rt");
    // What is not a number from end to end, nan included, is no figure.
    EXPECT_FALSE(records[2].number("damaged").has_value());
    EXPECT_FALSE(records[2].number("setting").has_value());
    // An absent key reads as an empty text, which to_number() refuses before it tries to convert
    // it.
    EXPECT_FALSE(records[2].number("absent").has_value());
}

TEST(BenchRecords, RefusesAFieldThatIsNotKeyValue) {
    // The two ways to fail: "88" has no '=' at all, "=88" has one with no key before it. The good
    // line in front shows that one bad field refuses the whole stream.
    for (const char* line : {"cpu run=1 88\n", "cpu =88\n"}) {
        std::istringstream in(std::string("latency path=jack\n") + line);
        EXPECT_THROW(bench::parse_records(in), std::runtime_error) << line;
    }
}

TEST(BenchRecords, MetaValuesRunToTheEndOfTheLine) {
    // "no equals sign" is left out, which makes the size 3, and "note=a=b" is split at its first
    // '=' only.
    std::istringstream in("cpu=Intel(R) Xeon(R) Processor\ncommit=ecfef3e-dirty\nno equals sign\nnote=a=b\n");
    const auto meta = bench::parse_meta(in);
    EXPECT_EQ(meta.at("cpu"), "Intel(R) Xeon(R) Processor");
    EXPECT_EQ(meta.at("commit"), "ecfef3e-dirty");
    EXPECT_EQ(meta.at("note"), "a=b");
    EXPECT_EQ(meta.size(), 3u);
}

TEST(BenchRecords, KeepsEveryRepetitionOfABenchmarkCsvAndNoAggregate) {
    // Nine rows follow the header: four repetitions to keep, one that reports an error and four
    // aggregates. The error message holds a quoted comma, and some header names are quoted while
    // others are not.
    std::istringstream in(
        "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,error_occurred,"
        "error_message,\"entries\",\"cables\"\n"
        "\"BM_discovery/devices:10\",100,0.003,0.003,ms,,,,,,1,1\n"
        "\"BM_move_bytes/in:2/out:1/repeats:5\",1000,18.5,18.4,ns,,,\"a, label\",,,,\n"
        "\"BM_discovery/devices:10\",100,0.004,0.004,ms,,,,,,1,1\n"
        "\"BM_PrepareDefaultThumbnail/process_time/real_time\",8,80.5,110.2,ms,,,,,,,\n"
        "\"BM_broken\",0,0,0,ns,,,,true,\"it failed, badly\",,\n"
        "\"BM_discovery/devices:10_median\",2,0.0035,0.0035,ms,,,,,,1,1\n"
        "\"BM_discovery/devices:10_mean\",2,0.0035,0.0035,ms,,,,,,1,1\n"
        "\"BM_discovery/devices:10_stddev\",2,0.0007,0.0007,ms,,,,,,0,0\n"
        "\"BM_discovery/devices:10_cv\",2,0.2,0.2,ms,,,,,,0,0\n");
    const auto runs = bench::parse_benchmark_csv(in);
    ASSERT_EQ(runs.size(), 4u);
    // Rows of the same benchmark stay separate and in file order; the second
    // "BM_discovery/devices:10" is runs[2], after the row that stood between them.
    EXPECT_EQ(runs[0].name, "BM_discovery/devices:10");
    EXPECT_EQ(runs[0].number("real_time"), 0.003);
    EXPECT_EQ(runs[0].number("entries"), 1.0);
    EXPECT_EQ(runs[1].name, "BM_move_bytes/in:2/out:1");
    EXPECT_EQ(runs[1].columns.at("label"), "a, label");
    EXPECT_EQ(runs[1].number("real_time"), 18.5);  // the quoted comma did not shift the columns
    EXPECT_EQ(runs[2].number("real_time"), 0.004);
    // Two settings were appended to this name, and both are stripped.
    EXPECT_EQ(runs[3].name, "BM_PrepareDefaultThumbnail");
    EXPECT_EQ(runs[3].number("cpu_time"), 110.2);
}

TEST(BenchRecords, CsvWithoutAHeaderIsRefused) {
    // No line has "name" as its first field, so the search for the header reads to the end of the
    // stream and then throws.
    std::istringstream in("\"BM_x\",1,2,3,ns\n");
    EXPECT_THROW(bench::parse_benchmark_csv(in), std::runtime_error);
}

TEST(BenchRecords, MedianAndRangeOfUnsortedRuns) {
    struct Case {
        std::vector<double> values;
        double median, low, high;
    };
    // One value is its own median and range, an odd count takes the middle one, and an even count
    // averages two: (2 + 3) / 2 = 2.5. In the last case the 7 moves the top of the range but
    // leaves the median at 0.3.
    for (const Case& c : std::vector<Case>{{{5}, 5, 5, 5},
                                           {{3, 1, 2}, 2, 1, 3},
                                           {{4, 1, 3, 2}, 2.5, 1, 4},
                                           {{0.9, -0.1, 0.2, 7, 0.3}, 0.3, -0.1, 7}}) {
        const auto s = bench::spread_of(c.values);
        EXPECT_EQ(s.runs, c.values.size());
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_DOUBLE_EQ(s.low, c.low);
        EXPECT_DOUBLE_EQ(s.high, c.high);
    }
    EXPECT_THROW(bench::spread_of({}), std::invalid_argument);
}

TEST(BenchRecords, AVerdictIsInsideTheNoiseWhenTheRangeStraddlesTheTarget) {
    struct Case {
        double low, median, high, target;
        // These share their names with the functions under test, so the calls below need the
        // bench:: prefix.
        Verdict at_most, at_least;
    };
    // The target is 1.1 throughout while the range moves from below it to above it. The rows that
    // touch the target show that it belongs to the yes side of both functions.
    for (const Case& c : std::vector<Case>{
             {1.0, 1.05, 1.08, 1.1, Verdict::yes, Verdict::no},
             {1.0, 1.05, 1.1, 1.1, Verdict::yes, Verdict::noise},      // the top of the range on the target
             {1.0, 1.05, 1.2, 1.1, Verdict::noise, Verdict::noise},    // median under, range across
             {1.0, 1.15, 1.2, 1.1, Verdict::noise, Verdict::noise},    // median over, range across
             {1.11, 1.15, 1.2, 1.1, Verdict::no, Verdict::yes},
             {1.1, 1.15, 1.2, 1.1, Verdict::noise, Verdict::yes},      // the bottom on the target
         }) {
        // Spread takes its median before low and high, unlike Case, so the members are passed in
        // another order than they are declared in above.
        const bench::Spread s{3, c.median, c.low, c.high};
        EXPECT_EQ(bench::at_most(s, c.target), c.at_most) << c.low << "–" << c.high;
        EXPECT_EQ(bench::at_least(s, c.target), c.at_least) << c.low << "–" << c.high;
    }
}

TEST(BenchRecords, ARowWithSeveralConditionsTakesTheWorst) {
    EXPECT_EQ(bench::all_of({Verdict::yes, Verdict::yes}), Verdict::yes);
    EXPECT_EQ(bench::all_of({Verdict::yes, Verdict::noise}), Verdict::noise);
    // The noise comes first here, so returning at the first verdict that is not yes would fail.
    EXPECT_EQ(bench::all_of({Verdict::noise, Verdict::no, Verdict::yes}), Verdict::no);
    EXPECT_EQ(bench::verdict_text(Verdict::noise), "inside the noise");
    EXPECT_EQ(bench::verdict_text(Verdict::no), "**no**");
}

TEST(BenchRecords, FlaggedBlocksAreEachStatusLinesLargestCountAddedUp) {
    // Covers the rules one by one: the largest count of a line rather than their sum (2 and 7 give
    // 7), lines added up (3 + 12 = 15), the prefix only at the start of a line, and a count only
    // when its digits directly follow the bracket, which "( 2 block)" breaks.
    const struct {
        const char* name;
        const char* output;
        long long blocks;
    } cases[] = {
        {"no output", "", 0},
        {"no status line", "Capturing 'CABLE Out 16ch' (index 3) -> default speaker 'system' (index 1)\nready 29709\n",
         0},
        {"one flag", "Stream status: output underflow (1 block)\n", 1},
        {"the larger of two flags", "Stream status: input overflow (2 blocks), output underflow (7 blocks)\n", 7},
        {"lines added up",
         "ready 1\nStream status: input overflow (3 blocks), output underflow (3 blocks)\n"
         "Stream status: output underflow (12 blocks)\n",
         15},
        {"a count outside a status line", "Capturing (5 blocks)\n  Stream status: output underflow (4 blocks)\n", 0},
        {"brackets that hold no count", "Stream status: input overflow (many blocks), output underflow ( 2 block)\n", 0},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.output);
        EXPECT_EQ(bench::flagged_blocks(in), c.blocks) << c.name;
    }
}

TEST(BenchRecords, AValueShowsItsRangeUnlessEveryRunReadTheSame) {
    // The braces fill a Spread in the order runs, median, low, high.
    EXPECT_EQ(bench::with_range({3, 1.234, 1.2, 1.31}, 2), "1.23 (1.20–1.31)");
    EXPECT_EQ(bench::with_range({3, 256, 256, 256}, 0), "256");
    // Low and high both print as "0.00", so the range is left out, and the median loses its sign
    // as well.
    EXPECT_EQ(bench::with_range({2, -0.001, -0.002, 0.001}, 2), "0.00");  // no "-0.00"
}

}  // namespace

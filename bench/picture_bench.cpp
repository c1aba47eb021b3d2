// What the default picture costs at start-up: decoding the built-in PNG alone (the floor)
// against the whole preparation — decode, Lanczos thumbnail and PNG encode. The thumbnail's rows
// are shared out among worker threads, so the times are wall-clock times and the CPU time is the
// whole process's. scripts/bench.sh runs their repetitions interleaved in random order, and
// bench_table takes the thumbnail and encode as each repetition of the whole less the decode
// repetition beside it.
#include "ui/picture.h"

#include <QImage>

#include <benchmark/benchmark.h>

namespace {

void BM_DecodeDefaultPicture(benchmark::State& state) {
    const QByteArray bytes = brevanta::default_picture_bytes();
    for (auto _ : state) {
        QImage image;
        image.loadFromData(bytes);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_PrepareDefaultThumbnail(benchmark::State& state) {
    const QByteArray bytes = brevanta::default_picture_bytes();
    for (auto _ : state) {
        QByteArray png = brevanta::prepare_thumbnail_png(bytes);
        benchmark::DoNotOptimize(png.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(BM_DecodeDefaultPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PrepareDefaultThumbnail)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();

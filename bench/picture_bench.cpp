// What the default picture costs at start-up: decoding the built-in PNG alone against the whole
// preparation (decode, Lanczos thumbnail and PNG encode), and the thumbnail and encode of the
// decoded picture timed on their own, next to Qt's own smooth scaling to the same size with the
// same encode (the floor). The thumbnail's rows are shared out among worker threads, so the
// times are wall-clock times and the CPU time is the whole process's. scripts/bench.sh runs the
// repetitions interleaved in random order.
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

QImage decoded_default_picture() {
    QImage image;
    image.loadFromData(brevanta::default_picture_bytes());
    return image;
}

// Checks that a thumbnail is the 230 x 339 picture the window shows.
bool is_default_thumbnail(const QByteArray& png) {
    QImage image;
    return image.loadFromData(png, "PNG") && image.size() == QSize(230, 339);
}

void BM_ThumbnailAndEncodeDecodedPicture(benchmark::State& state) {
    const QImage decoded = decoded_default_picture();
    if (!is_default_thumbnail(brevanta::thumbnail_png_of(decoded.copy()))) {
        state.SkipWithError("the thumbnail is not 230 x 339");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QImage image = decoded.copy();  // the thumbnail premultiplies its own copy in place
        state.ResumeTiming();
        QByteArray png = brevanta::thumbnail_png_of(std::move(image));
        benchmark::DoNotOptimize(png.constData());
    }
}

// The floor: the same size by Qt's smooth scaling (for a reduction, an average over each target
// pixel's area), encoded by the program's own code: a picture that already fits is only encoded.
void BM_QtSmoothScaleAndEncodeDecodedPicture(benchmark::State& state) {
    const QImage decoded = decoded_default_picture();
    const auto scale_and_encode = [&decoded] {
        return brevanta::thumbnail_png_of(decoded.scaled(230, 339, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    };
    if (!is_default_thumbnail(scale_and_encode())) {
        state.SkipWithError("the scaled picture is not 230 x 339");
        return;
    }
    for (auto _ : state) {
        QByteArray png = scale_and_encode();
        benchmark::DoNotOptimize(png.constData());
    }
}

// Wall-clock times in milliseconds, with the whole process's CPU time beside them.
void wall_and_process_cpu(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(BM_DecodeDefaultPicture)->Apply(wall_and_process_cpu);
BENCHMARK(BM_PrepareDefaultThumbnail)->Apply(wall_and_process_cpu);
BENCHMARK(BM_ThumbnailAndEncodeDecodedPicture)->Apply(wall_and_process_cpu);
BENCHMARK(BM_QtSmoothScaleAndEncodeDecodedPicture)->Apply(wall_and_process_cpu);

}  // namespace

BENCHMARK_MAIN();

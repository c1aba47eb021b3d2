// What the default picture costs at start-up: decoding the built-in PNG alone against the whole
// preparation (decode, Lanczos thumbnail and PNG encode), and the thumbnail and encode of the
// decoded picture timed on their own, next to Qt's own smooth scaling to the same size with the
// same encode (the floor). The thumbnail's rows are shared out among worker threads, so the
// times are wall-clock times and the CPU time is the whole process's. scripts/bench.sh runs the
// repetitions interleaved in random order.
#include "ui/picture.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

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

// The floor: the same size by Qt's smooth (bilinear) scaling, encoded the same way.
void BM_QtSmoothScaleAndEncodeDecodedPicture(benchmark::State& state) {
    const QImage decoded = decoded_default_picture();
    const auto scale_and_encode = [&decoded] {
        const QImage small = decoded.scaled(230, 339, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setCompression(1);  // as the program's thumbnail is written
        writer.write(small);
        return png;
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

BENCHMARK(BM_DecodeDefaultPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PrepareDefaultThumbnail)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ThumbnailAndEncodeDecodedPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_QtSmoothScaleAndEncodeDecodedPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();

#include "ui/picture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSize>
#include <QString>

#include <pixman.h>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brevanta {

namespace {

QByteArray read_resource(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(std::string("cannot open built-in resource ") + path + ": " +
                                 file.errorString().toStdString());
    }
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) throw std::runtime_error(std::string("built-in resource ") + path + " is empty");
    return bytes;
}

// Proportional length rounded to the nearest whole pixel, halves up, in exact integer arithmetic.
int scaled_side(qint64 side, qint64 numerator, qint64 denominator) {
    return static_cast<int>((2 * side * numerator + denominator) / (2 * denominator));
}

QSize fitted_size(QSize source, int max_width, int max_height) {
    const qint64 w = source.width(), h = source.height();
    if (w <= max_width && h <= max_height) return source;
    // Width limits when w / max_width >= h / max_height.
    if (w * max_height >= h * max_width) {
        return {max_width, std::clamp(scaled_side(h, max_width, w), 1, max_height)};
    }
    return {std::clamp(scaled_side(w, max_height, h), 1, max_width), max_height};
}

struct PixmanImageDeleter {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

// pixman wants a mutable pointer even for an image it only reads; taking it from constBits()
// keeps Qt from detaching (copying) a shared source image.
PixmanImage wrap(const QImage& image) {
    PixmanImage wrapped(pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width(), image.height(),
                                                 reinterpret_cast<uint32_t*>(const_cast<uchar*>(image.constBits())),
                                                 static_cast<int>(image.bytesPerLine())));
    if (!wrapped) throw std::runtime_error("pixman could not wrap a " + std::to_string(image.width()) + "x" +
                                           std::to_string(image.height()) + " image");
    return wrapped;
}

// Lanczos overshoots near sharp edges and pixman clamps each channel on its own, which can
// leave a colour above its alpha: not a valid premultiplied pixel. Clamp it back.
void clamp_to_alpha(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const int a = qAlpha(p);
            row[x] = qRgba(std::min(qRed(p), a), std::min(qGreen(p), a), std::min(qBlue(p), a), a);
        }
    }
}

// Renders rows [y0, y1) of `result` from `source` with the given transform and filter. Each call
// wraps the images itself: pixman validates an image's state on first use, so images are not
// shared between threads.
void composite_rows(const QImage& source, QImage& result, const pixman_transform_t& transform,
                    const pixman_fixed_t* params, int n_params, int y0, int y1) {
    PixmanImage src = wrap(source);
    PixmanImage dst = wrap(result);
    if (!pixman_image_set_transform(src.get(), &transform)) throw std::runtime_error("pixman rejected the scale");
    if (!pixman_image_set_filter(src.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n_params)) {
        throw std::runtime_error("pixman rejected the Lanczos filter");
    }
    // Edges repeat outward so an opaque border stays opaque.
    pixman_image_set_repeat(src.get(), PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, y0, 0, 0, 0, y0, result.width(),
                             y1 - y0);
}

// Runs work(y0, y1) over bands of rows [0, rows) that together cover them once, one band per
// core (at most four), the first on the calling thread. Rethrows a band's failure.
template <typename Work>
void in_bands(int rows, const Work& work) {
    const int bands = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::future<void>> others;
    for (int b = 1; b < bands; ++b) {
        others.push_back(std::async(std::launch::async, [&work, y0 = rows * b / bands, y1 = rows * (b + 1) / bands] {
            work(y0, y1);
        }));
    }
    work(0, rows / bands);
    for (auto& band : others) band.get();
}

// Resamples a premultiplied image along one axis with a Lanczos-3 window (QImage's ARGB32
// layout is pixman's a8r8g8b8). The other axis is copied through untouched. The rows are
// shared out among the processor's cores.
QImage lanczos_pass(const QImage& source, QSize target) {
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        throw std::runtime_error("cannot allocate a " + std::to_string(target.width()) + "x" +
                                 std::to_string(target.height()) + " image");
    }

    // The transform maps destination pixels back into the source: one destination pixel spans
    // `scale` source pixels. The Lanczos window is widened by the same factor (it is the
    // sampling kernel), so every source pixel contributes; the source itself is taken as point
    // samples.
    const double scale_x = double(source.width()) / target.width();
    const double scale_y = double(source.height()) / target.height();
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(scale_x), pixman_double_to_fixed(scale_y));

    // Per axis: resampled -> point reconstruction, Lanczos-3 sampling; kept -> a one-pixel box
    // and a point sample, i.e. a plain copy (an impulse on both sides would weigh nothing).
    const bool resample_x = target.width() != source.width();
    const bool resample_y = target.height() != source.height();
    int n_params = 0;
    std::unique_ptr<pixman_fixed_t, decltype(&free)> params(
        pixman_filter_create_separable_convolution(
            &n_params, pixman_double_to_fixed(scale_x), pixman_double_to_fixed(scale_y),
            resample_x ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_BOX, resample_y ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_BOX,
            resample_x ? PIXMAN_KERNEL_LANCZOS3 : PIXMAN_KERNEL_IMPULSE,
            resample_y ? PIXMAN_KERNEL_LANCZOS3 : PIXMAN_KERNEL_IMPULSE, 4, 4),
        &free);
    if (!params) throw std::runtime_error("pixman could not build the Lanczos filter");

    in_bands(target.height(), [&](int y0, int y1) {
        composite_rows(source, result, transform, params.get(), n_params, y0, y1);
    });
    clamp_to_alpha(result);
    return result;
}

// Lanczos-3 downscale of a premultiplied image. pixman applies its "separable" filter as a
// full two-dimensional window per pixel; two one-axis passes give the same filter at a
// fraction of the cost (about 35 taps per pixel and pass instead of 35 x 35 for 1984 -> 339).
QImage lanczos_resize(const QImage& premultiplied, QSize target) {
    const QImage wide = lanczos_pass(premultiplied, QSize(target.width(), premultiplied.height()));
    return lanczos_pass(wide, target);
}

QByteArray encode_png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // The bytes are only decoded again in memory: the fastest zlib level is enough.
    writer.setCompression(1);
    if (!writer.write(image)) {
        throw std::runtime_error("cannot encode the thumbnail as PNG: " + writer.errorString().toStdString());
    }
    return bytes;
}

}  // namespace

void premultiply_in_place(QImage& image) {
    if (image.format() != QImage::Format_ARGB32) {
        throw std::invalid_argument("premultiply_in_place takes an ARGB32 image, got format " +
                                    std::to_string(int(image.format())));
    }
    image.bits();  // detaches a shared image here, not in a band
    in_bands(image.height(), [&image](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Opaque pixels, the most common in a picture, stay as they are; clear ones become 0
                // either way.
                const QRgb p = row[x];
                if (const int a = qAlpha(p); a != 255) row[x] = a == 0 ? 0 : qPremultiply(p);
            }
        }
    });
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

QByteArray icon_bytes() { return read_resource(":/assets/BrevantaIcon.ico"); }

QByteArray default_picture_bytes() { return read_resource(":/assets/mirror.png"); }

namespace {

void check_limits(int max_width, int max_height) {
    if (max_width < 1 || max_height < 1) {
        throw std::runtime_error("thumbnail limits must be positive, got " + std::to_string(max_width) + "x" +
                                 std::to_string(max_height));
    }
}

}  // namespace

QByteArray thumbnail_png_of(QImage decoded, int max_width, int max_height) {
    check_limits(max_width, max_height);
    if (decoded.isNull()) throw std::runtime_error("no image to make a thumbnail of");
    const QSize target = fitted_size(decoded.size(), max_width, max_height);
    if (target == decoded.size()) return encode_png(decoded);
    if (decoded.format() == QImage::Format_ARGB32) {
        premultiply_in_place(decoded);  // what PNG pictures with transparency decode to
    } else if (decoded.format() != QImage::Format_ARGB32_Premultiplied) {
        decoded.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    return encode_png(lanczos_resize(decoded, target));
}

QByteArray prepare_thumbnail_png(const QByteArray& image_bytes, int max_width, int max_height) {
    check_limits(max_width, max_height);
    if (image_bytes.isEmpty()) throw std::runtime_error("cannot decode image: no data");

    QBuffer buffer;
    buffer.setData(image_bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        throw std::runtime_error("cannot decode image (" + std::to_string(image_bytes.size()) +
                                 " bytes): " + reader.errorString().toStdString());
    }

    return thumbnail_png_of(std::move(decoded), max_width, max_height);
}

namespace {

std::mutex g_advance_mutex;
QByteArray g_advance_source;              // the bytes being prepared in advance
std::future<QByteArray> g_advance_result;  // valid until handed over

}  // namespace

void start_preparing_default_thumbnail() {
    std::lock_guard lock(g_advance_mutex);
    if (g_advance_result.valid()) return;
    g_advance_source = default_picture_bytes();
    // The program carries the thumbnail prepared at build time by this very code: hand it over.
    if (QFile prepared(QStringLiteral(":/prepared/mirror_thumbnail.png")); prepared.open(QIODevice::ReadOnly)) {
        std::promise<QByteArray> ready;
        ready.set_value(prepared.readAll());
        g_advance_result = ready.get_future();
        return;
    }
    g_advance_result = std::async(std::launch::async, [bytes = g_advance_source] {
#if defined(__linux__)
        // Below the threads that start the toolkit and the audio library, which the window needs
        // first: the thumbnail is needed last and fills the time the window waits for the device list.
        setpriority(PRIO_PROCESS, 0, 10);  // this thread only (Linux threads have their own nice value)
#endif
        return prepare_thumbnail_png(bytes);
    });
}

QByteArray thumbnail_png(const QByteArray& image_bytes) {
    std::future<QByteArray> advance;
    {
        std::lock_guard lock(g_advance_mutex);
        if (g_advance_result.valid() && image_bytes == g_advance_source) {
            advance = std::move(g_advance_result);
            g_advance_source.clear();
        }
    }
    if (advance.valid()) return advance.get();  // rethrows what the worker threw
    return prepare_thumbnail_png(image_bytes);
}

}  // namespace brevanta

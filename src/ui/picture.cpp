#include "ui/picture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSize>
#include <QString>

#include <emmintrin.h>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <future>
#include <mutex>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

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

// Lanczos-3 weights of one axis, in 1/16384ths, for a downscale from `source` to `target`
// pixels. Output pixel i is centred at (i + 0.5) * scale in the source; the window is widened by
// `scale` (it is the sampling kernel), so every source pixel under it contributes as a point
// sample. Edges repeat outward (the padding), so an opaque border stays opaque. The taps of
// every output pixel are rounded up to a multiple of four (zero weights) for the vector loops.
struct AxisFilter {
    int taps = 0;                 // per output pixel, a multiple of 4
    int pad = 0;                  // source pixels repeated on each side
    std::vector<int> first;       // per output pixel: first tap, in padded source coordinates
    std::vector<int16_t> weights; // per output pixel: `taps` weights summing to 16384
};

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

AxisFilter make_filter(int source, int target) {
    AxisFilter f;
    const double scale = double(source) / target;
    const double support = 3.0 * scale;
    f.taps = (static_cast<int>(std::ceil(2.0 * support)) + 2 + 3) & ~3;
    f.pad = f.taps + 2;
    f.first.resize(target);
    f.weights.assign(static_cast<std::size_t>(target) * f.taps, 0);
    std::vector<double> w(f.taps);
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale;
        const int first = static_cast<int>(std::floor(centre - support - 0.5));
        double sum = 0;
        for (int k = 0; k < f.taps; ++k) sum += w[k] = lanczos3((first + k + 0.5 - centre) / scale);
        int16_t* out = &f.weights[static_cast<std::size_t>(i) * f.taps];
        int total = 0, biggest = 0;
        for (int k = 0; k < f.taps; ++k) {
            out[k] = static_cast<int16_t>(std::lround(w[k] / sum * 16384.0));
            total += out[k];
            if (out[k] > out[biggest]) biggest = k;
        }
        out[biggest] = static_cast<int16_t>(out[biggest] + (16384 - total));  // sum exactly 1
        f.first[i] = first + f.pad;
    }
    return f;
}

// Four 32-bit sums (B, G, R, A in 1/16384ths) to one premultiplied pixel: rounded, clamped to
// 0..255 per channel (Lanczos overshoots near sharp edges) and each colour to its alpha, so the
// pixel stays a valid premultiplied one.
inline __m128i to_pixel16(__m128i sums) {
    __m128i v = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(8192)), 14);
    v = _mm_packs_epi32(v, v);
    v = _mm_max_epi16(v, _mm_setzero_si128());
    const __m128i alpha = _mm_min_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_epi16(255));
    return _mm_min_epi16(v, _mm_unpacklo_epi64(alpha, alpha));
}

inline __m128i pair_weights(const int16_t* w, int a, int b) {
    return _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(w[a]) | (static_cast<uint32_t>(static_cast<uint16_t>(w[b])) << 16)));
}

// One source row (premultiplied, padded by f.pad on each side) to `target` output pixels.
void filter_row(const uint32_t* padded, const AxisFilter& f, int target, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < target; ++i) {
        const uint32_t* src = padded + f.first[i];
        const int16_t* w = &f.weights[static_cast<std::size_t>(i) * f.taps];
        __m128i acc = zero;
        for (int k = 0; k < f.taps; k += 4) {
            // Pixels k..k+3 as 16-bit channels, paired k with k+2 and k+1 with k+3.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(lo, hi), pair_weights(w, k, k + 2)));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpackhi_epi16(lo, hi), pair_weights(w, k + 1, k + 3)));
        }
        out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(to_pixel16(acc), zero)));
    }
}

// Lanczos-3 downscale of an ARGB32 image (premultiplied or not; `premultiplied` says which) into
// a premultiplied one: a horizontal pass row by row (each source row premultiplied once into a
// padded buffer), then a vertical pass over the narrow intermediate image.
QImage lanczos_resize(const QImage& image, bool premultiplied, QSize target) {
    const int sw = image.width(), sh = image.height(), tw = target.width(), th = target.height();
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        throw std::runtime_error("cannot allocate a " + std::to_string(tw) + "x" + std::to_string(th) + " image");
    }

    // Horizontal: sw -> tw for every row. The intermediate rows are a multiple of 4 pixels wide.
    const int stride = (tw + 3) & ~3;
    std::vector<uint32_t> wide(static_cast<std::size_t>(stride) * sh, 0);
    if (tw == sw) {
        for (int y = 0; y < sh; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            uint32_t* out = &wide[static_cast<std::size_t>(y) * stride];
            for (int x = 0; x < sw; ++x) out[x] = premultiplied ? row[x] : qPremultiply(row[x]);
        }
    } else {
        const AxisFilter f = make_filter(sw, tw);
        std::vector<uint32_t> padded(static_cast<std::size_t>(sw) + 2 * f.pad);
        for (int y = 0; y < sh; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            uint32_t* p = padded.data() + f.pad;
            if (premultiplied) std::memcpy(p, row, sw * sizeof(uint32_t));
            else for (int x = 0; x < sw; ++x) p[x] = qPremultiply(row[x]);
            std::fill(padded.begin(), padded.begin() + f.pad, p[0]);
            std::fill(padded.begin() + f.pad + sw, padded.end(), p[sw - 1]);
            filter_row(padded.data(), f, tw, &wide[static_cast<std::size_t>(y) * stride]);
        }
    }

    // Vertical: sh -> th, four pixels of a row at a time, two source rows per multiply-add.
    const __m128i zero = _mm_setzero_si128();
    if (th == sh) {
        for (int y = 0; y < th; ++y) std::memcpy(result.scanLine(y), &wide[static_cast<std::size_t>(y) * stride], tw * 4);
        return result;
    }
    const AxisFilter f = make_filter(sh, th);
    std::vector<const uint32_t*> rows(f.taps);
    std::vector<uint32_t> line(stride);
    for (int j = 0; j < th; ++j) {
        for (int k = 0; k < f.taps; ++k) {
            const int y = std::clamp(f.first[j] - f.pad + k, 0, sh - 1);
            rows[k] = &wide[static_cast<std::size_t>(y) * stride];
        }
        const int16_t* w = &f.weights[static_cast<std::size_t>(j) * f.taps];
        for (int x = 0; x < stride; x += 4) {
            __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
            for (int k = 0; k < f.taps; k += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
                const __m128i wk = pair_weights(w, k, k + 1);
                const __m128i ab_lo = _mm_unpacklo_epi8(a, b), ab_hi = _mm_unpackhi_epi8(a, b);
                acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(ab_lo, zero), wk));
                acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(ab_lo, zero), wk));
                acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(ab_hi, zero), wk));
                acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(ab_hi, zero), wk));
            }
            const __m128i p01 = _mm_unpacklo_epi64(to_pixel16(acc0), to_pixel16(acc1));
            const __m128i p23 = _mm_unpacklo_epi64(to_pixel16(acc2), to_pixel16(acc3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&line[x]), _mm_packus_epi16(p01, p23));
        }
        std::memcpy(result.scanLine(j), line.data(), tw * 4);
    }
    return result;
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

QByteArray icon_bytes() { return read_resource(":/assets/BrevantaIcon.ico"); }

QByteArray default_picture_bytes() { return read_resource(":/assets/mirror.png"); }

QByteArray prepare_thumbnail_png(const QByteArray& image_bytes, int max_width, int max_height) {
    if (max_width < 1 || max_height < 1) {
        throw std::runtime_error("thumbnail limits must be positive, got " + std::to_string(max_width) + "x" +
                                 std::to_string(max_height));
    }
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

    const QSize target = fitted_size(decoded.size(), max_width, max_height);
    if (target == decoded.size()) return encode_png(decoded);
    const QImage::Format format = decoded.format();
    if (format == QImage::Format_ARGB32 || format == QImage::Format_RGB32) {
        return encode_png(lanczos_resize(decoded, false, target));  // RGB32's alpha is 0xff: a no-op premultiply
    }
    if (format != QImage::Format_ARGB32_Premultiplied) decoded.convertTo(QImage::Format_ARGB32_Premultiplied);
    return encode_png(lanczos_resize(decoded, true, target));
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

#pragma once

#include <QByteArray>

class QImage;

namespace brevanta {

// The window icon (ICO) and the default picture (PNG) built into the program.
// Both throw std::runtime_error if the embedded copy cannot be read.
QByteArray icon_bytes();
QByteArray default_picture_bytes();

// Decodes an image in any format Qt reads and returns it as PNG bytes, scaled down to fit
// within max_width x max_height with its aspect ratio kept. An image that already fits keeps
// its size; nothing is ever enlarged.
//
// Size: the side that limits the scale gets exactly its maximum; the other side is the exact
// proportional length rounded to the nearest pixel (halves round up), at least 1 and never above
// its maximum. The built-in 1348 x 1984 picture becomes 230 x 339 (1984 * 230 / 1348 = 338.52).
//
// Filter: pixman's Lanczos-3 separable convolution, one pass per axis with the rows shared out
// among the cores, on premultiplied ARGB, so transparent
// surroundings do not bleed a dark fringe into the edges.
//
// Throws std::runtime_error, saying why, if the bytes cannot be decoded, the limits are not
// positive, or scaling or encoding fails.
QByteArray prepare_thumbnail_png(const QByteArray& image_bytes, int max_width = 230, int max_height = 400);

// What prepare_thumbnail_png does once the bytes are decoded: the thumbnail of `decoded` (which
// it may change in place) encoded as PNG. Throws like prepare_thumbnail_png.
QByteArray thumbnail_png_of(QImage decoded, int max_width = 230, int max_height = 400);

// Converts an ARGB32 image to ARGB32_Premultiplied in place: exactly the pixels Qt's own
// conversion gives (qPremultiply), made on the calling thread and threads of ours that end with
// the call. Qt would share a large image out to its global thread pool, whose threads then stay
// idle in the process for half a minute and whose hand-offs ThreadSanitizer cannot follow.
// Throws std::invalid_argument for any other format.
void premultiply_in_place(QImage& image);

// Starts preparing the built-in picture's thumbnail (default limits) on a worker thread, so that
// the work overlaps with the window being built. Called once, right after the QApplication exists
// (image decoding needs it).
void start_preparing_default_thumbnail();

// prepare_thumbnail_png(image_bytes) with the default limits; when the thumbnail of these very
// bytes was started in advance, waits for that one and hands it over (once) instead of doing the
// work again. Throws like prepare_thumbnail_png.
QByteArray thumbnail_png(const QByteArray& image_bytes);

}  // namespace brevanta

/*
 * Checks the icon and picture bytes built into the program and the PNG thumbnail made from a
 * picture. Sizes and pixel formats are read from the raw header bytes, while colours and alpha go
 * through Qt's decoder, so the two kinds of check do not lean on each other. Most thumbnail tests
 * paint a QImage, encode it in memory, pass the bytes to prepare_thumbnail_png and decode what
 * comes back. The last test is compiled only when BV_PREPARED_THUMBNAIL names a file, and it sits
 * outside the namespaces.
 */
#include "ui/picture.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevanta {
namespace {

// Big-endian, as PNG stores its numbers: the bytes 00 00 05 44 give 0x544, which is 1348. The
// caller makes sure that four bytes exist from this position on.
std::uint32_t be32(const QByteArray& bytes, qsizetype at) {
    // Read as unsigned, since a plain char above 0x7f may be negative and would spread its sign
    // over the higher bits.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
// Little-endian, as the icon directory stores its numbers: the bytes 20 00 give 32.
unsigned le16(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return p[0] | (unsigned(p[1]) << 8);
}
// The low half comes first, so the half at +2 is the one shifted up.
std::uint32_t le32(const QByteArray& bytes, qsizetype at) { return le16(bytes, at) | (std::uint32_t(le16(bytes, at + 2)) << 16); }

// What a PNG's header chunk says, read straight from the bytes.
struct PngHeader {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
};

// On a bad stream this records a failure and returns a header of zeros, so the caller's own
// comparisons run on without reading past the end.
PngHeader png_header(const QByteArray& png) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // 33 bytes are the 8-byte signature and the whole header chunk: 4 for its length, 4 for its
    // name, 13 of data and 4 of checksum. The size is tested first, which keeps the reads at 16 to
    // 25 in range.
    if (png.size() < 33 || !png.startsWith(signature) || png.mid(12, 4) != "IHDR") {
        ADD_FAILURE() << "not a PNG stream";
        return {};
    }
    return {be32(png, 16), be32(png, 20), static_cast<unsigned char>(png[24]), static_cast<unsigned char>(png[25])};
}

// The result of the load is not checked here: bytes that cannot be decoded give a null image,
// which then fails the caller's comparison of size or pixels.
QImage decode(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// The buffer writes into the byte array without owning it, so the array is declared first and
// outlives it. A failed save is recorded with the format's name, and the test goes on.
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Walks the icon's directory, a 6-byte header and six 16-byte entries, and holds each entry
// against the PNG it points to.
TEST(BuiltInArtwork, IconHoldsSixPngImagesOfTheTallSizes) {
    const QByteArray ico = icon_bytes();
    ASSERT_GE(ico.size(), 6);
    EXPECT_EQ(le16(ico, 0), 0u);  // reserved
    EXPECT_EQ(le16(ico, 2), 1u);  // type 1: icon
    // Fatal if wrong, because the loop below reads exactly six entries.
    ASSERT_EQ(le16(ico, 4), 6u);
    ASSERT_GE(ico.size(), 6 + 6 * 16);

    // The widths keep the built-in picture's shape, 1348 to 1984, rounded: a height of 256 gives
    // 173.94, so 174, and a height of 64 gives 43.48, so 43.
    const int widths[] = {11, 22, 33, 43, 87, 174};
    const int heights[] = {16, 32, 48, 64, 128, 256};
    // The first image may start no earlier than byte 102, where the directory ends.
    std::uint32_t previous_end = 6 + 6 * 16;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const qsizetype entry = 6 + 16 * i;
        const auto width_byte = static_cast<unsigned char>(ico[entry]);
        const auto height_byte = static_cast<unsigned char>(ico[entry + 1]);
        EXPECT_EQ(width_byte, widths[i]);
        // One byte cannot hold 256, so the icon format writes that height as 0.
        EXPECT_EQ(height_byte, heights[i] == 256 ? 0 : heights[i]);
        EXPECT_EQ(le16(ico, entry + 4), 1u);   // planes
        EXPECT_EQ(le16(ico, entry + 6), 32u);  // bits per pixel
        const std::uint32_t size = le32(ico, entry + 8), offset = le32(ico, entry + 12);
        ASSERT_GE(offset, previous_end);  // images follow the directory and do not overlap
        // Widened before adding, so that on a 64-bit build a huge offset and size cannot wrap
        // round to a small sum and pass.
        ASSERT_LE(qsizetype(offset) + qsizetype(size), ico.size());
        previous_end = offset + size;

        const QByteArray png = ico.mid(offset, size);
        const PngHeader header = png_header(png);
        EXPECT_EQ(header.width, std::uint32_t(widths[i]));
        EXPECT_EQ(header.height, std::uint32_t(heights[i]));
        EXPECT_EQ(header.bit_depth, 8);
        EXPECT_EQ(header.colour_type, 6);  // RGBA
        const QImage image = decode(png);
        EXPECT_EQ(image.size(), QSize(widths[i], heights[i]));
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    // The last image must end at the last byte, with nothing trailing after it.
    EXPECT_EQ(previous_end, std::uint32_t(ico.size()));
}

TEST(BuiltInArtwork, PictureIsAnRgbaMirrorOnATransparentBackground) {
    const QByteArray png = default_picture_bytes();
    const PngHeader header = png_header(png);
    EXPECT_EQ(header.width, 1348u);
    EXPECT_EQ(header.height, 1984u);
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.colour_type, 6);

    const QImage image = decode(png).convertToFormat(QImage::Format_ARGB32);
    // Fatal if wrong, since the pixel positions below are valid only for this size; 1347 and 1983
    // are its last column and row.
    ASSERT_EQ(image.size(), QSize(1348, 1984));
    for (QPoint corner : {QPoint(0, 0), QPoint(1347, 0), QPoint(0, 1983), QPoint(1347, 1983)}) {
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(qAlpha(image.pixel(674, 800)), 255);  // the glass is solid
}

// One row of the table: a picture of the source size is encoded in the given format, and the
// thumbnail's header must show the expected size.
struct FitCase {
    QSize source;
    const char* format;
    QSize limits;
    QSize expected;
};

// The expected sizes follow the smaller of the two ratios, capped at 1. For 1348x1984 the width
// gives 230/1348 = 0.171 and the height 400/1984 = 0.202, so the width decides. For 3000x2 the
// height would come to 0.15, and the table asks for 1.
TEST(Thumbnail, FitsWithinTheLimitsKeepingTheAspectRatioAndNeverEnlarges) {
    const FitCase cases[] = {
        {{1348, 1984}, "png", {230, 400}, {230, 339}},  // 338.52 rounds to 339
        {{460, 100}, "png", {230, 400}, {230, 50}},     // width limits
        {{100, 800}, "bmp", {230, 400}, {50, 400}},     // height limits, another format
        {{2000, 2000}, "jpg", {230, 400}, {230, 230}},
        {{3000, 2}, "png", {230, 400}, {230, 1}},       // never shrinks to nothing
        {{600, 300}, "png", {100, 100}, {100, 50}},
        {{230, 400}, "png", {230, 400}, {230, 400}},    // exactly fits
        {{100, 50}, "png", {230, 400}, {100, 50}},      // smaller: kept as is
        {{3, 5}, "bmp", {230, 400}, {3, 5}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()) + " " + c.format);
        QImage source(c.source, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so it is filled; only the size is compared, and
        // the colour does not matter.
        source.fill(QColor(0x89, 0xdc, 0xeb));
        const QByteArray out = prepare_thumbnail_png(encode(source, c.format), c.limits.width(), c.limits.height());
        const PngHeader header = png_header(out);
        EXPECT_EQ(QSize(int(header.width), int(header.height)), c.expected);
    }
}

// Passes no limits, so this also pins the size that the default ones give.
TEST(Thumbnail, BuiltInPictureBecomesA230WideLikeness) {
    const QByteArray out = prepare_thumbnail_png(default_picture_bytes());
    const QImage thumb = decode(out).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(thumb.size(), QSize(230, 339));

    // Same picture as Qt's own smooth downscale, give or take filter differences.
    const QImage reference = decode(default_picture_bytes())
                                 .scaled(230, 339, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32);
    double total = 0;
    for (int y = 0; y < thumb.height(); ++y) {
        for (int x = 0; x < thumb.width(); ++x) {
            const QRgb a = thumb.pixel(x, y), b = reference.pixel(x, y);
            total += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qGray(a) - qGray(b));
        }
    }
    // The mean is per pixel, with the alpha and grey differences added together, out of a possible
    // 510. Being off by 3 in both everywhere makes 6.0 and already fails.
    EXPECT_LT(total / (thumb.width() * thumb.height()), 6.0);
}

TEST(Thumbnail, ImageThatFitsKeepsItsPixels) {
    QImage source(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y) {
        // Alpha runs from 255 down to 187 (x 39, y 29), so no pixel is fully transparent and each
        // colour counts. At such alphas a detour through premultiplied form can shift a colour by
        // one, which the exact comparison would show.
        for (int x = 0; x < 40; ++x) source.setPixel(x, y, qRgba(x * 6, y * 8, (x * y) % 256, 255 - x - y));
    }
    // QImage's equality also compares the format, hence the conversion back to the source's.
    const QImage out = decode(prepare_thumbnail_png(encode(source, "png"))).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(out, source);
}

// 230/1000 is 0.23, so 700 rows become 161. A filter that mixed in blank pixels from beyond the
// border would show up in the outermost rows and columns.
TEST(Thumbnail, OpaqueImageStaysOpaqueAndUniformToTheEdges) {
    QImage source(1000, 700, QImage::Format_RGB32);
    source.fill(QColor(0xa6, 0xe3, 0xa1));
    const QImage out = decode(prepare_thumbnail_png(encode(source, "png"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), QSize(230, 161));
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            // Fatal checks stop at the first bad pixel instead of reporting up to 37030 of them;
            // the colours may be off by one for rounding.
            ASSERT_EQ(qAlpha(p), 255) << x << "," << y;
            ASSERT_NEAR(qRed(p), 0xa6, 1) << x << "," << y;
            ASSERT_NEAR(qGreen(p), 0xe3, 1) << x << "," << y;
            ASSERT_NEAR(qBlue(p), 0xa1, 1) << x << "," << y;
        }
    }
}

// A white disc lies on transparent black. Averaging colours without weighting them by alpha would
// pull that black into the rim and turn it grey.
TEST(Thumbnail, TransparentEdgeGetsNoDarkFringe) {
    QImage source(900, 900, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    {
        // The block ends the painter before the image is encoded.
        QPainter painter(&source);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(450, 450), 330, 330);
    }
    const QImage out = decode(prepare_thumbnail_png(encode(source, "png"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), QSize(230, 230));
    int edge_pixels = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);  // not premultiplied
            if (qAlpha(p) == 0 || qAlpha(p) == 255) continue;
            ++edge_pixels;
            // A little under 255 is allowed, because dividing a rounded colour by a small alpha
            // cannot always give back full white.
            EXPECT_GE(qRed(p), 250) << x << "," << y << " alpha " << qAlpha(p);
            EXPECT_GE(qGreen(p), 250) << x << "," << y;
            EXPECT_GE(qBlue(p), 250) << x << "," << y;
        }
    }
    // The disc's radius shrinks from 330 to about 84 pixels, a rim some 530 pixels long, so 100 is
    // a loose lower bound.
    EXPECT_GT(edge_pixels, 100);  // the whole rim, not a stray pixel
    EXPECT_EQ(qAlpha(out.pixel(115, 115)), 255);
    EXPECT_EQ(qAlpha(out.pixel(2, 2)), 0);
}

// Every alpha with every channel value, over enough rows that each core gets a band: the pixels
// are Qt's own conversion's, and an image that shared its pixels with another leaves that one be.
TEST(Thumbnail, PremultiplyingGivesQtsPixelsAndLeavesASharedImageAlone) {
    QImage source(256, 1024, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
        // Red takes each value from 0 to 255 along a row, and the alpha runs through all of its
        // values four times over the 1024 rows.
        for (int x = 0; x < source.width(); ++x) row[x] = qRgba(x, 255 - x, (x * 7 + y) % 256, y % 256);
    }
    // copy() duplicates the pixels, while the plain assignment below shares them with source. That
    // sharing is what the test is about, and the duplicate is the yardstick for both images.
    const QImage original = source.copy();
    QImage shared = source;

    premultiply_in_place(shared);

    EXPECT_EQ(shared.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(shared == original.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_TRUE(source == original);
    EXPECT_EQ(source.format(), QImage::Format_ARGB32);

    QImage opaque(8, 8, QImage::Format_RGB32);
    // A wrong format is the caller's mistake and gives invalid_argument, which is not a
    // runtime_error like the errors for bad picture data below.
    EXPECT_THROW(premultiply_in_place(opaque), std::invalid_argument);
}

TEST(Thumbnail, BadInputThrowsAClearError) {
    const QByteArray png = default_picture_bytes();
    struct Case {
        const char* name;
        QByteArray bytes;
        int max_width, max_height;
        const char* mentions;
    };
    // The 200 bytes of the cut PNG still hold its signature and header, so the error has to come
    // from what follows them. The zero limit goes with a whole picture, so only the limit can be
    // at fault.
    const Case cases[] = {
        {"no bytes", QByteArray(), 230, 400, "decode"},
        {"text", QByteArray("this is not a picture"), 230, 400, "decode"},
        {"PNG cut short", png.left(200), 230, 400, "decode"},
        {"zero width limit", png, 0, 400, "limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            prepare_thumbnail_png(c.bytes, c.max_width, c.max_height);
            ADD_FAILURE() << "expected an exception";
        } catch (const std::runtime_error& e) {
            // Only a telling word is looked for, so the rest of the message may change. An
            // exception of another type leaves the test body and fails it.
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

// The thumbnail of a decoded picture (what the benchmark times on its own) is the same picture
// as the whole preparation's; no image is a clear error.
TEST(Thumbnail, OfADecodedPictureIsTheWholePreparationsAndNoImageIsAnError) {
    const QByteArray png = default_picture_bytes();
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(png));
    // Compares the encoded bytes, not just the pixels, so both routes must also write the PNG in
    // the same way.
    EXPECT_EQ(thumbnail_png_of(decoded), prepare_thumbnail_png(png));
    try {
        thumbnail_png_of(QImage());
        ADD_FAILURE() << "expected an exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no image"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace brevanta

#ifdef BV_PREPARED_THUMBNAIL
// The program embeds the thumbnail made at build time instead of making it at start-up: it must
// be the very picture the window would make.
TEST(Thumbnail, PreparedAtBuildTimeIsWhatStartUpWouldMake) {
    QImage prepared(QStringLiteral(BV_PREPARED_THUMBNAIL));
    // A file that is absent or unreadable gives a null image; stopping here names the path.
    ASSERT_FALSE(prepared.isNull()) << BV_PREPARED_THUMBNAIL;
    QImage made;
    ASSERT_TRUE(made.loadFromData(brevanta::prepare_thumbnail_png(brevanta::default_picture_bytes()), "PNG"));
    EXPECT_EQ(prepared.size(), made.size());
    // Pixels are compared, not file bytes, and in one common format, so the file may be compressed
    // differently.
    EXPECT_TRUE(prepared.convertToFormat(QImage::Format_ARGB32) == made.convertToFormat(QImage::Format_ARGB32));
}
#endif

// Draws the program's artwork — an upright oval mirror in a gilded frame — and writes it as
// assets/mirror.png (the default picture), assets/BrevantaIcon.ico (the window icon) and
// assets/icons/<n>x<n>.png (square icons for the desktop's icon theme).
//
// Usage: asset_generator <assets folder>
//
// The output is byte-for-byte reproducible: everything is drawn with QPainter's raster engine
// (no fonts, no system state), and PNGs are written by libpng with fixed settings and no
// time or text chunks.

#include <QColor>
#include <QConicalGradient>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Drawing space: every shape is laid out on the default picture's own canvas and scaled to
// whatever size is being rendered. Its aspect ratio is also the window icon's.
constexpr double kDesignW = 1348.0;
constexpr double kDesignH = 1984.0;
constexpr double kPi = 3.14159265358979323846;

struct Look {
    double cx, cy;    // centre of the oval
    double rx, ry;    // outer radii of the frame
    double frame;     // width of the gilded moulding
    double lip;       // width of the beaded inner lip (0: none)
    bool stand;       // neck and foot below the oval
    bool gem;         // jewel set into the top of the frame
    bool sparkle;     // star glint on the glass
};

// The full picture: a standing vanity mirror.
Look picture_look() { return {674, 835, 600, 775, 80, 26, true, true, true}; }

// The icon: the oval alone, filling the canvas, with a moulding that stays about two pixels
// wide even at the smallest size and ornaments only where there is room for them.
Look icon_look(int height) {
    const double px = kDesignH / height;  // one output pixel in drawing units
    Look look{674, 992, 640, 950, std::max(120.0, 1.9 * px), 0, false, height >= 64, height >= 64};
    if (height >= 128) look.lip = 30;
    return look;
}

QColor rgba(int r, int g, int b, int a = 255) { return QColor(r, g, b, a); }

QPainterPath ellipse(double cx, double cy, double rx, double ry) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), rx, ry);
    return path;
}

QPainterPath ring(double cx, double cy, double rx, double ry, double inner_rx, double inner_ry) {
    QPainterPath path = ellipse(cx, cy, rx, ry);
    path.addEllipse(QPointF(cx, cy), inner_rx, inner_ry);
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// Light falls from the upper left: a gradient across a shape's bounding box along that axis.
QLinearGradient diagonal(const QRectF& box, std::initializer_list<std::pair<double, QColor>> stops) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    for (const auto& [at, colour] : stops) g.setColorAt(at, colour);
    return g;
}

// Shading across a turned (round) part: dark rims, a bright band left of centre.
QLinearGradient turned_gold(double left, double right) {
    QLinearGradient g(QPointF(left, 0), QPointF(right, 0));
    g.setColorAt(0.00, rgba(0x5a, 0x3c, 0x14));
    g.setColorAt(0.22, rgba(0xc9, 0x98, 0x45));
    g.setColorAt(0.40, rgba(0xff, 0xf2, 0xc8));
    g.setColorAt(0.55, rgba(0xe8, 0xc0, 0x72));
    g.setColorAt(0.80, rgba(0x9c, 0x6c, 0x26));
    g.setColorAt(1.00, rgba(0x4a, 0x30, 0x10));
    return g;
}

void draw_stand(QPainter& p, const Look& k) {
    const double cx = k.cx;
    p.setPen(Qt::NoPen);

    // Plinth: a low disc, its rim and then its top face.
    const double plinth_rx = 320, plinth_ry = 44, plinth_top = 1895, plinth_side = 30;
    QPainterPath rim;
    rim.moveTo(cx - plinth_rx, plinth_top);
    rim.lineTo(cx - plinth_rx, plinth_top + plinth_side);
    rim.arcTo(QRectF(cx - plinth_rx, plinth_top + plinth_side - plinth_ry, 2 * plinth_rx, 2 * plinth_ry), 180, 180);
    rim.lineTo(cx + plinth_rx, plinth_top);
    rim.closeSubpath();
    p.setBrush(turned_gold(cx - plinth_rx, cx + plinth_rx));
    p.drawPath(rim);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawPath(rim);

    const QRectF top_face(cx - plinth_rx, plinth_top - plinth_ry, 2 * plinth_rx, 2 * plinth_ry);
    p.setBrush(diagonal(top_face, {{0.0, rgba(0xff, 0xf0, 0xc0)}, {0.45, rgba(0xd9, 0xaa, 0x55)}, {1.0, rgba(0x7a, 0x52, 0x1c)}}));
    p.drawEllipse(top_face);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgba(0x4a, 0x30, 0x10, 200), 3));
    p.drawEllipse(top_face);
    p.setPen(Qt::NoPen);

    // Dome rising from the plinth to the neck.
    const double dome_top = 1845, dome_top_rx = 95, dome_base_rx = 290;
    QPainterPath dome;
    dome.moveTo(cx - dome_base_rx, plinth_top);
    dome.cubicTo(cx - dome_base_rx + 40, plinth_top - 38, cx - dome_top_rx - 70, dome_top + 6, cx - dome_top_rx, dome_top);
    dome.lineTo(cx + dome_top_rx, dome_top);
    dome.cubicTo(cx + dome_top_rx + 70, dome_top + 6, cx + dome_base_rx - 40, plinth_top - 38, cx + dome_base_rx, plinth_top);
    dome.arcTo(QRectF(cx - dome_base_rx, plinth_top - 36, 2 * dome_base_rx, 72), 0, -180);
    dome.closeSubpath();
    p.setBrush(turned_gold(cx - dome_base_rx, cx + dome_base_rx));
    p.drawPath(dome);
    p.setBrush(QColor(0x11, 0x11, 0x1b, 60));
    p.drawPath(dome);

    // Neck with a turned knob half-way down.
    const double neck_top = 1600, neck_bottom = 1850, neck_half = 30;
    p.setBrush(turned_gold(cx - neck_half, cx + neck_half));
    p.drawRect(QRectF(cx - neck_half, neck_top, 2 * neck_half, neck_bottom - neck_top));
    p.setBrush(turned_gold(cx - dome_top_rx, cx + dome_top_rx));
    p.drawEllipse(QPointF(cx, dome_top), dome_top_rx, 18);

    const double knob_y = 1735;
    p.setBrush(turned_gold(cx - 54, cx + 54));
    p.drawEllipse(QPointF(cx, knob_y), 54, 30);
    QRadialGradient knob_light(QPointF(cx - 14, knob_y - 12), 40);
    knob_light.setColorAt(0, rgba(255, 255, 240, 150));
    knob_light.setColorAt(1, rgba(255, 255, 240, 0));
    p.setBrush(knob_light);
    p.drawEllipse(QPointF(cx, knob_y), 54, 30);
}

// Points evenly spaced by arc length along an ellipse.
std::vector<QPointF> along_ellipse(double cx, double cy, double rx, double ry, int count) {
    constexpr int kSteps = 4096;
    std::vector<double> length(kSteps + 1, 0.0);
    for (int i = 1; i <= kSteps; ++i) {
        const double a0 = 2 * kPi * (i - 1) / kSteps, a1 = 2 * kPi * i / kSteps;
        length[i] = length[i - 1] + std::hypot(rx * (std::cos(a1) - std::cos(a0)), ry * (std::sin(a1) - std::sin(a0)));
    }
    std::vector<QPointF> points;
    int step = 0;
    for (int n = 0; n < count; ++n) {
        const double want = length[kSteps] * n / count;
        while (step < kSteps && length[step + 1] < want) ++step;
        const double span = length[step + 1] - length[step];
        const double t = span > 0 ? (want - length[step]) / span : 0.0;
        // Start at the bottom (angle pi/2 in screen space) so the row is symmetric left to right.
        const double a = kPi / 2 + 2 * kPi * (step + t) / kSteps;
        points.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
    return points;
}

void draw_frame(QPainter& p, const Look& k) {
    const double in_rx = k.rx - k.frame, in_ry = k.ry - k.frame;
    const double mid_rx = k.rx - k.frame / 2, mid_ry = k.ry - k.frame / 2;
    const QRectF box(k.cx - k.rx, k.cy - k.ry, 2 * k.rx, 2 * k.ry);
    p.setPen(Qt::NoPen);

    // Metal body: a conical sweep of light and dark bands reads as polished gold.
    QConicalGradient sheen(QPointF(k.cx, k.cy), 90);
    const QColor bands[] = {rgba(0xc8, 0x96, 0x3e), rgba(0xff, 0xf0, 0xc0), rgba(0xb0, 0x7d, 0x2e), rgba(0xf3, 0xd1, 0x89),
                            rgba(0x7a, 0x54, 0x20), rgba(0xe9, 0xc2, 0x7a), rgba(0x9c, 0x6f, 0x2a), rgba(0xfb, 0xe3, 0xa6)};
    for (int i = 0; i <= 8; ++i) sheen.setColorAt(i / 8.0, bands[i % 8]);
    p.setBrush(sheen);
    p.drawPath(ring(k.cx, k.cy, k.rx, k.ry, in_rx, in_ry));

    // Convex moulding: the outer slope faces the light, the inner slope faces away.
    p.setBrush(diagonal(box, {{0.0, rgba(255, 252, 235, 150)}, {0.5, rgba(255, 240, 200, 0)}, {1.0, rgba(50, 28, 0, 150)}}));
    p.drawPath(ring(k.cx, k.cy, k.rx, k.ry, mid_rx, mid_ry));
    p.setBrush(diagonal(box, {{0.0, rgba(50, 28, 0, 160)}, {0.5, rgba(255, 240, 200, 0)}, {1.0, rgba(255, 250, 225, 120)}}));
    p.drawPath(ring(k.cx, k.cy, mid_rx, mid_ry, in_rx, in_ry));

    // Crisp edges: dark outline, bright ridge along the crest, shadowed inner edge.
    const double px = std::max(1.0, k.frame / 40);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgba(0x3a, 0x26, 0x0c, 230), 1.6 * px));
    p.drawEllipse(QPointF(k.cx, k.cy), k.rx - 0.8 * px, k.ry - 0.8 * px);
    QLinearGradient ridge(box.topLeft(), box.bottomRight());
    ridge.setColorAt(0.0, rgba(255, 250, 225, 230));
    ridge.setColorAt(0.6, rgba(255, 235, 180, 90));
    ridge.setColorAt(1.0, rgba(255, 235, 180, 30));
    p.setPen(QPen(QBrush(ridge), 1.4 * px));
    p.drawEllipse(QPointF(k.cx, k.cy), mid_rx + 0.15 * k.frame, mid_ry + 0.15 * k.frame);
    p.setPen(QPen(rgba(0x2e, 0x1e, 0x08, 220), 2.0 * px));
    p.drawEllipse(QPointF(k.cx, k.cy), in_rx, in_ry);
    p.setPen(Qt::NoPen);

    if (k.lip <= 0) return;

    // Beaded lip between moulding and glass.
    const double lip_rx = in_rx - k.lip, lip_ry = in_ry - k.lip;
    p.setBrush(rgba(0x5c, 0x40, 0x16));
    p.drawPath(ring(k.cx, k.cy, in_rx, in_ry, lip_rx, lip_ry));
    const double bead_r = k.lip * 0.42;
    const double perimeter = kPi * (3 * (in_rx + in_ry) - std::sqrt((3 * in_rx + in_ry) * (in_rx + 3 * in_ry)));
    const int count = static_cast<int>(perimeter / (bead_r * 2.5));
    for (const QPointF& c : along_ellipse(k.cx, k.cy, in_rx - k.lip / 2, in_ry - k.lip / 2, count)) {
        QRadialGradient bead(c + QPointF(-bead_r * 0.35, -bead_r * 0.4), bead_r * 1.3);
        bead.setColorAt(0.0, rgba(0xff, 0xf6, 0xd8));
        bead.setColorAt(0.45, rgba(0xe0, 0xb2, 0x5c));
        bead.setColorAt(1.0, rgba(0x6e, 0x4a, 0x18));
        p.setBrush(bead);
        p.drawEllipse(c, bead_r, bead_r);
    }
}

void draw_star(QPainter& p, QPointF c, double r, const QColor& colour) {
    QRadialGradient glow(c, r * 1.1);
    QColor halo = colour;
    halo.setAlpha(90);
    glow.setColorAt(0, halo);
    halo.setAlpha(0);
    glow.setColorAt(1, halo);
    p.setBrush(glow);
    p.drawEllipse(c, r * 1.1, r * 1.1);

    QPainterPath star;
    const double w = r * 0.16;
    star.moveTo(c.x(), c.y() - r);
    star.quadTo(c.x() + w * 0.4, c.y() - w * 0.4, c.x() + r, c.y());
    star.quadTo(c.x() + w * 0.4, c.y() + w * 0.4, c.x(), c.y() + r);
    star.quadTo(c.x() - w * 0.4, c.y() + w * 0.4, c.x() - r, c.y());
    star.quadTo(c.x() - w * 0.4, c.y() - w * 0.4, c.x(), c.y() - r);
    p.setBrush(colour);
    p.drawPath(star);
}

void draw_glass(QPainter& p, const Look& k) {
    const double rx = k.rx - k.frame - k.lip, ry = k.ry - k.frame - k.lip;
    const QPainterPath glass = ellipse(k.cx, k.cy, rx, ry);
    const QRectF box = glass.boundingRect();
    p.setPen(Qt::NoPen);

    // Silvered glass: pale sky at the top left deepening to the window's own dark blue.
    p.setBrush(diagonal(box, {{0.00, rgba(0xe4, 0xf7, 0xfa)},
                              {0.30, rgba(0x9f, 0xdc, 0xe8)},
                              {0.58, rgba(0x5b, 0x8f, 0xad)},
                              {0.82, rgba(0x33, 0x46, 0x66)},
                              {1.00, rgba(0x22, 0x25, 0x3a)}}));
    p.drawPath(glass);

    p.save();
    p.setClipPath(glass);

    // A faint green reflection low on the left, as of a plant across the room.
    QRadialGradient leaf(QPointF(k.cx - rx * 0.55, k.cy + ry * 0.55), rx * 0.75);
    leaf.setColorAt(0, rgba(0xa6, 0xe3, 0xa1, 70));
    leaf.setColorAt(1, rgba(0xa6, 0xe3, 0xa1, 0));
    p.setBrush(leaf);
    p.drawRect(box);

    // Depth: the glass darkens towards the frame.
    QRadialGradient vignette(QPointF(0, 0), 1.0);
    vignette.setColorAt(0.0, rgba(0x11, 0x11, 0x1b, 0));
    vignette.setColorAt(0.78, rgba(0x11, 0x11, 0x1b, 0));
    vignette.setColorAt(1.0, rgba(0x11, 0x11, 0x1b, 120));
    QBrush vignette_brush(vignette);
    vignette_brush.setTransform(QTransform().translate(k.cx, k.cy).scale(rx, ry));
    p.setBrush(vignette_brush);
    p.drawRect(box);

    // Diagonal highlight: a broad soft band and a narrow bright one, parallel, rising to the right.
    p.translate(k.cx, k.cy);
    p.rotate(-35);
    const double reach = std::max(rx, ry) * 1.5;
    auto band = [&](double offset, double width, int alpha) {
        QLinearGradient g(QPointF(offset - width / 2, 0), QPointF(offset + width / 2, 0));
        g.setColorAt(0.0, rgba(255, 255, 255, 0));
        g.setColorAt(0.35, rgba(255, 255, 255, alpha));
        g.setColorAt(0.65, rgba(255, 255, 255, alpha));
        g.setColorAt(1.0, rgba(255, 255, 255, 0));
        p.setBrush(g);
        p.drawRect(QRectF(offset - width / 2, -reach, width, 2 * reach));
    };
    band(-rx * 0.42, rx * 0.34, 70);
    band(-rx * 0.08, rx * 0.09, 95);
    band(rx * 0.52, rx * 0.05, 45);
    p.restore();

    // Gloss along the upper-left rim.
    QLinearGradient gloss(box.topLeft(), box.center());
    gloss.setColorAt(0.0, rgba(255, 255, 255, 200));
    gloss.setColorAt(1.0, rgba(255, 255, 255, 0));
    const double inset = std::max(rx * 0.06, 1.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(gloss), std::max(rx * 0.025, 1.0), Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(k.cx - rx + inset, k.cy - ry + inset, 2 * (rx - inset), 2 * (ry - inset)), 100 * 16, 75 * 16);
    p.setPen(Qt::NoPen);

    if (k.sparkle) draw_star(p, QPointF(k.cx - rx * 0.38, k.cy - ry * 0.52), rx * 0.13, rgba(0xf5, 0xe0, 0xdc));
}

void draw_gem(QPainter& p, const Look& k) {
    const QPointF c(k.cx, k.cy - k.ry + k.frame * 0.45);
    // As large as the moulding allows, but the bezel must stay inside the canvas.
    const double gx = std::min(k.frame * 0.55, (c.y() - 8) / (1.3 * 1.28)), gy = gx * 1.3;
    p.setPen(Qt::NoPen);
    // Gold bezel, then the stone.
    p.setBrush(turned_gold(c.x() - gx * 1.35, c.x() + gx * 1.35));
    p.drawEllipse(c, gx * 1.35, gy * 1.28);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(c + QPointF(0, gy * 0.08), gx * 1.05, gy * 1.04);
    QRadialGradient stone(c + QPointF(-gx * 0.3, -gy * 0.35), gy * 1.2);
    stone.setColorAt(0.0, rgba(0xf0, 0xfc, 0xfe));
    stone.setColorAt(0.35, rgba(0x89, 0xdc, 0xeb));
    stone.setColorAt(1.0, rgba(0x1f, 0x5a, 0x6c));
    p.setBrush(stone);
    p.drawEllipse(c, gx, gy);
    p.setBrush(rgba(255, 255, 255, 220));
    p.drawEllipse(c + QPointF(-gx * 0.35, -gy * 0.42), gx * 0.2, gy * 0.14);
}

// Draws the mirror into the rectangle (left, 0, width, height) of an otherwise transparent image.
QImage render(int image_w, int image_h, double left, double width, double height, const Look& look) {
    QImage image(image_w, image_h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.translate(left, 0);
    p.scale(width / kDesignW, height / kDesignH);
    if (look.stand) draw_stand(p, look);
    draw_frame(p, look);
    draw_glass(p, look);
    if (look.gem) draw_gem(p, look);
    if (look.stand) {
        // Collar joining the neck to the bottom of the frame, over the moulding.
        p.setBrush(turned_gold(look.cx - 72, look.cx + 72));
        p.setPen(QPen(rgba(0x3a, 0x26, 0x0c, 200), 2.5));
        p.drawEllipse(QPointF(look.cx, look.cy + look.ry - 4), 72, 26);
    }
    p.end();
    return image;
}

void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void png_no_flush(png_structp) {}

[[noreturn]] void png_fail(png_structp, png_const_charp message) { throw std::runtime_error(std::string("libpng: ") + message); }

// 8-bit RGBA PNG (colour type 6), fixed compression settings, no ancillary chunks.
std::vector<unsigned char> encode_png(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, nullptr);
    if (!png) throw std::runtime_error("libpng: cannot create a writer");
    png_infop info = png_create_info_struct(png);
    try {
        if (!info) throw std::runtime_error("libpng: cannot create the image header");
        png_set_write_fn(png, &out, png_write_to_vector, png_no_flush);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 9);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_write_info(png, info);
        for (int y = 0; y < image.height(); ++y) png_write_row(png, image.constScanLine(y));
        png_write_end(png, nullptr);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

void put_u16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    put_u16(out, v & 0xffff);
    put_u16(out, v >> 16);
}

// ICO container (type 1) holding each image as a PNG stream.
std::vector<unsigned char> encode_ico(const std::vector<QImage>& images) {
    std::vector<std::vector<unsigned char>> pngs;
    for (const QImage& image : images) pngs.push_back(encode_png(image));
    std::vector<unsigned char> out;
    put_u16(out, 0);  // reserved
    put_u16(out, 1);  // icon
    put_u16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<unsigned char>(images[i].width() & 0xff));   // 256 is stored as 0
        out.push_back(static_cast<unsigned char>(images[i].height() & 0xff));
        out.push_back(0);  // no palette
        out.push_back(0);  // reserved
        put_u16(out, 1);   // colour planes
        put_u16(out, 32);  // bits per pixel
        put_u32(out, static_cast<std::uint32_t>(pngs[i].size()));
        put_u32(out, offset);
        offset += static_cast<std::uint32_t>(pngs[i].size());
    }
    for (const auto& png : pngs) out.insert(out.end(), png.begin(), png.end());
    return out;
}

void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
    std::printf("wrote %s (%zu bytes)\n", path.string().c_str(), bytes.size());
}

// Width of the icon for a given height, in the picture's proportions.
int icon_width(int height) { return static_cast<int>(std::lround(height * kDesignW / kDesignH)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <assets folder>\n", argc > 0 ? argv[0] : "asset_generator");
        return 2;
    }
    try {
        const std::filesystem::path assets(argv[1]);
        std::filesystem::create_directories(assets / "icons");

        write_file(assets / "mirror.png",
                   encode_png(render(static_cast<int>(kDesignW), static_cast<int>(kDesignH), 0, kDesignW, kDesignH, picture_look())));

        std::vector<QImage> icons;
        for (int h : {16, 32, 48, 64, 128, 256}) {
            const int w = icon_width(h);
            icons.push_back(render(w, h, 0, w, h, icon_look(h)));
            // Square version for icon themes: the same drawing centred on a whole-pixel column.
            write_file(assets / "icons" / (std::to_string(h) + "x" + std::to_string(h) + ".png"),
                       encode_png(render(h, h, (h - w) / 2, w, h, icon_look(h))));
        }
        write_file(assets / "BrevantaIcon.ico", encode_ico(icons));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "asset_generator: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Build step: prepares the built-in picture's thumbnail with the program's own code
// (prepare_thumbnail_png on default_picture_bytes) and writes the PNG to the file given. The
// program embeds it, so at start-up it has the very bytes it would otherwise make then.
//
//   prepare_thumbnail OUTPUT.png
#include "ui/picture.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prepare_thumbnail OUTPUT.png\n");
        return 2;
    }
    QCoreApplication app(argc, argv);  // image decoding reads the application's library paths
    try {
        const QByteArray png = brevanta::prepare_thumbnail_png(brevanta::default_picture_bytes());
        QFile out(QString::fromLocal8Bit(argv[1]));
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) {
            std::fprintf(stderr, "prepare_thumbnail: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "prepare_thumbnail: %s\n", e.what());
        return 1;
    }
    return 0;
}

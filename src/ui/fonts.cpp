/*
 * Builds fonts from one family name, which is looked up on the first call and reused by later
 * ones.
 */
#include "ui/fonts.h"

#include <QFontDatabase>
#include <QString>

namespace brevanta {

namespace {

const QString& family() {
    // Qt's font database needs the QGuiApplication, so the first call must come after its
    // construction.
    static const QString chosen = [] {
        const QString preferred = QStringLiteral("Consolas");
        if (QFontDatabase::hasFamily(preferred)) return preferred;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return chosen;
}

}  // namespace

QFont ui_font(int points, bool bold) {
    QFont font(family(), points, bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace brevanta

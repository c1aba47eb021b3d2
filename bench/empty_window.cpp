// Start-up and memory floor: an empty Qt Widgets window of the program's size, centred the same
// way, and nothing else.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget root;
    root.setWindowTitle(QStringLiteral("Empty window"));
    const QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1000, 600);
    root.resize(1000, 600);
    root.move(area.x() + area.width() / 2 - 500, area.y() + area.height() / 2 - 300);
    root.show();
    return app.exec();
}

// The picture panel of AudioMonitorGUI: the default picture, or a placeholder when it fails.

#include "ui/audio_monitor_gui.h"

#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/picture.h"

#include <QLabel>
#include <QLayout>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>
#include <stdexcept>
#include <string>

namespace brevanta {

void AudioMonitorGUI::_load_images() {
    if (default_image_data.trimmed().isEmpty()) {
        log("Default image data is empty", ConsoleTag::warning);
        _show_placeholder();
        return;
    }
    try {
        const QByteArray png = thumbnail_png(default_image_data);  // prepared in advance at start-up
        QPixmap pixmap;
        if (!pixmap.loadFromData(png, "PNG")) throw std::runtime_error("the thumbnail could not be made into a pixmap");
        if (image_label == nullptr) throw std::runtime_error("the picture panel has no label to show it in");
        photo_default = pixmap;
        image_label->setPixmap(*photo_default);
    } catch (const std::exception& e) {
        log(std::string("Error loading default image: ") + e.what(), ConsoleTag::error);
        _show_placeholder();
    } catch (...) {
        log("Error loading default image: unknown failure", ConsoleTag::error);
        _show_placeholder();
    }
}

void AudioMonitorGUI::_show_placeholder() {
    if (image_container == nullptr) return;
    QLayout* layout = image_container->layout();
    if (layout == nullptr) layout = new QVBoxLayout(image_container);

    auto* label = new QLabel(QStringLiteral("\nIMAGE\nPLACEHOLDER"), image_container);
    label->setObjectName(QStringLiteral("placeholder_label"));
    label->setFont(ui_font(14));
    label->setStyleSheet(QStringLiteral("color: %1; background-color: %2;")
                             .arg(QString::fromUtf8(colors::kMuted), QString::fromUtf8(colors::kMantle)));
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        box->addWidget(label, 1);
    } else {
        layout->addWidget(label);
    }
}

}  // namespace brevanta

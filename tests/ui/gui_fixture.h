#pragma once

#include "support/memory_catalogue.h"
#include "window_audio/mirror_controller.h"
#include "support/local_mirror_host.h"
#include "ui/audio_monitor_gui.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brevanta::testing {

// A window built over an in-memory device catalogue and a mirror of its own.
class GuiTest : public ::testing::Test {
protected:
    MemoryCatalogue lib;
    LocalMirrorHost local{lib};
    MirrorController mirror{local};
    std::unique_ptr<QWidget> root;
    std::unique_ptr<AudioMonitorGUI> window;  // goes first, then root, then the mirror

    AudioMonitorGUI& build() {
        root = std::make_unique<QWidget>();
        window = std::make_unique<AudioMonitorGUI>(root.get(), mirror);
        return *window;
    }

    // The console's lines without their "[hh:mm:ss] " prefix.
    std::vector<std::string> console_messages() const {
        std::vector<std::string> out;
        for (QTextBlock b = window->console->document()->begin(); b.isValid(); b = b.next()) {
            const QString text = b.text();
            if (text.isEmpty()) continue;
            out.push_back(text.mid(11).toStdString());
        }
        return out;
    }

    static bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeout_ms) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Chooses entry i as a user would: the drop-down shows it and reports the choice.
    void choose(int i) {
        window->output_channel_dropdown->setCurrentIndex(i);
        emit window->output_channel_dropdown->activated(i);
    }
};

}  // namespace brevanta::testing

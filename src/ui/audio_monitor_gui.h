#pragma once

#include "common/source_option.h"
#include "common/console.h"

#include <QByteArray>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QObject;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace brevanta {

class ConsoleHandOff;
class MirrorController;

// The program's one window. It holds the top-level widget it is given, lays out every child
// widget, and is the Console through which the mirror (and the rest of the program) reports to
// the user. The selector's handlers work through the MirrorController it is given, which must
// outlive it. All widget work happens on the thread that built it.
class AudioMonitorGUI final : public Console {
public:
    AudioMonitorGUI(QWidget* root, MirrorController& mirror);
    ~AudioMonitorGUI() override;

    AudioMonitorGUI(const AudioMonitorGUI&) = delete;
    AudioMonitorGUI& operator=(const AudioMonitorGUI&) = delete;

    // Appends a line and shows it at once, without running the event loop. From another thread
    // the call is handed to the window's thread (thread_console()).
    void log(std::string_view message, ConsoleTag tag = ConsoleTag::info) override;
    // Shows the status's word in its colour, at once.
    void update_status(MirrorStatus status) override;
    // Shows "● {status}" in `color`, at once. On the window's thread only.
    void update_status(std::string_view status, std::string_view color);

    // The console for other threads: carries each call out on the window's thread, in order,
    // and drops it once the window is gone. Safe to keep and call after that.
    std::shared_ptr<Console> thread_console() const;

    // Selector and Stop handlers (channel_selector.cpp); the mirror itself is the controller's.
    void on_output_channel_selected();
    void refresh_output_channels();
    void stop_mirror();
    std::vector<SourceOption> _get_output_devices();

    // Picture panel (picture_panel.cpp). _load_images prepares default_image_data.
    void _load_images();
    void _show_placeholder();

    // The drop-down's current text.
    QString output_channel_var() const;

    QWidget* root;
    QPlainTextEdit* console = nullptr;
    QLabel* status_label = nullptr;
    QWidget* image_container = nullptr;
    QLabel* image_label = nullptr;
    std::optional<QPixmap> photo_default;
    QLabel* stats_text = nullptr;
    QComboBox* output_channel_dropdown = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* stop_button = nullptr;
    std::vector<SourceOption> _output_device_options;

    // The picture _load_images prepares: the built-in one unless a test swaps it.
    QByteArray default_image_data;
    // Where the window icon was written, empty when it could not be.
    QString icon_path;

private:
    void setup_ui();
    // Puts `options` in the drop-down, keeping the current text where it is still offered (else
    // the first entry is shown); says nothing and starts nothing. Whether the text was offered.
    bool replace_entries(std::vector<SourceOption> options);
    // Fills the drop-down with the sources found now and shows the first; says so when none are.
    void fill_channel_dropdown();
    // Lays out and paints `widget` now, so a change shows while its caller still runs.
    static void paint_now(QWidget* widget);

    MirrorController& mirror_;
    // Context of the queued console calls and the widgets' handler connections; goes with us.
    QPointer<QObject> context_;
    std::shared_ptr<ConsoleHandOff> hand_off_;
    std::string icon_error_;  // why the icon could not be written, logged once the console exists
};

}  // namespace brevanta

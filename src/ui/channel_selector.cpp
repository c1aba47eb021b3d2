// The bottom bar's controls: choosing a source, refreshing the list, stopping the mirror.
#include "ui/audio_monitor_gui.h"

#include "window_audio/mirror_controller.h"
#include "common/stdout_lines.h"

#include <QComboBox>
#include <QStringList>

#include <algorithm>

namespace brevanta {

namespace {

void afterSelect() { print_line("after select"); }

// The drop-down's texts, in the list's order.
QStringList labels_of(const std::vector<SourceOption>& options) {
    QStringList labels;
    for (const SourceOption& option : options) labels << QString::fromStdString(option.label);
    return labels;
}

}  // namespace

std::vector<SourceOption> AudioMonitorGUI::_get_output_devices() { return mirror_.get_output_devices(); }

void AudioMonitorGUI::fill_channel_dropdown() {
    _output_device_options = _get_output_devices();
    output_channel_dropdown->addItems(labels_of(_output_device_options));
    if (!_output_device_options.empty()) {
        output_channel_dropdown->setCurrentIndex(0);
        mirror_.select_source(_output_device_options.front());
    } else {
        log("No working audio sources found", ConsoleTag::warning);
    }
}

void AudioMonitorGUI::on_output_channel_selected() {
    const std::string text = output_channel_var().toStdString();
    // Labels need not be unique: the first entry with the chosen label wins.
    const auto chosen = std::find_if(_output_device_options.begin(), _output_device_options.end(),
                                     [&](const SourceOption& option) { return option.label == text; });
    if (chosen == _output_device_options.end()) return;
    const SourceOption option = *chosen;  // the list may be rebuilt while the mirror starts
    mirror_.select_source(option);
    log("Output channel set to: " + option.label, ConsoleTag::success);
    afterSelect();
    mirror_.startMirroring();
}

bool AudioMonitorGUI::replace_entries(std::vector<SourceOption> options) {
    _output_device_options = std::move(options);
    const QStringList labels = labels_of(_output_device_options);

    const QString current = output_channel_var();
    output_channel_dropdown->blockSignals(true);
    output_channel_dropdown->clear();
    output_channel_dropdown->addItems(labels);
    output_channel_dropdown->setCurrentIndex(labels.isEmpty() ? -1 : std::max(0, static_cast<int>(labels.indexOf(current))));
    output_channel_dropdown->blockSignals(false);
    return labels.contains(current);
}

void AudioMonitorGUI::refresh_output_channels() {
    const bool offered = replace_entries(_get_output_devices());
    if (_output_device_options.empty()) {
        // A running mirror goes on; the selection keeps its old values.
        log("No working audio sources found", ConsoleTag::warning);
    } else if (!offered) {
        // The shown text is no longer offered: show the first entry and mirror it at once.
        on_output_channel_selected();
    }
}

void AudioMonitorGUI::stop_mirror() {
    // Stop also ends the wait for a lost source to come back.
    if (mirror_.running() || mirror_.awaited()) {
        mirror_.stopMirroring();
        update_status(MirrorStatus::stopped);
        log("Mirroring stopped.", ConsoleTag::success);
    } else {
        log("No mirror is running.", ConsoleTag::info);
    }
}

}  // namespace brevanta

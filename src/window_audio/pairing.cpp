#include "window_audio/pairing.h"

#include "common/engine_streams.h"

#include <QChar>
#include <QString>

namespace brevanta {

namespace {

bool is_word_char(char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c); }

// Does `word` stand at position i of `text` as a whole word?
bool whole_word_at(const std::u32string& text, size_t i, std::u32string_view word) {
    if (text.compare(i, word.size(), word) != 0) return false;
    const bool starts = i == 0 || !is_word_char(text[i - 1]);
    const size_t end = i + word.size();
    const bool ends = end == text.size() || !is_word_char(text[end]);
    return starts && ends;
}

QString lower(const std::string& utf8) { return QString::fromUtf8(utf8).toLower(); }

}  // namespace

std::optional<std::string> capture_name_prefix(const std::string& playback_name) {
    std::u32string text = QString::fromUtf8(playback_name).toStdU32String();
    for (size_t i = 0; i < text.size(); ++i) {
        // "Input" is tried first so that it is never read as "In" followed by "put".
        if (whole_word_at(text, i, U"Input")) {
            text.replace(i, 5, U"Output");
        } else if (whole_word_at(text, i, U"In")) {
            text.replace(i, 2, U"Out");
        } else {
            continue;
        }
        const size_t cut = text.find(U" (");
        const std::u32string head = cut == std::u32string::npos ? text : text.substr(0, cut);
        return QString::fromStdU32String(head).toLower().toStdString();
    }
    return std::nullopt;
}

namespace {

bool is_capture_for(const DeviceInfo& device, const DeviceInfo& playback, const QString& prefix) {
    return device.hostapi == playback.hostapi && device.max_input_channels > 0 && device.name &&
           !is_engine_stream(device) && lower(*device.name).startsWith(prefix);
}

}  // namespace

std::optional<int> _find_capture_for_output(DeviceCatalogue& library, int output_idx) {
    const DeviceInfo playback = library.device_info(output_idx);
    if (!playback.name) return std::nullopt;
    const std::optional<std::string> prefix = capture_name_prefix(*playback.name);
    if (!prefix) return std::nullopt;
    const QString wanted = QString::fromStdString(*prefix);
    // Devices are read one at a time, so the scan ends at the first match.
    const int count = library.device_count();
    for (int idx = 0; idx < count; ++idx) {
        if (is_capture_for(library.device_info(idx), playback, wanted)) return idx;
    }
    return std::nullopt;
}

}  // namespace brevanta

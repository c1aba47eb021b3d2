#include "engine/pairing.h"

#include "common/engine_streams.h"
#include "engine/unicode_text.h"

namespace brevanta {

namespace {

bool is_word_char(char32_t c) { return c == U'_' || is_letter_or_number(c); }

// Does `word` stand at position i of `text` as a whole word?
bool whole_word_at(const std::u32string& text, size_t i, std::u32string_view word) {
    if (text.compare(i, word.size(), word) != 0) return false;
    const bool starts = i == 0 || !is_word_char(text[i - 1]);
    const size_t end = i + word.size();
    const bool ends = end == text.size() || !is_word_char(text[end]);
    return starts && ends;
}

std::u32string lower(const std::string& utf8) { return to_lower(decode_utf8(utf8)); }

}  // namespace

std::optional<std::string> capture_name_prefix(const std::string& playback_name) {
    std::u32string text = decode_utf8(playback_name);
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
        return encode_utf8(to_lower(head));
    }
    return std::nullopt;
}

namespace {

bool is_capture_for(const DeviceInfo& device, const DeviceInfo& playback, const std::u32string& prefix) {
    return device.hostapi == playback.hostapi && device.max_input_channels > 0 && device.name &&
           !is_engine_stream(device) && lower(*device.name).starts_with(prefix);
}

}  // namespace

std::optional<int> _find_capture_for_output(DeviceCatalogue& library, int output_idx) {
    const DeviceInfo playback = library.device_info(output_idx);
    if (!playback.name) return std::nullopt;
    const std::optional<std::string> prefix = capture_name_prefix(*playback.name);
    if (!prefix) return std::nullopt;
    const std::u32string wanted = decode_utf8(*prefix);
    // Devices are read one at a time, so the scan ends at the first match.
    const int count = library.device_count();
    for (int idx = 0; idx < count; ++idx) {
        if (is_capture_for(library.device_info(idx), playback, wanted)) return idx;
    }
    return std::nullopt;
}

}  // namespace brevanta

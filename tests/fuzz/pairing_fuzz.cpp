// Fuzz target for the pairing rule and the label building: the input is split into a playback
// end's name and a recording end's name on one host API with a default speaker.
#include "support/memory_catalogue.h"
#include "engine/pairing.h"
#include "engine/source_list.h"

#include <QString>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Whether the toolkit's decoder finds nothing amiss in `s` (a byte order mark is well-formed too,
// though decoding drops one at the start: a round trip is not the test).
bool valid_utf8(const std::string& s) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size()))));
    return !decode.hasError();
}

// `s` lower-cased by the toolkit, every character kept (a byte order mark at the start too, which
// a plain decoding would drop).
std::string lowered(const std::string& s) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return QString(decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())))).toLower().toStdString();
}

void check(bool condition) {
    if (!condition) std::abort();
}

// The scan logs only when the listing fails, which the in-memory catalogue here never does.
class Silent final : public brevanta::Console {
public:
    void log(std::string_view, brevanta::ConsoleTag) override {}
    void update_status(brevanta::MirrorStatus) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string playback = input.substr(0, split);
    const std::string recording = split == std::string::npos ? std::string() : input.substr(split + 1);

    const std::optional<std::string> prefix = brevanta::capture_name_prefix(playback);
    if (prefix) {
        // The prefix is lower-cased and never reaches past the first " (".
        check(lowered(*prefix) == *prefix);
        check(prefix->find(" (") == std::string::npos);
    }

    brevanta::MemoryCatalogue lib;
    const int host = lib.add_host_api("ALSA");
    lib.set_default_output(host, lib.add_device("default", host, 0, 2));
    const int source = lib.add_device(playback, host, 0, 2);
    lib.add_device(recording, host, 2, 0);
    Silent console;
    const std::vector<brevanta::SourceOption> options = brevanta::get_output_devices(lib, console);

    check(options.size() <= 1);
    for (const brevanta::SourceOption& option : options) {
        check(option.index == source);
        check(prefix.has_value());
        check(valid_utf8(option.label));
        check(option.label.size() >= 6 && option.label.compare(option.label.size() - 5, 5, "(2ch)") == 0);
        // The engine makes the label valid as the window's toolkit would show it.
        const std::string shown = playback + " (2ch)";
        check(option.label == QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())).toStdString());
    }
    return 0;
}

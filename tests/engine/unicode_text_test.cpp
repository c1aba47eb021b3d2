// The engine's Unicode rules give what the window's toolkit gives for the same text: the labels
// it makes are the ones the drop-down shows, and pairing reads names as before.
#include "engine/unicode_text.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace brevanta {
namespace {

std::string qt_valid(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

TEST(UnicodeText, BytesAreMadeValidAsTheToolkitReadsThem) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"ascii", "CABLE In 16ch"},
        {"two-byte", "\xC3\x84UDIO"},
        {"four-byte", "\xF0\x9F\x8E\xA7 In"},
        {"stray continuation", "a\x80" "b"},
        {"two stray bytes", "CABLE \xff\xfe In"},
        {"overlong", "\xC0\x80 \xE0\x80\x80 \xF0\x80\x80\x80"},
        {"surrogate", "\xED\xA0\x80"},
        {"past the last code point", "\xF4\x90\x80\x80 \xF5\x80"},
        {"cut short inside", "\xE2\x82 x"},
        {"cut short at the end", "x \xF0\x9F\x8E"},
        {"noncharacter", "\xEF\xBF\xBF \xEF\xB7\x90"},
        {"byte order mark", "\xEF\xBB\xBFname"},
        {"byte order mark inside", "na\xEF\xBB\xBFme"},
        {"nul", std::string("a\0b", 3)},
        {"lead then ascii", "\xE2(\xC3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_utf8(c.bytes), qt_valid(c.bytes));
        EXPECT_EQ(decode_utf8(c.bytes),
                  QString::fromUtf8(c.bytes.data(), static_cast<qsizetype>(c.bytes.size())).toStdU32String());
    }
}

// Every code point, against the toolkit's tables.
TEST(UnicodeText, LettersNumbersAndLowerCaseAreTheToolkits) {
    int differ = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // no character
        const bool ours = is_letter_or_number(c);
        const std::u32string lower = to_lower(std::u32string(1, c));
        // (fromUcs4 would read U+FEFF as a byte order mark and drop it)
        const QString one = c <= 0xFFFF ? QString(QChar(static_cast<char16_t>(c))) : QString::fromUcs4(&c, 1);
        const std::u32string qt_lower = one.toLower().toStdU32String();
        if (ours != QChar::isLetterOrNumber(c) || lower != qt_lower) {
            if (++differ <= 10) {
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": letter or number "
                              << ours << ", lower-case U+" << static_cast<unsigned>(lower.empty() ? 0 : lower[0]);
            }
        }
    }
    EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace brevanta

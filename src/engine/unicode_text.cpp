/*
 * Turns UTF-8 into code points and back, and classifies and lower-cases code points by table
 * lookup. decode_utf8 takes one sequence at a time from sequence_at and replaces what is
 * malformed, encode_utf8 writes through append_utf8, and valid_utf8 chains the two. The range
 * lookups are binary searches, so they need their tables in ascending order.
 */
#include "engine/unicode_text.h"

#include "engine/unicode_tables.h"

#include <algorithm>

namespace brevanta {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed sequence at bytes[i], and its length; length 0 when none
// begins there.
std::pair<char32_t, size_t> sequence_at(std::string_view bytes, size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) return {b, 1};
    size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and up would pass
    // U+10FFFF, so they fall through to the refusal.
    if (b >= 0xC2 && b < 0xE0) length = 2, code = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b < 0xF0) length = 3, code = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b < 0xF5) length = 4, code = b & 0x07, least = 0x10000;
    else return {0, 0};
    // Refuses a sequence cut short by the end before the loop reads its bytes.
    if (bytes.size() - i < length) return {0, 0};
    for (size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        if (!continuation(c)) return {0, 0};
        code = (code << 6) | (c & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 gives 0, below 0x800, and ED A0 80 gives
    // the surrogate 0xD800.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {0, 0};
    return {code, length};
}

// Expects a valid code point, which decode_utf8 always yields; U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    // A byte order mark at the start is no part of the text.
    size_t start = 0;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
    for (size_t i = start; i < bytes.size();) {
        const auto [code, length] = sequence_at(bytes, i);
        if (length == 0) {
            out.push_back(kReplacement);
            // Skipping just one byte keeps what follows: E2 82 and then "A" give two replacements
            // and the "A".
            ++i;
        } else {
            out.push_back(code);
            i += length;
        }
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) append_utf8(out, c);
    return out;
}

std::string valid_utf8(std::string_view bytes) { return encode_utf8(decode_utf8(bytes)); }

bool is_letter_or_number(char32_t c) {
    using unicode_tables::CodeRange;
    const CodeRange* begin = unicode_tables::kLettersAndNumbers;
    const CodeRange* end = begin + unicode_tables::kLettersAndNumbersCount;
    // Finds the first range that starts after c, so only the one before it can hold c; there is
    // none when c lies below the first range.
    const CodeRange* found = std::upper_bound(begin, end, c, [](char32_t v, const CodeRange& r) { return v < r.first; });
    return found != begin && c <= (found - 1)->last;
}

std::u32string to_lower(std::u32string_view text) {
    using unicode_tables::LowerRun;
    const LowerRun* begin = unicode_tables::kLowerRuns;
    const LowerRun* end = begin + unicode_tables::kLowerRunsCount;
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        // Looked up before the runs, since a single delta can't give several characters.
        const auto special = std::find_if(unicode_tables::kLowerSpecials,
                                          unicode_tables::kLowerSpecials + unicode_tables::kLowerSpecialsCount,
                                          [&](const unicode_tables::LowerSpecial& s) { return s.code == c; });
        if (special != unicode_tables::kLowerSpecials + unicode_tables::kLowerSpecialsCount) {
            out += special->lower;
            continue;
        }
        const LowerRun* run = std::upper_bound(begin, end, c, [](char32_t v, const LowerRun& r) { return v < r.first; });
        // The stride test leaves out characters between the steps: in a run from 0x100 with stride
        // 2, 0x101 stays as it is.
        if (run != begin && c <= (run - 1)->last && (c - (run - 1)->first) % (run - 1)->stride == 0) {
            out.push_back(static_cast<char32_t>(static_cast<int>(c) + (run - 1)->delta));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace brevanta

#pragma once

#include <string>
#include <string_view>

namespace brevanta {

// The Unicode rules device names are compared and shown by, without a toolkit: the engine
// resolves labels itself. They give what the window's toolkit (Qt) gives for the same text.

// UTF-8 bytes as code points. A byte that does not begin a well-formed sequence (a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, a sequence cut
// short) becomes one U+FFFD, and decoding goes on at the next byte. A byte order mark at the
// start is dropped.
std::u32string decode_utf8(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);
// The same bytes, made valid UTF-8 as decode_utf8 reads them.
std::string valid_utf8(std::string_view bytes);

// A letter or a number of any script (general categories L* and N*).
bool is_letter_or_number(char32_t c);
// Each character's full lower-case mapping ("İ" becomes "i̇").
std::u32string to_lower(std::u32string_view text);

}  // namespace brevanta

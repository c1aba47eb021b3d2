#pragma once

#include <cstddef>

namespace brevanta::unicode_tables {

// The tables unicode_text.cpp reads, made by tools/unicode_tables.py (unicode_tables.cpp).

// Code points first..last, inclusive, in ascending order.
struct CodeRange {
    char32_t first;
    char32_t last;
};
// The letters and numbers (general categories L* and N*).
extern const CodeRange kLettersAndNumbers[];
extern const size_t kLettersAndNumbersCount;

// first, first + stride, ... up to last: each lower-cases to itself + delta. Ascending.
struct LowerRun {
    char32_t first;
    char32_t last;
    int stride;
    int delta;
};
extern const LowerRun kLowerRuns[];
extern const size_t kLowerRunsCount;

// A character whose lower case is more than one character.
struct LowerSpecial {
    char32_t code;
    const char32_t* lower;
};
extern const LowerSpecial kLowerSpecials[];
extern const size_t kLowerSpecialsCount;

}  // namespace brevanta::unicode_tables

// The XML 1.0 character classes of every UTF-16 code unit: one byte of class bits per unit.
#pragma once

#include <array>
#include <cstdint>

enum : std::uint8_t {
    xcBaseChar = 0x01,
    xcCombiningChar = 0x02,
    xcDigit = 0x04,
    xcIdeographic = 0x08,
    xcLetter = 0x10,     // BaseChar or Ideographic
    xcExtender = 0x20,
    xcChar = 0x40,       // tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD
    xcNameChar = 0x80,   // Letter, Digit, ".", "-", "_", ":", CombiningChar or Extender
};

// 65,536 entries indexed by the code unit. Surrogates, U+FFFE and U+FFFF have no bit at all.
// The table is generated from the XML 1.0 class ranges when the program is compiled, so it is
// complete before any code of the program runs.
extern const std::array<std::uint8_t, 65536> XMLCharClassTable;

// The number of runs of equal class bytes from U+0000 to U+FFFD (the compact form of the table).
int XMLCharClassRunCount();

// Code page 437, the console's character set, shown on a Unicode terminal.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character that shows the code page 437 byte.
char32_t Cp437Glyph(uint8_t ch);

// Appends the UTF-8 form of the byte's glyph.
void AppendCp437AsUtf8(std::string& out, uint8_t ch);

// The byte above 127 whose glyph is the Unicode character c, or -1 when code
// page 437 has none (ASCII is its own).
int Cp437FromUnicode(char32_t c);

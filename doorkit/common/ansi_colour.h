// PC colour order (blue before red) against ANSI order (red before blue)
// for the eight base colours. The table is its own inverse: it turns a PC
// colour into an ANSI one and an ANSI one into a PC one.
#pragma once

#include <cstdint>

inline constexpr uint8_t kAnsiPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI colour of a PC colour 0-15 (of colour & 7).
constexpr uint8_t AnsiOfPc(uint8_t colour) { return kAnsiPcColour[colour & 7]; }
// The PC colour of an ANSI colour 0-7.
constexpr uint8_t PcOfAnsi(int ansi) { return kAnsiPcColour[ansi & 7]; }

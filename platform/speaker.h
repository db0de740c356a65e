// The PC speaker, played on the local terminal's bell: a tone rings the bell
// and takes its time.
#pragma once

#include <cstdint>

void SpeakerTone(uint32_t hertz, uint32_t milliseconds);

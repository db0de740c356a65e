#include "speaker.h"

#include "console.h"
#include "wait.h"

void SpeakerTone(uint32_t hertz, uint32_t milliseconds) {
  (void)hertz;  // a terminal bell has no pitch
  LocalConsole().Beep();
  PlatformSleep(milliseconds);
}

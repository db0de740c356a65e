// Small screen routines on top of the kit's output and key input. They keep
// no state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The spinner's four frames (code page 437 vertical line, slash, horizontal
// line, backslash), turned until a key is waiting.
inline constexpr char kSpinnerFrames[4] = {'\xB3', '/', '\xC4', '\\'};

// The menus' spinner frame delay, about 25 frames a second.
inline constexpr uint8_t kSpinnerDelay = 40;

// Turns a spinner at the cursor, one frame per `frameDelay` milliseconds,
// until a key is waiting; gives that key as DoorReadKey gives it. The last
// frame stays on screen. Time, inactivity and carrier are checked on every
// frame, as the kit's own key wait does. `afterFirstWait`, when given, runs
// once the first frame's wait has ended: the screen is on its way to the
// caller by then, so work the caller need not wait for can go there.
char SpinnerKey(uint8_t frameDelay, void (*afterFirstWait)() = nullptr);

// The text's length less 3 for every '|' in it, valid code or not, in 8 bits
// (so more pipes than a third of the length wraps to a large count).
uint8_t VisibleLength(std::string_view text);

// The text after enough blanks to centre it on an 80-column line, cut to 255.
std::string CentreText(std::string_view text);

// Shows "|09<prompt> <no>" and lets the caller choose until ENTER; the
// selector starts on No. Gives true for Yes.
bool YesNoSelect(std::string_view prompt, std::string_view yesRendering, std::string_view noRendering);

// The decimal digits of n, with a minus sign when negative.
std::string DecimalText(int32_t n);

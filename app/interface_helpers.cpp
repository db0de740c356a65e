#include "interface_helpers.h"

#include <cctype>

#include "doorkit.h"
#include "kit_traits.h"

char SpinnerKey(uint8_t frameDelay, void (*afterFirstWait)()) {
  std::size_t frame = 0;
  const uint8_t x = DoorWhereX();
  const uint8_t y = DoorWhereY();
  // The move back over a frame is held until the next frame is written, so
  // the caller gets both in one piece: one send a frame instead of two. The
  // bytes are the same; nothing waits while output is held.
  DoorHoldOutput(true);
  for (;;) {
    DoorGotoXY(x, y);
    DoorWrite(std::string_view(&kSpinnerFrames[frame], 1));
    DoorHoldOutput(false);
    // One wait a frame, which a key ends early.
    const bool key = DoorWaitForKey(frameDelay);
    if (afterFirstWait) {
      afterFirstWait();
      afterFirstWait = nullptr;
    }
    frame = (frame + 1) % 4;
    // The menus wait here rather than in DoorReadKey, so run the key wait's
    // own checks: a caller who hangs up or runs out of time at the menu
    // must not hold the node.
    DoorCheckTime();
    if (DoorCarrierLost()) DoorCarrierDropped();
    DoorHoldOutput(true);
    DoorGotoXY(x, y);
    if (key) break;
  }
  DoorHoldOutput(false);
  return DoorReadKey();
}

uint8_t VisibleLength(std::string_view text) {
  uint8_t length = static_cast<uint8_t>(text.size());
  for (char c : text) {
    if (c == '|') length = static_cast<uint8_t>(length - 3);
  }
  return length;
}

std::string CentreText(std::string_view text) {
  int blanks = 40 - VisibleLength(text) / 2;
  std::string centred = blanks > 0 ? std::string(static_cast<std::size_t>(blanks), ' ') : std::string();
  centred.append(text);
  if (centred.size() > 255) centred.resize(255);
  return centred;
}

bool YesNoSelect(std::string_view prompt, std::string_view yesRendering, std::string_view noRendering) {
  bool yes = false;
  std::string opening = "|09";
  opening.append(prompt).append(" ").append(noRendering);
  DoorWrite(opening);
  std::string_view shown = noRendering;
  char key;
  do {
    key = static_cast<char>(std::toupper(static_cast<unsigned char>(DoorReadKey())));
    if (key == 0) {
      // A cursor key, from the caller's terminal or the local keyboard; a
      // kit without key flags gives its scan code next, which the checks
      // below read as the letter it is ("K" Left, "M" Right).
      const int side = DoorCursorSide();
      if (side < 0) yes = true;
      if (side > 0) yes = false;
    } else if (key == ' ') {
      // The DOS build takes the blank for an ordinary key.
      if constexpr (KitTraits::SelectorBlankToggles) yes = !yes;
    } else if (key == '4' || key == 'D' || key == 'K' || key == 'Y') {
      yes = true;
    } else if (key == '6' || key == 'C' || key == 'M' || key == 'N') {
      yes = false;
    }
    DoorWrite(std::string(VisibleLength(shown), '\b'));
    shown = yes ? yesRendering : noRendering;
    DoorWrite(shown);
  } while (key != '\r');
  DoorNewLine();
  return yes;
}

std::string DecimalText(int32_t n) { return std::to_string(n); }

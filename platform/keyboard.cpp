/*
 * Chooses the keyboard in use: an installed one goes before the terminal's, and a keyless one
 * stands in without either.
 */
#include "keyboard.h"

namespace {
Keyboard* installed = nullptr;
Keyboard* terminal = nullptr;
}  // namespace

Keyboard& LocalKeyboard() {
  static NoKeyboard none;
  if (installed) return *installed;
  return terminal ? *terminal : none;
}

void UseKeyboard(Keyboard* keyboard) { installed = keyboard; }
bool KeyboardReplaced() { return installed != nullptr; }
void SetTerminalKeyboard(Keyboard* keyboard) { terminal = keyboard; }

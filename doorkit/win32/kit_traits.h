// What the door application does differently when built with this kit.
#pragma once

#include <string_view>

struct KitTraits {
  static constexpr std::string_view ConfigFileName = "chalkw.cfg";
  // Longest one-liner the line editor takes.
  static constexpr int PostTextMax = 70;
  // The Yes/No selector toggles on a blank.
  static constexpr bool SelectorBlankToggles = true;
  // ... help, menu and about texts, wait-bar cells
};

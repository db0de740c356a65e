// What the door application does differently when built with the DOS kit.
// Same members as the Win32 kit's kit_traits.h, with the DOS build's values.
#pragma once

#include <string_view>

struct KitTraits {
  static constexpr std::string_view ConfigFileName = "chalk.cfg";

  // Longest one-liner the line editor takes (its field is the kit's, light
  // cyan on blue).
  static constexpr int PostTextMax = 55;

  // The blank is an ordinary key in the DOS build's Yes/No selector.
  static constexpr bool SelectorBlankToggles = false;

  static constexpr std::string_view HelpLine5 =
      "/B#  - Sets the locked baud rate to #, ex. chalk.exe /B57600 ";
  static constexpr std::string_view HelpLine6 =
      "/D?  - Path to where the drop file is found, ex. chalk.exe /Dc:\\bbs\\node2 ";

  // Lines shown after the help screen's eight.
  static constexpr std::string_view HelpExtraLines[] = {
      "/S   - Caller on standard input/output, ex. chalk /S /Dnode1 ",
  };

  // No (W)ho entry in the DOS build's menu ("W" still works).
  static constexpr std::string_view MenuLine = "|07(|15A|07)dd Oneliner, (|15Q|07)uit / [|15ENTER|07] Quit";
  static constexpr std::string_view MenuLineNoAdd = "|07(|15Q|07)uit / [|15ENTER|07] Quit";

  static constexpr std::string_view AboutLine1 =
      "|07Internet access using the great |12CURL|07 for Windows.";
  static constexpr std::string_view AboutLine2 = "|15Door Library is |12Wicket|15 for DOS.";

  // Both wait-bar cells are the left half block (code page 437 221).
  static constexpr char WaitBarFilledCell = '\xDD';
  static constexpr char WaitBarEmptyCell = '\xDD';
};

// What the door application does differently when built with this kit. The
// DOS kit's kit_traits.h has the same members with its own values; the
// application picks them up with `if constexpr` and plain constants, so both
// builds share one body of code.
#pragma once

#include <string_view>

struct KitTraits {
  // The configuration file beside the program: kit lines 1-4, application lines 5 on.
  static constexpr std::string_view ConfigFileName = "chalkw.cfg";

  // Longest one-liner the line editor takes at the "Say what?" prompt.
  static constexpr int PostTextMax = 70;

  // The Yes/No selector toggles on a blank.
  static constexpr bool SelectorBlankToggles = true;

  // Lines 5 and 6 of the application's "/?" help screen (the other six lines
  // are the same in both builds).
  static constexpr std::string_view HelpLine5 =
      "/B#  - Sets the locked baud rate to #, ex. chalkw.exe /B57600 ";
  static constexpr std::string_view HelpLine6 =
      "/P?  - Path to where the Drop file is found, ex. chalkw.exe /Dc:\\gamesrv\\node1 ";

  // Lines shown after those eight: this build's switches for BBS software
  // on Linux.
  static constexpr std::string_view HelpExtraLines[] = {
      "/S   - Caller on standard input/output, ex. chalkw /S /Pnode1 ",
      "/R   - door32.sys socket without telnet (the BBS does telnet) ",
      "/C?  - Connect to the BBS at a loopback address:port, ex. /C127.0.0.1:5000 ",
  };

  // The main menu line, with and without the Add entry.
  static constexpr std::string_view MenuLine =
      "|07(|15A|07)dd Oneliner, (|15W|07)ho is pebble?, (|15Q|07)uit / [|15ENTER|07] Quit";
  static constexpr std::string_view MenuLineNoAdd =
      "|07(|15W|07)ho is pebble?, (|15Q|07)uit / [|15ENTER|07] Quit";

  // The first two lines of the credits screen.
  static constexpr std::string_view AboutLine1 = "|07Internet access using |12CURL|07 for Windows.";
  static constexpr std::string_view AboutLine2 = "|15Door Library is |12Hatch|15 for Win32.";

  // The wait bar's cells (code page 437 medium and light shade).
  static constexpr char WaitBarFilledCell = '\xB1';
  static constexpr char WaitBarEmptyCell = '\xB0';
};

/*
 * Draws the door's fixed screens through the kit's write and cursor calls. The header takes the
 * service address from Config, so the configuration has to be loaded before it is drawn. The
 * progress bar and the prompt repaint one spot by moving the cursor back before each write.
 */
#include "screens.h"

#include <cstdint>

#include "app_state.h"
#include "doorkit.h"
#include "interface_helpers.h"
#include "kit_traits.h"
#include "service_address.h"

namespace {

constexpr uint8_t kBarRow = 23;
constexpr uint8_t kBarColumn = 20;
constexpr std::size_t kBannerWidth = 79;

}  // namespace

const std::array<std::string_view, 5> kLogoRows = {
    "|15" "  .-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-.",
    "|15" "  :  ___  |   |  ___  |     |  /      |   |  ___  |     |     " "|07" " .:' .:':",
    "|07" "  : " "|15" "|     |---| |___| |     |-'       | . | |___| |     |     " "|08" " .:'` .:'` .:'` :",
    "|07" "  : " "|07" "|___  |   | |   | |___  |  \\      |/ \\| |   | |___  |___  " "|08" " .:'` .:'` .:'` :",
    "|08" "  `" "|07" "-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._.-._" "|08" "'",
};

std::string BannerLine(std::string_view host) {
  // ">> " + host + " global onlinerz " and the colons fill 79 columns; a
  // host too long for the row is cut so that the banner never wraps.
  constexpr std::size_t kFixed = 3 + 17;
  // 79 - 20 leaves 59 columns for the host; a host of exactly 59 gets no colons.
  if (host.size() > kBannerWidth - kFixed) host = host.substr(0, kBannerWidth - kFixed);
  std::string line = "|04>> |07";
  line.append(host).append(" global onlinerz |08");
  // Only visible characters count here, not the colour codes: a 12-character host gets 79 - 20 -
  // 12 = 47 colons.
  line.append(kBannerWidth - kFixed - host.size(), ':');
  line.append("|07");
  return line;
}

void DrawHeader() {
  for (std::string_view row : kLogoRows) DoorWriteLn(row);
  DoorWriteLn(BannerLine(wall::ServiceHost(Config.ServiceAddress)));
}

void AboutScreen() {
  DoorClrScr();
  DoorWriteLn(KitTraits::AboutLine1);
  DoorWriteLn(KitTraits::AboutLine2);
  DoorWriteLn("");
  DoorWriteLn("");
  DoorWriteLn("|13http://chalkwall.example/");
  DoorWriteLn("");
  DoorWriteLn("|09telnet://bbs.chalkwall.example:23");
  DoorWriteLn("");
}

void WaitBar() {
  for (int32_t step = 1; step <= 100; ++step) {
    DoorGotoXY(kBarColumn, kBarRow);
    std::string bar = "|15Waiting: ";
    for (int32_t cell = 0; cell < 20; ++cell) {
      // Whole-number division fills one cell per five steps: none at step 4, one at step 5, all 20
      // at step 100.
      bar += cell < step / 5 ? "|01" : "|09";
      bar += cell < step / 5 ? KitTraits::WaitBarFilledCell : KitTraits::WaitBarEmptyCell;
    }
    bar += "|15 " + DecimalText(step) + "|13% |15Complete";
    DoorWrite(bar);
    DoorDelay(3);
  }
}

void PressEnter() {
  // Read once before the loop, because writing the prompt moves the cursor; each further round
  // then lands on the same spot.
  const uint8_t x = DoorWhereX();
  const uint8_t y = DoorWhereY();
  do {
    DoorGotoXY(x, y);
    DoorWrite("|15Press |04<|12ENTER|04> |15To continue.");
  } while (SpinnerKey(kSpinnerDelay) != '\r');
}

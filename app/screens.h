// The door's fixed screens, laid out for 80 columns.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The logo's five rows (77, 71, 79, 79 and 79 columns wide). The pipes of
// rows 2 to 4 are drawing, not colour codes.
extern const std::array<std::string_view, 5> kLogoRows;

// The banner under the logo: a red marker, the service's host and dark-grey
// colons up to the 79th column.
std::string BannerLine(std::string_view host);

// Six rows from the cursor: the logo and the banner.
void DrawHeader();
// Clears the screen and shows the credits; returns at once.
void AboutScreen();
// Counts 1 to 100 on row 23 with a 20-cell bar.
void WaitBar();
// "Press <ENTER> To continue." at the cursor until ENTER comes.
void PressEnter();

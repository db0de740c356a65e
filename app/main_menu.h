// The door's start-up and its menu loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The program's body, run by the kit's DoorMain with the command-line parameters.
void ChalkApp(const std::vector<std::string>& params);

// The menu line for the current mode, before centring.
std::string_view MenuLine();

// Header, list and menu until the caller leaves.
void MainMenu();

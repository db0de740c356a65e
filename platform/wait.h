// Waiting and sleeping as the door kits do it: the console is shown first,
// so that everything written before a wait is on the screen while it lasts.
#pragma once

#include <cstdint>
#include <string>

// Sleeps on the process's clock.
void PlatformSleep(uint32_t ms);
// Waits until the local keyboard or `extraFd` (-1 for none) may have input,
// or the time-out passes. A half-read key shortens the wait to its own delay.
void PlatformWaitForInput(int extraFd, int timeoutMs);
// Waits up to timeoutMs for `fd` alone (not the keyboard) to be readable or
// hung up; true when it is. For pauses that a hang-up should cut short.
// With `roomFd` (-1 for none) it also ends when that descriptor can take
// output: for a line with output still waiting to go.
bool PlatformWaitForLine(int fd, int timeoutMs, int roomFd = -1);
// Console line input with its echo on the console model.
std::string ConsoleReadLine();

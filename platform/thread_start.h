// Starting a thread with a stack of a chosen size and a name that ps and
// top show. The thread runs detached: nobody joins it, so whoever needs to
// know when it ends has it say so.
#pragma once

#include <cstddef>

using ThreadEntry = void (*)(void* param);

// Starts entry(param) on a new detached thread with at least stackSize
// bytes of stack, named `name` (the system keeps 15 characters). False when
// the thread could not be made; entry then never runs.
bool StartDetachedThread(std::size_t stackSize, const char* name, ThreadEntry entry, void* param);

// The last steps of a door's process, once its exit procedure has run.
#pragma once

// From here on the heap is not handed back to the system piece by piece as
// the destructors free it: the end of the process gives it back whole. A
// trim of the heap unmaps pages one call at a time, after the caller has
// already hung up and while the BBS waits for the door to be gone.
void KeepHeapUntilExit();

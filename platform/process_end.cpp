#include "process_end.h"

#include <malloc.h>

#include <climits>

void KeepHeapUntilExit() {
  // Only the trimming of the heap's top is turned off; what free() keeps is
  // reused by any allocation that still comes.
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

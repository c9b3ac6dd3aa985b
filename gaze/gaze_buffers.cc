/*
 * Holds the shared row order, whose release lets another frame height in.
 */
#include "gaze/gaze_buffers.h"

#include <cstdlib>

extern "C" {

int* g_hashingorder = nullptr;

void gaze_FreeWorkingBuffers(void) {
  std::free(g_hashingorder);
  // Null keeps a repeated call from freeing twice.
  g_hashingorder = nullptr;
}

}  // extern "C"

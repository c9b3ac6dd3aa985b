/*
 * Owns the process-wide tracker state and the one routine that releases its buffers, leaving the
 * pointers and sizes at their load-time values so it can run again.
 */
#include "track/track_shared.h"

#include <cstdlib>

extern "C" {

int g_FocusFaceIdx = -1;
unsigned char* g_pRotGray = nullptr;
unsigned char** g_ppRotYUV420 = nullptr;
unsigned char* g_pExtendedY = nullptr;
int* Left_Rotation_LUT = nullptr;
int* Right_Rotation_LUT = nullptr;
int dst_w = 0;
int dst_h = 0;
int src_w = 0;
int src_h = 0;

void track_FreeWorkingBuffers(void) {
  std::free(g_pRotGray);
  g_pRotGray = nullptr;
  // The planes are reached through the array, so they go first.
  if (g_ppRotYUV420) {
    for (int i = 0; i < 3; ++i) {
      std::free(g_ppRotYUV420[i]);
      g_ppRotYUV420[i] = nullptr;
    }
    std::free(g_ppRotYUV420);
    g_ppRotYUV420 = nullptr;
  }
  std::free(g_pExtendedY);
  g_pExtendedY = nullptr;
  std::free(Right_Rotation_LUT);
  Right_Rotation_LUT = nullptr;
  std::free(Left_Rotation_LUT);
  Left_Rotation_LUT = nullptr;
  src_w = src_h = dst_w = dst_h = 0;
}

}  // extern "C"

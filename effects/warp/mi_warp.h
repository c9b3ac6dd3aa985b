// Sphere warping: one bulge/pinch circle on three pixel layouts.
#ifndef LYNFACE_EFFECTS_WARP_MI_WARP_H
#define LYNFACE_EFFECTS_WARP_MI_WARP_H

#include <cstdint>

#include "lynface/effects.h"

// Fall-off of the warp strength, indexed by the squared distance from the
// centre scaled to 0..255 (see mi_exp_table.cc).
extern const int32_t EXP_n7[256];

// 11-bit bilinear blend of four samples (top-left, top-right, bottom-left,
// bottom-right), fractions fx, fy in 0..2047.
int Bilinear_Fixed(int fx, int fy, int tl, int tr, int bl, int br);
uint32_t Bilinear_Fixed_ARGB(int fx, int fy, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br);
void mi_unpack_rgb888(uint32_t v, int* r, int* g, int* b);
uint32_t mi_pack_rgb888(int r, int g, int b);

// One warp circle centred at (cx, cy) of radius r, strength -100..100, over
// the clip rectangle (scanned inclusively). The last argument is always 0.
void mi_sphericity_PLANAR(const unsigned char* src, unsigned char* dst, int W, int H, int cx,
                          int cy, int r, int strength, caFaceROI clip, int reserved);
void mi_sphericity_PACK(const unsigned char* src, unsigned char* dst, int W, int H, int cx,
                        int cy, int r, int strength, caFaceROI clip, int reserved);
void mi_sphericity_ARGB(const uint32_t* src, uint32_t* dst, int W, int H, int cx, int cy, int r,
                        int strength, caFaceROI clip, int reserved);

#endif

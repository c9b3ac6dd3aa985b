// Uniform local binary patterns: the bin of each 8-bit LBP code.
#ifndef LYNFACE_IMAGING_ENHANCE_LBP_H
#define LYNFACE_IMAGING_ENHANCE_LBP_H

// The 58 uniform codes (at most two 0/1 changes around the circle) take bins
// 0..57 in ascending order of code; every other code takes bin 58.
extern const unsigned char m_nFRULBPIndex[256];

#endif

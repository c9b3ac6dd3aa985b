// Mouth cropping: the size of the crop buffer currently held by the caller.
#ifndef LYNFACE_DETECT_FEATURE_MOUTH_CROP_H
#define LYNFACE_DETECT_FEATURE_MOUTH_CROP_H

#include "lynface/features.h"

extern "C" {
// Width and height of the crop last (re)allocated by caApp_CroppingMouth; 0
// before the first call. A width different from the call's releases the
// caller's buffer.
extern int g_MouthCropWidth;
extern int g_MouthCropHeight;
}

#endif

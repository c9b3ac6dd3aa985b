// What the eye detector takes from the census transforms and the imaging
// primitives.
#ifndef LYNFACE_DETECT_FEATURE_ED_DEPS_H
#define LYNFACE_DETECT_FEATURE_ED_DEPS_H

#include "detect/face/mct.h"
#include "lynface/imaging.h"

#endif

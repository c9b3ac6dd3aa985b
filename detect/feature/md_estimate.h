// Mouth estimated from an eye pair with the face model's proportions: what
// the trackers and the effects tools store where no mouth detector has run
// (internal).
#ifndef LYNFACE_DETECT_FEATURE_MD_ESTIMATE_H
#define LYNFACE_DETECT_FEATURE_MD_ESTIMATE_H

#include "lynface/engine.h"

// Mouth centre (mx, my) and eye distance d, in the eyes' coordinates.
struct MdMouthEstimate {
  float mx, my, d;
};

// The mouth lies 1.2 eye distances along the eye line's normal, offset
// 0.4167 eye distances along the line.
MdMouthEstimate md_EstimateFromEyes(const caEyeROI& eyes);

// Integer mouth point and rectangle of an estimate: the point truncated, the
// rectangle d/3 wide and d/6 tall around it.
void md_EstimatePointAndRect(const MdMouthEstimate& m, SMyPoint2* point, caFaceROI* rect);

// Both steps at once.
void md_EstimateMouth(const caEyeROI& eyes, SMyPoint2* point, caFaceROI* rect);

#endif

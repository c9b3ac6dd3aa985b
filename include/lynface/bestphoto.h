/* lynFaceEngine: best photo of a burst.
 *
 * Each picture of a burst gets a face score (open eyes and expression of its
 * faces) and a sharpness score (edge strength); the ranking puts the
 * sharpest pictures first and orders those by face score. The scores live in
 * a caller-owned BestPicInfo record whose arrays caApp_InitBestPic allocates
 * and caApp_ReleaseBestPic frees. Not thread-safe: the counters and the
 * classifiers are process-wide, callers serialise their calls. */
#ifndef LYNFACE_BESTPHOTO_H
#define LYNFACE_BESTPHOTO_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* Scores of one burst, indexed by picture number 0 .. nMaxPic - 1. */
typedef struct BestPicInfo {
  int nMaxPic;        /* pictures of the burst */
  int* iValidFaceNum; /* per picture: faces scored */
  int* bp_Blur;       /* per picture: sharpness score */
  int** bp_Blink;     /* per picture: int[nMaxFace] blink code of each scored face */
  int** bp_Exp;       /* per picture: int[nMaxFace] expression code of each scored face */
  int nMaxFace;       /* length of each bp_Blink / bp_Exp array */
} BestPicInfo;

/* Allocates the arrays of bp for maxPic pictures of at most maxFace scored
 * faces each; every picture starts with no face and sharpness 0. A record
 * that is still initialised is released first. Returns 1; 0 (record emptied)
 * when bp is null, maxFace or maxPic is below 1, or memory is short. */
LYNFACE_API int caApp_InitBestPic(int maxFace, int maxPic, BestPicInfo* bp);
/* Scores the faces of rec that have both eyes (pbEyeFound) for picture pic of
 * the width x height luminance plane img: blink and best-photo expression
 * codes, also stored in each face's ppnBlink / ppnExpression. At most
 * bp->nMaxFace faces are scored. Returns 1; 0 without touching bp when bp is
 * not initialised, pic lies outside the burst or an argument is null. */
LYNFACE_API int caApp_GetFaceScore_BestPic(const unsigned char* img, int width, int height,
                                           int pic, FaceEngineInfo* rec, BestPicInfo* bp);
/* Sharpness of picture pic: the edge sum (ipf_ApplyFilter) of the plane
 * reduced to a longer side of 320 (nearest neighbour). Returns 1; 0 as
 * caApp_GetFaceScore_BestPic, or when the plane has no pixel. */
LYNFACE_API int caApp_GetBlurScore_BestPic(const unsigned char* img, int width, int height,
                                           int pic, BestPicInfo* bp);
/* Face score of one face: open eyes (blink 0) 100 with expression 2, else
 * 60; closed eyes 40 with expression 2, else 0. */
LYNFACE_API int computeFaceScore(int expression, int blink);
/* New array (malloc, caller frees) of bp->nMaxPic picture numbers, best
 * first: sorted by sharpness (stable), then the pictures at least 0.7 times
 * as sharp as the sharpest reordered by mean face score. reserved is not
 * read. Resets both scoring counters. Null when bp is not initialised or
 * memory is short. */
LYNFACE_API int* caApp_OrderPics_BestPic(BestPicInfo* bp, int reserved);
/* Frees the arrays of bp and empties it; a second release frees nothing.
 * Returns 1. */
LYNFACE_API int caApp_ReleaseBestPic(BestPicInfo* bp);
/* Sum over every pixel of |Gx| + |Gy| (Sobel, edges replicated) where that
 * magnitude is at least 300; 0 for a plane without pixels. Saturates at
 * INT_MAX. mode is not read. */
LYNFACE_API int ipf_ApplyFilter(const unsigned char* img, int width, int height, int mode);

/* Face and sharpness scorings since the last ranking (informational). */
LYNFACE_API extern int g_CountFaceAnalysis;
LYNFACE_API extern int g_CountBlurAnalysis;

LYNFACE_END_DECLS

#endif /* LYNFACE_BESTPHOTO_H */

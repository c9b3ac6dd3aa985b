/* lynFaceEngine: face state analysis (blink, wink, expression, glasses).
 * Threads: see lynface/engine.h. */
#ifndef LYNFACE_ANALYSIS_H
#define LYNFACE_ANALYSIS_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* --- closed eyes, blink and wink ------------------------------------------
 *
 * Around each eye a 13 x 9 patch is resampled along the eye line (the right
 * eye from the mirrored picture), census-transformed and scored by a trained
 * stage of 50 positions: a score >= g_BDThreshold is a closed eye.
 * Blink codes: 0 both open, 1 left closed, 2 right closed, 3 both closed.
 * Wink codes: 0 no wink, 1 left eye winks, 2 right eye winks, 3 both closed.
 * "Left" is the eye with the smaller x in the picture. */

LYNFACE_API extern int g_BDThreshold;       /* 16000: closed at or above */
LYNFACE_API extern int g_BDConfidenceLeft;  /* score of the last left patch */
LYNFACE_API extern int g_BDConfidenceRight; /* score of the last right patch */

/* Resamples the 13 x 9 patch (row by row, 13 bytes a row) of the eye at
 * (x1, y1), the other eye at (x2, y2); positions outside the plane are
 * clamped to its border. */
LYNFACE_API void affine_trans_left_eye_blink(const unsigned char* plane, unsigned char* patch,
                                             int width, int height, int x1, int y1, int x2,
                                             int y2);
/* Scores a 13 x 9 patch into *score (may be null); 1 when closed. */
LYNFACE_API int bed_detection(const unsigned char* patch, int* score);
/* Blink / wink code of the two eyes; the scores go to g_BDConfidenceLeft and
 * g_BDConfidenceRight. 0 for a null or empty plane. */
LYNFACE_API int classifyBlink_mct(const unsigned char* plane, int width, int height, int leftX,
                                  int leftY, int rightX, int rightY);
LYNFACE_API int classifyWink_mct(const unsigned char* plane, int width, int height, int leftX,
                                 int leftY, int rightX, int rightY);
/* Classifies face faceIndex of info by its pEye entry and stores the code in
 * element 0 of its ppnBlink buffer; the blink form also returns both scores
 * (either pointer may be null). 0 for an index outside the record. */
LYNFACE_API int caIF_RunBlinkDetection(const unsigned char* plane, int width, int height,
                                       int faceIndex, FaceEngineInfo* info, int* leftScore,
                                       int* rightScore);
LYNFACE_API int caIF_RunWinkDetection(const unsigned char* plane, int width, int height,
                                      int faceIndex, FaceEngineInfo* info);
/* 1 when the history is full and each eye of its newest entry lies closer
 * than an eighth of the eye distance to the oldest (entry 6); else 0. */
LYNFACE_API int caIF_IsFixedEye(const EyeHistory* history);

/* Every face of info with eyes (pEye leftX > 0; others get code 0). Still
 * mode (still != 0): the code goes to element 0 of ppnBlink; returns 1.
 * Video mode: a face whose eyes stood still (caIF_IsFixedEye on its
 * pEyeHistory entry; never on a base-form record, which has none) adds its
 * code, any other face a 0, to the last seven codes (elements 1..7, newest
 * first), and element 0 becomes 3, 2 or 1 when that code fills at least four
 * of the seven, else 0; returns the stillness of the last face with eyes (0
 * when none had eyes). */
LYNFACE_API int caApp_RunBlinkDetection(const unsigned char* plane, int width, int height,
                                        FaceEngineInfo* info, int still);
LYNFACE_API int caApp_RunWinkDetection(const unsigned char* plane, int width, int height,
                                       FaceEngineInfo* info, int still);
/* One face: 0 in still mode and for a face without eyes, else its stillness. */
LYNFACE_API int caApp_RunBlinkDetectionSingleFace(const unsigned char* plane, int width,
                                                  int height, FaceEngineInfo* info,
                                                  int faceIndex, int still);
LYNFACE_API int caApp_RunWinkDetectionSingleFace(const unsigned char* plane, int width,
                                                 int height, FaceEngineInfo* info,
                                                 int faceIndex, int still);
/* 1 when the last blink code of the gaze check (caApp_TraceEye) is 3 (both
 * eyes closed); else 0. Defined with the gaze check, which owns that code. */
LYNFACE_API int caApp_IsBlink(void);

/* --- expression ------------------------------------------------------------
 *
 * A fixed-point network (1033 luminance samples of an eye-aligned grid, 50
 * and 20 logistic units, 4 outputs) initialised with the engine record.
 * Codes: 0 neutral (also: no expression clearly ahead), 1 surprise, 2 smile,
 * 3 negative (anger, sadness, disgust, fear, contempt). */

/* Output scores of the last plain evaluation, in code order, each minus the
 * smallest. */
LYNFACE_API extern double g_FERScore[4];

/* Samples the 1033 network inputs (out: 1033 bytes) from the grid aligned on
 * the eyes (40 samples along the eye line from half an eye distance before
 * the left eye, 50 across it from three quarters of the eye distance above);
 * samples whose 2 x 2 neighbourhood reaches past the end of the plane are 0.
 * Returns 1. */
LYNFACE_API int caFER_NN_FaceNormalize_fixed(const unsigned char* plane, int width, int height,
                                             unsigned char* out, caEyeROI eye);
/* Code of an input vector (count must be at least 1033). The plain form
 * reports surprise only when clearly ahead and stores the four output scores
 * (code order, each minus the smallest) in g_FERScore; the best-photo form
 * reports the largest output. 0 while the network is not initialised. */
LYNFACE_API int caFER_NN_Compute_fixed(const unsigned char* input, int count);
LYNFACE_API int caFER_NN_Compute_fixed_BestPic(const unsigned char* input, int count);
/* Samples and evaluates in one call. */
LYNFACE_API int caFER_RecognizeNN(const unsigned char* plane, int width, int height, int leftX,
                                  int leftY, int rightX, int rightY);
LYNFACE_API int caFER_RecognizeNN_BestPic(const unsigned char* plane, int width, int height,
                                          int leftX, int leftY, int rightX, int rightY);
/* Face faceIndex of info by its pEye entry; the code also goes to element 0
 * of its ppnExpression buffer. */
LYNFACE_API int caIF_RunFERDetection(const unsigned char* plane, int width, int height,
                                     int faceIndex, FaceEngineInfo* info);
LYNFACE_API int caIF_RunFERDetection_BestPic(const unsigned char* plane, int width, int height,
                                             int faceIndex, FaceEngineInfo* info);
/* As caApp_RunBlinkDetection with the plain network, except that a face
 * without eyes is skipped (its buffer is not written). */
LYNFACE_API int caApp_RunFERDetection(const unsigned char* plane, int width, int height,
                                      FaceEngineInfo* info, int still);
LYNFACE_API int caApp_RunFERDetectionSingleFace(const unsigned char* plane, int width,
                                                int height, FaceEngineInfo* info, int faceIndex,
                                                int still);

/* --- glasses -------------------------------------------------------------- */

/* 1 when the square over the nose bridge (side (rightX - leftX) / 2, centred
 * between the eyes) holds at least ratioThreshold / 1024 of pixels with Sobel
 * strength (|gx| + |gy|) / 2 >= edgeThreshold; with useDirection the edge
 * must also run along the eye line (within pi/16). height is not used and no
 * bounds are checked: the square and a one-pixel border must lie inside the
 * plane. */
LYNFACE_API int caIF_HaveGlasses(const unsigned char* plane, int width, int height, int leftX,
                                 int leftY, int rightX, int rightY, int edgeThreshold,
                                 int ratioThreshold, int useDirection);

LYNFACE_END_DECLS

#endif /* LYNFACE_ANALYSIS_H */

// Tracking service state (internal; tests read it).
#ifndef LYNFACE_TRACK_ITF_TRACKFT_H
#define LYNFACE_TRACK_ITF_TRACKFT_H

#include "lynface/engine.h"

extern "C" {
extern int maxface;         // face limit of the three records (1)
extern int intervals;       // detection interval in frames (10)
extern int resizeLength;    // longer side of the reduced frame (480)
extern int fdmode;          // search mode handed to the detection record (1)
extern int itf_coverage;    // coverage handed to the detection record (1)
extern int orientation;     // orientation code of the previous frame (-1)
extern int camera;          // camera code of the previous frame; 1 mirrors (1)
extern int preview_width;
extern int preview_height;
extern int RszWidth;        // reduced frame, before turning
extern int RszHeight;
extern int nRatioSrcPerRsz; // Q15 preview width / reduced width
extern unsigned char** pGrayRsz;  // two frame buffers of 4 * RszWidth * RszHeight
extern int iFrmCnt;
extern int bIsInitFrame;
extern FaceEngineInfo* itf_g_FaceEngineInfo;
extern FaceEngineInfo* core_FaceEngineInfo;
extern FaceEngineInfo* final_FaceEngineInfo;
}

// Longest dump directory name accepted by dumpPreviewInit, in bytes; the
// complete path ("<dir>/dump-<clock>.raw") must fit kDumpPathMax.
constexpr int kDumpPathMax = 512;

// Back to the settings of a fresh process (records must be released first);
// frees the frame buffers and closes a dump file.
void itf_trackFT_ResetForTesting();

#endif

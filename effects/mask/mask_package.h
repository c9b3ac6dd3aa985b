// Mask packages: the configuration (text or binary), the process-wide mask
// table and the per-mask image data with its animation frames.
#ifndef LYNFACE_EFFECTS_MASK_MASK_PACKAGE_H
#define LYNFACE_EFFECTS_MASK_MASK_PACKAGE_H

#include <cstdint>

// Longest text of a sequence and of a base name, terminator excluded.
constexpr int kMaskSequenceMax = 256;
constexpr int kMaskNameMax = 255;
// Bytes of one binary configuration record.
constexpr int kMaskBinaryRecord = 1064;

struct MaskInfo {
  int width, height;
  int leftEyeX, leftEyeY, rightEyeX, rightEyeY;
  int mouthX, mouthY;
  int frameCount;
  char startSeq[kMaskSequenceMax + 1];
  char repeatSeq[kMaskSequenceMax + 1];
  char endSeq[kMaskSequenceMax + 1];
  int startLen, repeatLen, endLen;
  int repeatCount;   // 0 = endless
  int overallFrame;  // non-zero: drawn over the whole frame
  int state;         // 0 idle, 1 selected, 2 in use
  bool hasBaseName;  // false when the data file was missing or unusable
  char baseName[kMaskNameMax + 1];
  char** frameNames;                    // as listed, kept but not used
  int frameNameCount;
  unsigned char* imageData;             // all frames, once loaded
};

// Bytes of one frame (alpha plane and picture) of a w x h mask in format;
// -1 for an unknown format.
int64_t maskFrameBytes(int format, int w, int h);
// Data file name extension of a format ("%s.yuv420sp" ...), null if unknown.
const char* maskFileFormat(int format);

int initMasks(const char* configPath, int format);
int loadMask(int i);
void releaseMask(int i);
void releaseMasks();
int getMaxMask();
int getMaskFormat();
MaskInfo* getMaskInfo(int i);
int getMaskWidth(int i);
int getMaskHeight(int i);
int getMaskLeftEyeX(int i);
int getMaskLeftEyeY(int i);
int getMaskRightEyeX(int i);
int getMaskRightEyeY(int i);
int getMaskMouthX(int i);
int getMaskMouthY(int i);
int getMaskIsOverallFrame(int i);
// Frame of mask i at animation step t, or null (no data, animation over, or
// a letter naming a frame the mask does not have).
unsigned char* getMask(int i, int t);
void getAniTheme(int* flags);
int setAniRepeat(const int* flags, int n);
int getAniRepeat(const int* flags);

// Readers behind initMasks (the table must be empty). Return 1, or 0 on a
// failure as initMasks does.
int loadMaskConfigText(const char* path);
int loadMaskConfigBinary(const char* path);
// Sets the permission bits of a regular file without following a symbolic
// link; 0 on success, -1 otherwise.
int maskChmodRegular(const char* path, unsigned mode);
// Leading frame letters of a sequence (at most kMaskSequenceMax).
int maskSequenceLength(const char* seq);

#endif

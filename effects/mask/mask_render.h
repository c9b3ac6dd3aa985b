// Mask selection per face across frames and compositing of mask frames
// into YUV frames through their alpha plane.
#ifndef LYNFACE_EFFECTS_MASK_MASK_RENDER_H
#define LYNFACE_EFFECTS_MASK_MASK_RENDER_H

#include <cstdint>

struct MaskListEntry {
  int leftEyeX, leftEyeY, rightEyeX, rightEyeY;
  int mouthX, mouthY;
  int faceIndex;
  int maskIndex;
  int framesPerStep;
  int sequence;  // drawing calls since the mask was put on this face
  int used;      // updated since the last full pass
  MaskListEntry* next;
};

int initRenderingMask(const char* configPath, int format);
void releaseRenderingMask();
int initMaskSelector(const char* configPath, int format);
void releaseMaskSelector();

int buildMaskList(int leftEyeX, int leftEyeY, int rightEyeX, int rightEyeY, int mouthX,
                  int mouthY, int faceIndex, int maskIndex, int framesPerStep);
int selectMask(int leftEyeX, int leftEyeY, int rightEyeX, int rightEyeY, int mouthX, int mouthY,
               int faceIndex, int maskIndex, int framesPerStep);
int coverMask(int W, int H, unsigned char* frame, int* lastSequence);
// Per-face drawing: draws only the entry of one face (as a pass of coverMask
// would draw it; 1 when drawn), so that drawing one face does not end the
// entries of the faces drawn before it in the same frame. After the faces
// of a frame, endMaskFaceFrame removes the entries no face updated, clears
// the used flags and releases the image data of masks no entry wears.
int coverMaskFace(int faceIndex, int W, int H, unsigned char* frame, int* lastSequence);
void endMaskFaceFrame();
int setMaskSequence(int faceIndex, int n);
int getMaskIndex(int faceIndex);

void startNextMaskList();
MaskListEntry* getNextMaskList();
int getFaceLeftEyeX();
int getFaceLeftEyeY();
int getFaceRightEyeX();
int getFaceRightEyeY();
int getFaceMouthX();
int getFaceMouthY();
int getIndexFace();
int getIndexMask();
int getMaskPerFrame();
int getMaskSequence();
unsigned char* getMaskImage(int maskIndex, int t);

// Affine maps (a0..a5 in 16.16) of the cursor entry's face and mask i;
// false when the anchors give no usable map.
bool maskComputeMaps(int maskIndex, int W, int H, int32_t forward[6], int32_t inverse[6]);

void imageAffineTransformation(int w, int h, const unsigned char* maskFrame, int W, int H,
                               unsigned char* frame, const int32_t* forward,
                               const int32_t* inverse, int format);
void imageAffineTransformationAYUV422(int w, int h, const unsigned char* maskFrame, int W, int H,
                                      unsigned char* frame, const int32_t* forward,
                                      const int32_t* inverse);
void imageAffineTransformationAYUV420P(int w, int h, const unsigned char* maskFrame, int W, int H,
                                       unsigned char* frame, const int32_t* forward,
                                       const int32_t* inverse);
void imageAffineTransformationAYUV420SP(int w, int h, const unsigned char* maskFrame, int W,
                                        int H, unsigned char* frame, const int32_t* forward,
                                        const int32_t* inverse);

#endif

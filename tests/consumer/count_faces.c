/* A consumer of the installed library, in plain C: detects the faces of a
 * 24-bit BMP picture and prints their number. With a second argument the exit
 * status tells whether that many faces were found.
 *   count_faces picture.bmp [expected] */
#include <stdio.h>
#include <stdlib.h>

#include <lynface/detection.h>
#include <lynface/engine.h>
#include <lynface/imaging.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s picture.bmp [expected-faces]\n", argv[0]);
    return 2;
  }
  caByteImage picture = {0, 0, 0, NULL};
  if (LoadBmpFile_rgb_1(argv[1], &picture) != 1) {
    fprintf(stderr, "%s: not a 24-bit BMP\n", argv[1]);
    return 2;
  }
  unsigned char* luma = malloc((size_t)picture.width * (size_t)picture.height);
  if (!luma) return 2;
  CSC_BGR24_to_Y(picture.data, picture.width, picture.height, luma);

  FaceEngineInfo info;
  caIF_FaceEngineInit(&info, 1, 3, 20, 1);
  caIF_FaceEngineReInit(&info);
  int rc = caIF_RunFaceDetection(luma, picture.width, picture.height, &info, 0);
  int faces = rc == 1 ? info.nFaceNum : -1;
  printf("%s: %dx%d, %d faces\n", argv[1], picture.width, picture.height, faces);
  for (int i = 0; i < faces; ++i)
    printf("  face %d: x=%d y=%d w=%d h=%d\n", i, info.prcFace[i].x, info.prcFace[i].y,
           info.prcFace[i].width, info.prcFace[i].height);
  caIF_FaceEngineRelease(&info);
  free(luma);
  free(picture.data);
  if (argc > 2) return faces == atoi(argv[2]) ? 0 : 1;
  return faces >= 0 ? 0 : 1;
}

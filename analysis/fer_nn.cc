#include "analysis/fer_nn.h"

#include <cstdlib>

#include "engine/log.h"

extern "C" {

int g_iFeatureNum = 1033;
int g_w1_size = 0;
int g_w2_size = 0;
int g_w3_size = 0;
int* g_w1_int = nullptr;
int* g_w2_int = nullptr;
int* g_w3_int = nullptr;
unsigned char* g_pMaskedFT = nullptr;
int g_FER_Init = 0;
double g_FERScore[4] = {0, 0, 0, 0};

int caFER_NN_Init(void) {
  if (g_FER_Init) {
    LOGD("caFER_NN_Init : INIT FER Engine FAIL, Already initialized");
    return 1;
  }
  g_w1_size = 50;
  g_w2_size = 20;
  g_w3_size = 4;
  // One more entry per layer for the bias unit.
  if (!g_w1_int) g_w1_int = static_cast<int*>(std::calloc(g_w1_size + 1, sizeof(int)));
  if (!g_w2_int) g_w2_int = static_cast<int*>(std::calloc(g_w2_size + 1, sizeof(int)));
  if (!g_w3_int) g_w3_int = static_cast<int*>(std::calloc(g_w3_size + 1, sizeof(int)));
  if (!g_pMaskedFT) g_pMaskedFT = static_cast<unsigned char*>(std::calloc(g_iFeatureNum, 1));
  // Evaluation writes these arrays without checking them: an initialised
  // network must have all four.
  if (!g_w1_int || !g_w2_int || !g_w3_int || !g_pMaskedFT) return 0;
  g_FER_Init = 1;
  LOGD("caFER_NN_Init : INIT FER Engine SUCCESS");
  return 1;
}

void caFER_NN_Clear(void) {
  if (!g_FER_Init) {
    LOGD("caFER_NN_Clear : Clear FER Engine FAIL, Already released");
    return;
  }
  std::free(g_w1_int);
  std::free(g_w2_int);
  std::free(g_w3_int);
  std::free(g_pMaskedFT);
  g_w1_int = g_w2_int = g_w3_int = nullptr;
  g_pMaskedFT = nullptr;
  g_FER_Init = 0;
  LOGD("caFER_NN_Clear : Clear FER Engine SUCCESS");
}

}  // extern "C"

// Expression network: process-wide state and its lifecycle.
//
// The network (1033 inputs, hidden layers of 50 and 20 logistic units scaled
// to 0..1024, 4 linear outputs) keeps its activations and input vector in
// process-wide arrays, allocated by caFER_NN_Init and freed by
// caFER_NN_Clear; the engine's base-form initialisation and release call
// them. Shared by all engine records; not re-entrant.
#ifndef LYNFACE_ANALYSIS_FER_NN_H
#define LYNFACE_ANALYSIS_FER_NN_H

#ifdef __cplusplus
extern "C" {
#endif

extern int g_iFeatureNum;   // number of network inputs (1033)
extern int g_w1_size;       // first hidden layer units (50 once initialised)
extern int g_w2_size;       // second hidden layer units (20)
extern int g_w3_size;       // outputs (4)
extern int* g_w1_int;       // g_w1_size + 1 activations, the last the bias unit
extern int* g_w2_int;       // g_w2_size + 1 activations, the last the bias unit
extern int* g_w3_int;       // g_w3_size + 1 entries
extern unsigned char* g_pMaskedFT;  // the g_iFeatureNum-byte input vector
extern int g_FER_Init;      // 1 while the network is initialised
extern double g_FERScore[4];  // output scores of the last plain evaluation

// Sets the layer sizes and allocates the arrays (where not yet present).
// 1 on success or when already initialised; 0 when an array cannot be
// allocated (the network then stays uninitialised).
int caFER_NN_Init(void);
// Frees the arrays and marks the network uninitialised.
void caFER_NN_Clear(void);

#ifdef __cplusplus
}

#include <cstddef>
#include <cstdint>

// Layer shapes of the constant weights: per unit its input weights, then
// the bias weight.
constexpr int kFerInputs = 1033;
constexpr int kFerHidden1 = 50;
constexpr int kFerHidden2 = 20;
constexpr int kFerOutputs = 4;
constexpr int kFerGridRows = 40;  // along the eye line
constexpr int kFerGridCols = 50;  // across it, downwards

// Weights file image, little-endian int32 in this order. Fixed-point scales:
// the first layer's input sums are taken >> 18 and its bias weight / 1024,
// the second layer's sums (activations 0..1024, bias unit 1024) >> 20, the
// outputs are raw sums.
struct fer_Weights {
  int32_t w1[kFerHidden1 * (kFerInputs + 1)];
  int32_t w2[kFerHidden2 * (kFerHidden1 + 1)];
  int32_t w3[kFerOutputs * (kFerHidden2 + 1)];
  int32_t mask[kFerGridRows * kFerGridCols];  // 1 where a grid sample is an input
};
constexpr size_t kFerWeightsBytes =
    4 * (kFerHidden1 * (kFerInputs + 1) + kFerHidden2 * (kFerHidden1 + 1) +
         kFerOutputs * (kFerHidden2 + 1) + kFerGridRows * kFerGridCols);
static_assert(sizeof(fer_Weights) == kFerWeightsBytes, "packed weights layout");

// Decodes a weights file image. 1, or 0 when the size is wrong or the mask
// is not 0/1 with exactly 1033 ones (out then unspecified).
int fer_weightsFromBytes(const unsigned char* bytes, size_t size, fer_Weights* out);
// The weights the network uses: the ones installed by fer_setWeights, else
// the compiled-in ones (decoded once); without usable compiled-in weights,
// all-zero weights over the first 1033 grid samples (every face code 0).
const fer_Weights* fer_getWeights();
// Installs weights (borrowed; null restores the compiled-in ones).
void fer_setWeights(const fer_Weights* w);

// The four reordered outputs (output 0, 3, 1, 2) of the integer network for
// an input vector under the given weights, and the arrays it fills: the
// activations go to h1 (51 entries) and h2 (21). Shared by both forms.
void fer_forward(const fer_Weights* w, const unsigned char* input, int* h1, int* h2,
                 double out[4]);
// The sampling of caFER_NN_FaceNormalize_fixed under a given mask.
void fer_sample(const unsigned char* plane, int width, int height, const int32_t* mask,
                unsigned char* out, int leftX, int leftY, int rightX, int rightY);

// Compiled-in weights image (tables/fer_nn_weights.bin, generated source).
extern "C" const unsigned char g_fer_nnWeightsData[];
extern "C" const unsigned int g_fer_nnWeightsSize;
#endif

#endif

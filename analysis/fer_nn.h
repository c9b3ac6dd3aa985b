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
#endif

#endif

// Compiled-in eye classifier. No trained table yet: the size is 0 and the
// eye searches fall back to a table that rejects every window.
#include <cstddef>

extern "C" const unsigned char g_ed_eyeTableData[1] = {0};
extern "C" const size_t g_ed_eyeTableSize = 0;

// Feature comparison: weighted block correlations (CGL), the mean cosine of
// the two halves (KPL), and in mode 4 their fusion by the likelihood ratio
// of two Gaussian mixtures mapped onto 0..1023.
#include <cmath>

#include "engine/api_lock.h"
#include "recognition/fr_model.h"

// Same-person mixture: mean (CGL, KPL), quadratic form A B C D, weight w,
// normaliser z.
const FrFusionSame kFrFusionSame[FR_FUSION_SAME] = {
    {729.348583628419, 806.980368517065, 0.0131492784164115, -0.0043056562370574,
     -0.0043056562370574, 0.00256003658399167, 0.0868105361717137, 0.000618946149288767},
    {816.094561625276, 816.962661808431, 0.0166133669860288, -0.00361920895100244,
     -0.00361920895100244, 0.00373699490703503, 0.056692011393153, 0.00111391854956074},
    {754.787066697882, 799.446950957762, 0.00458568707926992, -0.00194753033190915,
     -0.00194753033190915, 0.00246087726030089, 0.0872959999043043, 0.000435629456379732},
    {771.007498862917, 809.207410887313, 0.00280749344172943, -0.000679959939865778,
     -0.000679959939865778, 0.00426572119586524, 0.0934536920576098, 0.000540040625179592},
    {789.323570026413, 782.118531415537, 0.0029174465758717, 0.000976062889093157,
     0.000976062889093157, 0.00245085355920608, 0.0934595453293287, 0.000396213843361804},
    {757.893599721062, 824.605276991596, 0.000518864558325214, 8.05435249838552e-05,
     8.05435249838552e-05, 0.00179496074641049, 0.0884613835449632, 0.000153058263303507},
    {737.712427237425, 739.308897566569, 0.00064166704773484, -0.000140886144526382,
     -0.000140886144526053, 0.00223767986871648, 0.135966697967781, 0.000189387462886158},
    {823.101572459521, 853.464379438842, 0.00212423758294796, -0.000849251972554159,
     -0.000849251972554159, 0.00129235275938588, 0.106029724868864, 0.000226427505700048},
    {807.862780122246, 871.871738615166, 0.00230239276576079, 0.00410659830231678,
     0.00410659830231119, 0.0281811932440349, 0.0758999527110755, 0.00110288778401789},
    {791.391625776893, 837.822939875763, 0.00280383752290341, 0.00296325226166649,
     0.00296325226166649, 0.00600421025931942, 0.0775919336589312, 0.000451673934832349},
    {718.412463828136, 675.309709137679, 0.000671408880503099, -0.00047764837317532,
     -0.00047764837317532, 0.000936094082435735, 0.0983385223922761, 0.000100702944585474},
};

// Different-persons mixture, components 1..6: mean, a (dc^2), b (dc dk),
// d (dk^2), K (weight times normaliser).
const FrFusionDiff kFrFusionDiff[FR_FUSION_DIFF] = {
    {620.677167458935, 600.59251780204, 0.000878864199437339, 3.84565191200992e-05,
     0.000984312299014839, 2.3586011304038164e-05},
    {606.078405487642, 544.285087023425, 0.00166925490388256, 0.00126783962985786,
     0.00134383124241195, 3.638834014568804e-05},
    {578.166581081892, 508.161051652446, 0.00168031061234237, 0.000583396182743008,
     0.00161587879395481, 5.1154464869900785e-05},
    {651.89371547314, 540.566396004859, 0.00158761765768896, -0.000575930008299328,
     0.0006119124115651, 2.3268363380335054e-05},
    {656.065629624448, 623.400968983354, 0.00101330035155828, -0.000303115256575453,
     0.000284353996989542, 1.3520026147672375e-05},
    {575.098604687804, 455.358919366247, 0.000751159355933083, -0.000387169692633424,
     0.00134175990192781, 2.4127107998525983e-05},
};

namespace {

// ln(ratio) to score: 480 + 23.083120654223414 ln(ratio).
constexpr double kFusionOffset = 480.0;
// A doubled likelihood ratio adds 16 points: a ratio of 1 scores 480, 2 scores 496 and 1/2 scores
// 464.
constexpr double kFusionScale = 23.083120654223414;

}  // namespace

// For two blocks scaled to length 4096 the result is about 4096 times their cosine, because the
// dot product of equal blocks is near 2^24. Unscaled input would lose this meaning.
int _CGL_CalcCorrelation(const int32_t* a, const int32_t* b, int n) {
  if (n < 1) return 0;
  uint32_t s = 0;
  for (int i = 0; i < n; ++i) s += static_cast<uint32_t>(a[i]) * static_cast<uint32_t>(b[i]);
  return static_cast<int32_t>(s) >> 12;
}

// Yields about -1024 to 1024. For equal vectors each block gives close to 4096; times the weight
// total of 128 that is 2^19, and the shift by 9 brings it to 1024.
int _compareCGL(const int32_t* a, const int32_t* b) {
  uint32_t s = 0;
  for (int j = 0; j < FR_CGL_BLOCKS; ++j)
    s += static_cast<uint32_t>(_ParamForCGL_m_fu_ws_only[j]) *
         static_cast<uint32_t>(_CGL_CalcCorrelation(a + FR_CGL_OUT * j, b + FR_CGL_OUT * j,
                                                    FR_CGL_OUT));
  return static_cast<int32_t>(s) >> 9;
}

// Maps the cosine of two 70-element halves to 512 + 512 cos. Each norm is divided by 32, so p is
// the product of the lengths over 1024 and dot / p is the cosine times 1024. Two equal halves of
// length 3200 give na = nb = 100, p = 10000, dot = 10240000 and a result of 1024.
float CSL_CosDist(const int32_t* a, const int32_t* b) {
  int64_t qa = 0, qb = 0;
  for (int i = 0; i < 70; ++i) {
    qa += static_cast<int64_t>(a[i]) * a[i];
    qb += static_cast<int64_t>(b[i]) * b[i];
  }
  // The squared sum is rounded to float before the root, and the root is cut to an integer before
  // the shift. Changing either rounding can move scores slightly.
  const int64_t na = static_cast<int64_t>(std::sqrt(static_cast<double>(static_cast<float>(qa)))) >> 5;
  const int64_t nb = static_cast<int64_t>(std::sqrt(static_cast<double>(static_cast<float>(qb)))) >> 5;
  const float p = static_cast<float>(na * nb);
  // A half shorter than 32 has no usable scaled norm: its cosine counts as 0.
  if (p == 0.0f) return 512.0f;
  float dot = 0.0f;
  for (int i = 0; i < 70; ++i) dot += static_cast<float>(static_cast<int64_t>(a[i]) * b[i]);
  return 512.0f + (dot / p) * 0.5f;
}

// Both vectors need 140 elements. Each half is normalised by itself, so a half with large values
// cannot outweigh the other. Cosines of 0.5 and 0.25 give 768 and 640, hence a score of 704.
int CSL_SimScore(const int32_t* a, const int32_t* b) {
  const float s1 = CSL_CosDist(a, b);
  const float s2 = CSL_CosDist(a + 70, b + 70);
  const float m = (s1 + s2) * 0.5f;
  return static_cast<int>(static_cast<double>(m) + 0.5);
}

int _compareKPL(const int32_t* a, const int32_t* b) { return CSL_SimScore(a, b); }

// Both inputs must be on the 0 to 1024 scale of the single scores, as the mixture means are. The
// result rises with the ratio of the same-person density to the different-persons density at the
// point (c, k).
float _compare_fusion(int c, int k) {
  const double dcv = c, dkv = k;
  double num = 0;
  for (const FrFusionSame& m : kFrFusionSame) {
    const double dc = dcv - m.mc, dk = dkv - m.mk;
    // B and C are the two off-diagonal entries of the quadratic form, so they share one dc * dk
    // term. In the other table b already holds the whole cross coefficient.
    const double q = m.A * dc * dc + ((m.C + m.B) * dc + m.D * dk) * dk;
    num = num + (m.w * m.z) * std::exp(-0.5 * q);
  }
  double e[6];
  for (int i = 0; i < 6; ++i) {
    const FrFusionDiff& m = kFrFusionDiff[i];
    const double dc = dcv - m.mc, dk = dkv - m.mk;
    e[i] = std::exp(-0.5 * (m.a * dc * dc + (m.d * dk + m.b * dc) * dk));
  }
  double den = 0;
  // Floating-point sums depend on their order, so adding from the last component to the first is
  // part of the exact result.
  for (int i = 5; i >= 0; --i) den = den + e[i] * kFrFusionDiff[i].K;
  float score = static_cast<float>(kFusionOffset + kFusionScale * std::log(num / den));
  // The negated test also catches NaN, which a plain "greater than" would let through; NaN and
  // positive infinity both become 1023. A ratio of zero gives negative infinity, which the next
  // line turns into 0.
  if (!(score <= 1023.0f)) score = 1023.0f;
  if (score < 0.0f) score = 0.0f;
  return score;
}

// The mode decides how the vectors are read: mode 1 expects CGL values, mode 3 the 140 descriptor
// values at the start, and mode 4 both in sequence. Both vectors must have been extracted for the
// mode now set, as no length or type is checked. A null pointer or another mode gives 0, the same
// value as the lowest score.
int caIF_CompareFeatureVector(const int* a, const int* b) {
  LYNFACE_API_LOCK();
  if (!a || !b) return 0;
  switch (g_FRMode) {
    case 1: {
      // Moves -1024..1024 to 0..1024, so unrelated vectors land near 512. Rounding can push the
      // correlation just past the lower end: -1025 becomes -1 here and is raised to 0.
      const int s = (_compareCGL(a, b) + 1024) >> 1;
      return s < 0 ? 0 : s;
    }
    case 3: {
      const int s = _compareKPL(a, b);
      return s < 0 ? 0 : s;
    }
    case 4: {
      int c = (_compareCGL(a, b) + 1024) >> 1;
      if (c < 0) c = 0;
      int k = _compareKPL(a + FR_CGL_DIM, b + FR_CGL_DIM);
      if (k < 0) k = 0;
      // The cast drops the fraction, so a fused score of 614.9 is returned as 614.
      return static_cast<int>(_compare_fusion(c, k));
    }
    default:
      return 0;
  }
}

// Treats 1024 as 100 percent and compares by cross-multiplying, which avoids rounding; 64-bit
// products cannot overflow. At 60 percent the limit is 61440, so 615 passes and 614 fails. At 100
// percent a score of 1024 is needed, above the fused maximum of 1023.
int lynface_fr_same_person(int score, int threshold_percent) {
  return static_cast<int64_t>(score) * 100 >= static_cast<int64_t>(threshold_percent) * 1024;
}

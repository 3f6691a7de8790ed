// The one place the programs use the processor's vector instructions, and the
// one switch for them: TINT_SIMD (a build option, on by default). With it on
// and SSE2 at hand (every x86-64 processor), Pair and Lanes are one SSE2
// register and pairsToBytes16 converts with SSE2; otherwise Pair and Lanes
// are two plain doubles and the callers use their scalar loops. Either way every operation is made on
// each double alone, with the same rounding, so the results are the same bits:
// the tests hold both forms to that (the sanitizer build has SIMD off).
//
// Vector code here is written with the SSE2 intrinsics, which GCC and Clang
// both take; nothing else in the tree includes them.
#pragma once

#include <cmath>
#include <cstdint>

#if TINT_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#define TINT_SSE2 1
#else
#define TINT_SSE2 0
#endif

namespace tint {

// Two doubles side by side, each operation made on each alone.
#if TINT_SSE2
struct Pair {
  __m128d v;
};
inline Pair pairAt(const double* p) { return {_mm_loadu_pd(p)}; }
inline void store(double* p, Pair x) { _mm_storeu_pd(p, x.v); }
inline Pair pairOf(double low, double high) { return {_mm_set_pd(high, low)}; }
inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline double low(Pair x) { return _mm_cvtsd_f64(x.v); }
inline double high(Pair x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x.v, x.v)); }
#else
struct Pair {
  double low, high;
};
inline Pair pairAt(const double* p) { return {p[0], p[1]}; }
inline void store(double* p, Pair x) { p[0] = x.low, p[1] = x.high; }
inline Pair pairOf(double low, double high) { return {low, high}; }
inline Pair operator+(Pair a, Pair b) { return {a.low + b.low, a.high + b.high}; }
inline Pair operator-(Pair a, Pair b) { return {a.low - b.low, a.high - b.high}; }
inline Pair operator*(Pair a, Pair b) { return {a.low * b.low, a.high * b.high}; }
inline double low(Pair x) { return x.low; }
inline double high(Pair x) { return x.high; }
#endif
inline Pair both(double x) { return pairOf(x, x); }

#if TINT_SSE2
namespace simd_detail {
// Two values rounded and clamped as sampleToByte does (image/sample.h):
// clamp (maxpd gives its second operand, 0, for a NaN, and +0 for -0),
// truncate, and add one where the fraction is at least a half. The two
// results are in the low two 32-bit lanes.
inline __m128i twoToBytes(const double* p) {
  const __m128d clamped = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(p), _mm_setzero_pd()), _mm_set1_pd(255.0));
  const __m128i whole = _mm_cvttpd_epi32(clamped);
  const __m128d fraction = _mm_sub_pd(clamped, _mm_cvtepi32_pd(whole));
  // The comparison gives all ones (-1) per 64-bit lane; its low halves line
  // up with the two whole numbers, and subtracting -1 adds one.
  const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(fraction, _mm_set1_pd(0.5))), 0x08);
  return _mm_sub_epi32(whole, up);
}
}  // namespace simd_detail

// Sixteen values to sixteen bytes, each as sampleToByte converts it. Every
// value is 0..255 by then, so the saturating packs change none of them.
inline void pairsToBytes16(const double* values, std::uint8_t* bytes) {
  __m128i quads[4];
  for (int k = 0; k < 4; ++k) {
    quads[k] = _mm_unpacklo_epi64(simd_detail::twoToBytes(values + 4 * k), simd_detail::twoToBytes(values + 4 * k + 2));
  }
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(quads[0], quads[1]), _mm_packs_epi32(quads[2], quads[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), packed);
}
#endif

// Lanes: a Pair with the rest of a double's arithmetic (division, square
// root, sign, comparisons giving a mask per lane, selection by a mask), for
// a formula written once for double and for Lanes (check/colour.cpp's
// CIEDE2000), whose two lanes are then two evaluations of it, each with its
// own bits. Comparisons give false for not-a-number, as those of doubles do.
struct Lanes {
  Lanes(double x) : p(both(x)) {}  // both lanes; implicit, so constants read as in the formula
  Lanes(Pair x) : p(x) {}
  Pair p;
};

inline Lanes operator+(Lanes a, Lanes b) { return a.p + b.p; }
inline Lanes operator-(Lanes a, Lanes b) { return a.p - b.p; }
inline Lanes operator*(Lanes a, Lanes b) { return a.p * b.p; }

#if TINT_SSE2
// All ones in a lane where true.
struct LaneMask {
  __m128d v;
};
inline __m128d signBits() { return _mm_set1_pd(-0.0); }
inline Lanes operator/(Lanes a, Lanes b) { return Pair{_mm_div_pd(a.p.v, b.p.v)}; }
inline Lanes operator-(Lanes x) { return Pair{_mm_xor_pd(x.p.v, signBits())}; }
inline Lanes sqrtOf(Lanes x) { return Pair{_mm_sqrt_pd(x.p.v)}; }
inline Lanes fabsOf(Lanes x) { return Pair{_mm_andnot_pd(signBits(), x.p.v)}; }
inline Lanes copysignOf(Lanes magnitude, Lanes sign) {
  return Pair{_mm_or_pd(_mm_andnot_pd(signBits(), magnitude.p.v), _mm_and_pd(signBits(), sign.p.v))};
}
inline LaneMask operator<(Lanes a, Lanes b) { return {_mm_cmplt_pd(a.p.v, b.p.v)}; }
inline LaneMask operator<=(Lanes a, Lanes b) { return {_mm_cmple_pd(a.p.v, b.p.v)}; }
inline LaneMask operator>(Lanes a, Lanes b) { return {_mm_cmpgt_pd(a.p.v, b.p.v)}; }
inline LaneMask operator>=(Lanes a, Lanes b) { return {_mm_cmpge_pd(a.p.v, b.p.v)}; }
inline LaneMask operator==(Lanes a, Lanes b) { return {_mm_cmpeq_pd(a.p.v, b.p.v)}; }
inline LaneMask operator&&(LaneMask a, LaneMask b) { return {_mm_and_pd(a.v, b.v)}; }
inline LaneMask operator||(LaneMask a, LaneMask b) { return {_mm_or_pd(a.v, b.v)}; }
inline LaneMask operator!(LaneMask a) { return {_mm_xor_pd(a.v, _mm_castsi128_pd(_mm_set1_epi32(-1)))}; }
inline Lanes select(LaneMask m, Lanes a, Lanes b) {
  return Pair{_mm_or_pd(_mm_and_pd(m.v, a.p.v), _mm_andnot_pd(m.v, b.p.v))};
}
inline int bitsOf(LaneMask m) { return _mm_movemask_pd(m.v); }
#else
struct LaneMask {
  bool low, high;
};
template <class Op>
Lanes eachOf(Lanes a, Lanes b, Op op) {
  return pairOf(op(low(a.p), low(b.p)), op(high(a.p), high(b.p)));
}
template <class Op>
LaneMask whetherEach(Lanes a, Lanes b, Op op) {
  return {op(low(a.p), low(b.p)), op(high(a.p), high(b.p))};
}
inline Lanes operator/(Lanes a, Lanes b) {
  return eachOf(a, b, [](double x, double y) { return x / y; });
}
inline Lanes operator-(Lanes x) { return pairOf(-low(x.p), -high(x.p)); }
inline Lanes sqrtOf(Lanes x) { return pairOf(std::sqrt(low(x.p)), std::sqrt(high(x.p))); }
inline Lanes fabsOf(Lanes x) { return pairOf(std::fabs(low(x.p)), std::fabs(high(x.p))); }
inline Lanes copysignOf(Lanes magnitude, Lanes sign) {
  return eachOf(magnitude, sign, [](double x, double y) { return std::copysign(x, y); });
}
inline LaneMask operator<(Lanes a, Lanes b) {
  return whetherEach(a, b, [](double x, double y) { return x < y; });
}
inline LaneMask operator<=(Lanes a, Lanes b) {
  return whetherEach(a, b, [](double x, double y) { return x <= y; });
}
inline LaneMask operator>(Lanes a, Lanes b) {
  return whetherEach(a, b, [](double x, double y) { return x > y; });
}
inline LaneMask operator>=(Lanes a, Lanes b) {
  return whetherEach(a, b, [](double x, double y) { return x >= y; });
}
inline LaneMask operator==(Lanes a, Lanes b) {
  return whetherEach(a, b, [](double x, double y) { return x == y; });
}
inline LaneMask operator&&(LaneMask a, LaneMask b) { return {a.low && b.low, a.high && b.high}; }
inline LaneMask operator||(LaneMask a, LaneMask b) { return {a.low || b.low, a.high || b.high}; }
inline LaneMask operator!(LaneMask a) { return {!a.low, !a.high}; }
inline Lanes select(LaneMask m, Lanes a, Lanes b) {
  return pairOf(m.low ? low(a.p) : low(b.p), m.high ? high(a.p) : high(b.p));
}
inline int bitsOf(LaneMask m) { return (m.low ? 1 : 0) | (m.high ? 2 : 0); }
#endif

inline bool inLane(LaneMask m, int k) { return ((bitsOf(m) >> k) & 1) != 0; }
inline bool anyOf(LaneMask m) { return bitsOf(m) != 0; }
inline bool allOf(LaneMask m) { return bitsOf(m) == 3; }
// f of each lane where `where` is true, 0 in the others.
template <class F>
Lanes eachLane(LaneMask where, Lanes x, F f) {
  return pairOf(inLane(where, 0) ? f(low(x.p)) : 0.0, inLane(where, 1) ? f(high(x.p)) : 0.0);
}
// ifTrue() where the mask is true, ifFalse() where not: for lanes both
// computed, then selected.
template <class IfTrue, class IfFalse>
Lanes choose(LaneMask m, IfTrue ifTrue, IfFalse ifFalse) {
  return select(m, ifTrue(), ifFalse());
}

}  // namespace tint

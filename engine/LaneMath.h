#pragma once

// Four-lane single-precision helpers on SSE2 (the x86-64 baseline), for the loops of the engine
// that evaluate the same curve for many samples at once. GCC's vector extensions give the
// arithmetic operators and the lane-wise comparisons (-1 for true, 0 for false).

#include <emmintrin.h>

#include <cstdint>

namespace LaneMath
{
typedef float Floats __attribute__ ((vector_size (16)));
typedef int32_t Ints __attribute__ ((vector_size (16)));
typedef double Doubles __attribute__ ((vector_size (16)));

inline Floats splat (float v) noexcept { return Floats { v, v, v, v }; }
inline Doubles splat2 (double v) noexcept { return Doubles { v, v }; }

// Lane-wise choice: where the mask is set, a, elsewhere b.
inline Floats select (Ints mask, Floats a, Floats b) noexcept
{
    return (Floats) ((mask & (Ints) a) | (~mask & (Ints) b));
}

// (a < b) ? b : a in every lane, as std::max (a, b) chooses.
inline Floats maxOf (Floats a, Floats b) noexcept
{
    return select (a < b, b, a);
}

// The natural logarithm of a positive, finite, normal x to about one unit in the last place: x
// is split into a mantissa in [sqrt(1/2), sqrt(2)) and a power of two, and log(1 + f) of the
// mantissa comes from a degree-8 polynomial. Other lanes give a finite value of no meaning.
inline Floats logPositive (Floats x) noexcept
{
    const Ints bits = (Ints) x;
    const Ints exponent = ((Ints) _mm_srli_epi32 ((__m128i) bits, 23)) - 126;
    const Floats mantissa = (Floats) ((bits & 0x007fffff) | 0x3f000000); // in [0.5, 1)

    const Ints small = mantissa < splat (0.707106781186547524f);
    const Floats e = __builtin_convertvector (exponent + small, Floats); // small adds -1
    // 2m - 1 or m - 1, both exact.
    const Floats f = (mantissa + select (small, mantissa, splat (0.0f))) - 1.0f;

    const Floats z = f * f;
    Floats p = splat (7.0376836292e-2f);
    p = p * f - 1.1514610310e-1f;
    p = p * f + 1.1676998740e-1f;
    p = p * f - 1.2420140846e-1f;
    p = p * f + 1.4249322787e-1f;
    p = p * f - 1.6668057665e-1f;
    p = p * f + 2.0000714765e-1f;
    p = p * f - 2.4999993993e-1f;
    p = p * f + 3.3333331174e-1f;

    Floats y = p * f * z;
    y = y + e * -2.12194440e-4f;
    y = y + z * -0.5f;
    return (f + y) + e * 0.693359375f;
}

// e^x for -87 <= x <= 0 to about one unit in the last place: a power of two and a remainder of
// at most ln 2 / 2, whose exponential a degree-6 polynomial gives. Lanes outside the range give a
// value of no meaning.
inline Floats expNonPositive (Floats x) noexcept
{
    const Floats t = x * 1.44269504088896341f;
    const Ints ni = (Ints) _mm_cvttps_epi32 ((__m128) (t - 0.5f)); // nearest integer (t <= 0)
    const Floats n = __builtin_convertvector (ni, Floats);
    const Floats r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
    const Floats r2 = r * r;
    Floats p = splat (1.9875691500e-4f);
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const Floats e = p * r2 + r + 1.0f;

    // 2^n, built in the exponent field.
    const Floats scale = (Floats) ((Ints) _mm_slli_epi32 ((__m128i) (ni + 127), 23));
    return e * scale;
}
} // namespace LaneMath

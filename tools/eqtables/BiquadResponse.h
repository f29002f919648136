#pragma once

// Magnitude of a designed second-order section, in a form that stays accurate at frequencies far
// below the sample rate (where 1 + a1 + a2 and b0 + b1 + b2 are tiny):
//   |B|^2 = (b0 + b1 + b2)^2 - 4 (b0 b1 + 4 b0 b2 + b1 b2) phi + 16 b0 b2 phi^2,  phi = sin^2(w / 2)
// and likewise for the denominator with a0 = 1.

#include "engine/eq/EqBiquadDesign.h"

#include <cmath>

namespace EqFit
{
// The three coefficients of |B|^2 and |A|^2 as polynomials in phi.
struct PowerForms
{
    double n[3];
    double d[3];
};

inline PowerForms powerForms (const BiquadCoefficients& k)
{
    const double sb = k.b0 + k.b1 + k.b2;
    const double sa = 1.0 + k.a1 + k.a2;
    return { { sb * sb, -4.0 * (k.b0 * k.b1 + 4.0 * k.b0 * k.b2 + k.b1 * k.b2), 16.0 * k.b0 * k.b2 },
             { sa * sa, -4.0 * (k.a1 + 4.0 * k.a2 + k.a1 * k.a2), 16.0 * k.a2 } };
}

inline double phiAt (double frequencyHz, double sampleRate)
{
    const double s = std::sin (3.14159265358979323846 * frequencyHz / sampleRate);
    return s * s;
}

inline double powerRatio (const PowerForms& f, double phi)
{
    return (f.n[0] + (f.n[1] + f.n[2] * phi) * phi) / (f.d[0] + (f.d[1] + f.d[2] * phi) * phi);
}

inline double magnitudeDb (const BiquadCoefficients& k, double frequencyHz, double sampleRate)
{
    return 10.0 * std::log10 (powerRatio (powerForms (k), phiAt (frequencyHz, sampleRate)));
}
} // namespace EqFit

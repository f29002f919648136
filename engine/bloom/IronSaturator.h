#pragma once

#include "engine/bloom/IronKernelState.h"
#include "engine/bloom/LogCosh.h"

#include <cmath>

// Coefficients of the Iron saturator, derived from the engine constants and the kernel rate.
// Declared in the order the engine keeps them.
struct IronCoefficients
{
    double ironSmoothing4x = 0.0;     // feedback smoothing at four times the kernel rate
    double ironDcCoefficient4x = 0.0; // 20 Hz tracker at four times the kernel rate
    double ironScale = 0.0;           // tanh scale c
    double ironBias = 0.0;            // bias b
    double ironTanhBias = 0.0;        // tanh (c b)
    double ironSlope = 1.0;           // 1 - tanh (c b)^2, the slope at 0
    double ironFeedback = 0.0;        // feedback gain
    double ironSmoothing = 0.0;       // feedback smoothing at the kernel rate
    double ironSmoothing2x = 0.0;     // feedback smoothing at twice the kernel rate
    double ironDcCoefficient2x = 0.0; // 20 Hz tracker at twice the kernel rate
};

// The saturator's nonlinear residual: the biased tanh with its value and slope at 0 removed,
// f(x) = (tanh (c (x + b)) - tanh (c b)) / c - s x.
inline double ironResidual (const IronCoefficients& k, double x) noexcept
{
    return (std::tanh (k.ironScale * (x + k.ironBias)) - k.ironTanhBias) / k.ironScale - k.ironSlope * x;
}

// The antiderivative of ironResidual, in the log-cosh form that stays finite for any input:
// with r = |c (x + b)|, F(x) = (log1p (exp (-2 r)) + r - ln 2) / c^2 - x tanh (c b) / c - s x^2 / 2,
// the log cosh taken from its table to double precision.
inline double ironAntiderivative (const IronCoefficients& k, const LogCoshTable& logCosh, double x) noexcept
{
    const auto c = k.ironScale;
    const auto r = std::abs (c * (x + k.ironBias));
    return logCosh (r) / (c * c) - x * k.ironTanhBias / c - 0.5 * k.ironSlope * x * x;
}

inline double ironAntiderivative (const IronCoefficients& k, double x) noexcept
{
    return ironAntiderivative (k, LogCoshTable::get(), x);
}

// The anti-aliased residual for input u, given u's antiderivative: the difference quotient of
// the antiderivative over the step from the previous input, the residual at the midpoint when
// the step is 1e-6 or less, and the residual itself on the first sample after a reset.
inline double ironAdaaResidual (const IronCoefficients& k, double& lastInput, double& lastAntiderivative,
                                bool& primed, double u, double antiderivative) noexcept
{
    double y;

    if (! primed)
    {
        y = ironResidual (k, u);
        primed = true;
    }
    else
    {
        const auto d = u - lastInput;
        y = std::abs (d) > 1.0e-6 ? (antiderivative - lastAntiderivative) / d
                                  : ironResidual (k, 0.5 * (lastInput + u));
    }

    lastInput = u;
    lastAntiderivative = antiderivative;
    return y;
}

inline double ironAdaaStep (const IronCoefficients& k, IronAdaaRecord& r, double u) noexcept
{
    return ironAdaaResidual (k, r.lastInput, r.lastAntiderivative, r.primed, u, ironAntiderivative (k, u));
}

/*
 * Turns one section's frequency, Q and gain into normalised biquad coefficients with the cookbook
 * formulas, sharing A, w0 and its cosine and sine among the three shapes.
 */
#include "engine/eq/EqBiquadDesign.h"

#include <cmath>

BiquadCoefficients designBiquad (SectionType type, double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    // Without a usable rate there is nothing to design for: pass the signal through rather than
    // produce coefficients that are not numbers.
    if (! (sampleRate > 0.0))
        return {};

    constexpr double pi = 3.14159265358979323846;
    // A is the square root of the linear gain: 6 dB gives 10^0.15, about 1.413.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * frequencyHz / sampleRate;
    const double c = std::cos (w0);
    const double s = std::sin (w0);

    BiquadCoefficients k;

    if (type == SectionType::peak)
    {
        // The gain scales alpha up in the numerator and down in the denominator, so flipping the
        // gain's sign swaps the b and a coefficients.
        const double alpha = s / (2.0 * q);
        const double a0 = 1.0 + alpha / A;
        k.b0 = (1.0 + alpha * A) / a0;
        k.b1 = -2.0 * c / a0;
        k.b2 = (1.0 - alpha * A) / a0;
        k.a1 = -2.0 * c / a0;
        k.a2 = (1.0 - alpha / A) / a0;
        return k;
    }

    // The shelves use 2 sqrt(A) alpha with alpha = sin(w0) / (2 Q), which is written here as
    // sqrt(A) s / q.
    const double beta = std::sqrt (A) * s / q;

    if (type == SectionType::lowShelf)
    {
        const double a0 = (A + 1.0) + (A - 1.0) * c + beta;
        k.b0 = A * ((A + 1.0) - (A - 1.0) * c + beta) / a0;
        k.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0;
        k.b2 = A * ((A + 1.0) - (A - 1.0) * c - beta) / a0;
        k.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0;
        k.a2 = ((A + 1.0) + (A - 1.0) * c - beta) / a0;
        return k;
    }

    const double a0 = (A + 1.0) - (A - 1.0) * c + beta;
    k.b0 = A * ((A + 1.0) + (A - 1.0) * c + beta) / a0;
    k.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0;
    k.b2 = A * ((A + 1.0) + (A - 1.0) * c - beta) / a0;
    k.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0;
    k.a2 = ((A + 1.0) - (A - 1.0) * c - beta) / a0;
    return k;
}

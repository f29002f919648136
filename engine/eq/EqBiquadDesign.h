#pragma once

// Second-order section design for the equaliser: the cookbook low-shelf, peak and high-shelf
// shapes, in double precision. Plain C++ so the table generator designs with the same code.

#include "engine/eq/BandShapeTables.h"

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), already divided by a0.
struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// A gain of 0 dB gives an exact pass-through (b0 = 1, b1 = a1, b2 = a2) for every type; so does
// a sample rate of 0 or below. A type other than lowShelf or peak designs a high shelf. The
// table's Q is used as a Q for the shelves too, not as a shelf slope.
BiquadCoefficients designBiquad (SectionType type, double frequencyHz, double q, double gainDb, double sampleRate) noexcept;

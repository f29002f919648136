#pragma once

#include <cstdint>

// The FIR low-pass of each half-rate stage of the linear-phase oversampler, symmetric and with
// unit DC gain. Stage s runs between 2^s and 2^(s+1) times the base rate.
struct LinearPhaseFirTable
{
    const double* taps;
    int32_t count;
};

// Stage 0: 259 taps. Stage 1: 39-tap half-band. Stage 2: 23-tap half-band.
LinearPhaseFirTable linearPhaseFirTable (int32_t stage) noexcept;

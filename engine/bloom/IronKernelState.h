#pragma once

#include "engine/bloom/HalfBandFir.h"
#include "engine/bloom/SampleDelay.h"

#include <array>
#include <cstdint>

// A biquad in transposed direct form II, coefficients divided by a0. A new one is the identity.
struct IronBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Takes b0, b1, b2, a0, a1, a2 and divides by a0; the states stay.
    template <typename Value>
    void setCoefficients (const std::array<Value, 6>& c) noexcept
    {
        const auto a0 = (double) c[3];
        b0 = (double) c[0] / a0;
        b1 = (double) c[1] / a0;
        b2 = (double) c[2] / a0;
        a1 = (double) c[4] / a0;
        a2 = (double) c[5] / a0;
    }

    void clear() noexcept { s1 = s2 = 0.0; }
};

// The saturator's anti-aliased evaluation at one rate, one channel.
struct IronAdaaRecord
{
    double feedback = 0.0;
    double dcTrack = 0.0;
    double lastInput = 0.0;
    double lastAntiderivative = 0.0;
    bool primed = false;
    double lastLogCosh = 0.0; // log cosh |c (lastInput + b)|, the antiderivative's costly part
};

// The saturator's linear part with the same feedback and DC tracking, one rate, one channel.
struct IronLinearRecord
{
    double feedback = 0.0;
    double dcTrack = 0.0;
};

// Everything one engine instance's Iron kernel keeps between samples.
struct IronKernelState
{
    int32_t mode = 0; // 1 Air, 2 Body

    float plainFeedback[2] {};
    double plainDcTrack[2] {};
    double dcBlockIn[2] {}, dcBlockOut[2] {};
    IronBiquad preShelf[2], postShelf[2];
    IronBiquad lowTone[2], highTone[2];
    double adaaFeedback[2] {}, adaaDcTrack[2] {};
    IronLinearRecord baseLinear[2], linear2x[2], linear4x[2];
    double adaaLastInput[2] {}, adaaLastAntiderivative[2] {};
    bool adaaPrimed[2] {};
    double adaaLastLogCosh[2] {};
    IronAdaaRecord adaa2x[2], adaa4x[2];
    HalfBandFir fir31[2], fir27[2];
    SampleDelay delayDrive22[2], delayDry22[2];
    SampleDelay delayResidual14[2];
    SampleDelay delayResidual2[2];
    HalfBandFir fir15[2];
    SampleDelay delayDrive8[2], delayDry8[2];
    SampleDelay delayResidual2b[2];

    // Whether the filters (feedback, trackers, shelves) and the histories (anti-aliasing
    // records, linear models, half-bands, delays) hold only what zero input leaves in them:
    // set when they are cleared, cleared by the first non-zero kernel input.
    bool filtersAtRest = true;
    bool historyAtRest = true;

    // Designs the half-band filters and sizes every delay (allocates).
    void prepare();
};

#pragma once

#include "engine/eq/BandShape.h"
#include "engine/eq/EqBiquadDesign.h"

#include <cstdint>

// The ten inputs of a curve design: raw plain values of "lfGain", "mfFreq", "mfGain", "hfGain",
// "hpfFreq", "lpfFreq", "tmtChannel", and the switch states of "eqOn", "lfFreqHi", "hfFreqHi".
struct EqCurveInputs
{
    float lfGain = 0.0f;
    float mfFreq = 0.0f;
    float mfGain = 0.0f;
    float hfGain = 0.0f;
    float hpfFreq = 0.0f;
    float lpfFreq = 0.0f;
    float tmtChannel = 0.0f;
    bool eqOn = false;
    bool lfFreqHi = false;
    bool hfFreqHi = false;

    bool operator== (const EqCurveInputs& other) const noexcept;
    bool operator!= (const EqCurveInputs& other) const noexcept { return ! operator== (other); }
};

// |H(e^jw)| of one section, in double precision; 1 where the denominator vanishes.
double biquadMagnitude (const BiquadCoefficients& c, double omega) noexcept;

// The response the signal path has at the 48 kHz rate class: the high-pass and low-pass filters
// and the three-band equaliser designed from the class-1 tables at 48000 Hz with the channel's
// tolerance factors, whatever the host's rate. The equaliser's own lookups and designBiquad make
// the sections; nothing is redesigned while the inputs stay the same.
class EqCurveDesign
{
public:
    static constexpr double designRate = 48000.0;

    // Designs when nothing is designed yet or an input differs from the last design; true then.
    bool update (const EqCurveInputs& inputs) noexcept;

    // The designed response in dB at a frequency, -60 at the lowest.
    float responseDb (float frequencyHz) const noexcept;

    uint64_t getDesignCount() const noexcept { return designCount; }

    BiquadCoefficients curveSections[15]; // LF 0-4, MF 5-9, HF 10-14
    bool curveEqActive = false;
    BiquadCoefficients curveHpf { 0.0, 0.0, 0.0, 0.0, 0.0 };
    BiquadCoefficients curveLpf { 0.0, 0.0, 0.0, 0.0, 0.0 };
    bool curveHpfOn = false;
    bool curveLpfOn = false;
    EqCurveInputs curveInputs;
    bool curveDesigned = false;

private:
    void designBandSections (int band, const BandShape& shape, const int32_t types[5], float freqFactor,
                             float gainFactor) noexcept;

    uint64_t designCount = 0;
};

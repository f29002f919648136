#pragma once

// Shared helpers of the equaliser tests: responses of table rows, analog prototypes and a
// measurement fixture that runs impulses through the whole processor.

#include "engine/eq/BandShape.h"
#include "engine/eq/EqBiquadDesign.h"
#include "engine/RateClass.h"
#include "tools/eqtables/BandPrototype.h"
#include "tools/eqtables/BiquadResponse.h"

#include <cmath>
#include <vector>

namespace EqTest
{
// Frequencies from 20 Hz to 20 kHz, `perOctave` to the octave.
inline std::vector<double> audioBand (int perOctave)
{
    std::vector<double> f;
    const int n = (int) std::ceil (std::log2 (1000.0) * perOctave);
    for (int i = 0; i <= n; ++i)
        f.push_back (i == n ? 20000.0 : 20.0 * std::exp2 (std::log2 (1000.0) * i / n));
    return f;
}

// Response in dB of the band's sections as the equaliser designs them (frequency and gain factors
// applied, frequencies limited like ThreeBandEq does).
inline double shapeDb (const BandShape& shape, const int32_t* types, int sections, double sampleRate, double hz,
                       float freqFactor = 1.0f, float gainFactor = 1.0f)
{
    float hi = (float) (sampleRate * 0.49);
    if (sampleRate <= 48000.0 && hi > 20900.0f)
        hi = 20900.0f;

    double db = 0.0;
    for (int i = 0; i < sections; ++i)
    {
        const float f = std::fmin (std::fmax (freqFactor * shape.frequencyHz[i], 20.0f), hi);
        const auto k = designBiquad ((SectionType) types[i], f, shape.q[i], (double) (gainFactor * shape.gainDb[i]),
                                     sampleRate);
        db += EqFit::magnitudeDb (k, hz, sampleRate);
    }
    return db;
}

inline int sectionsOfClass (int rateClass) { return rateClass == 1 ? 3 : 5; }

inline double midStepHz (int k) { return 220.0 * std::pow (7000.0 / 220.0, k / 60.0); }

inline double rowGainDb (int row) { return (row - 120) / 10.0; }
} // namespace EqTest

#include "engine/ChannelTolerance.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <complex>
#include <memory>

namespace EqTest
{
// The shared processor rig with the Bloom stage kept out of the measurements.
inline const ProcessorRig::Setting bloomOut { "silkTexture", 0.0f };

inline constexpr float impulseAmplitude = 0.01f;

// Impulse response after 0.25 s of settling (trims and the tolerance gain reach their targets).
inline std::vector<float> impulseResponse (ProcessorRig& rig, double seconds = 1.0)
{
    rig.run (Signals::dc ((int) (0.25 * rig.sampleRate), 0.0f));
    return rig.run (Signals::impulse ((int) (seconds * rig.sampleRate), impulseAmplitude));
}

inline std::complex<double> spectrumAt (const std::vector<float>& h, double hz, double sampleRate)
{
    const double w = -2.0 * 3.14159265358979323846 * hz / sampleRate;
    std::complex<double> sum = 0.0, phasor = 1.0;
    const std::complex<double> step = std::polar (1.0, w);
    for (size_t n = 0; n < h.size(); ++n)
    {
        sum += (double) h[n] * phasor;
        phasor *= step;
        if ((n & 1023) == 1023)
            phasor = std::polar (1.0, w * (double) (n + 1)); // keep the rotation exact
    }
    return sum;
}

// The equaliser's response measured through the processor: the impulse response with "eqOn" on
// over the one with it off, so that every other stage (the channel's output offset among them)
// cancels out.
class EqMeasurement
{
public:
    EqMeasurement (const std::vector<float>& withEq, const std::vector<float>& withoutEq, double sampleRate)
        : on (withEq), off (withoutEq), rate (sampleRate) {}

    double db (double hz) const
    {
        return 20.0 * std::log10 (std::abs (spectrumAt (on, hz, rate)) / std::abs (spectrumAt (off, hz, rate)));
    }

private:
    std::vector<float> on, off;
    double rate;
};

// Measures the equaliser of a processor at `sampleRate` with the given plain parameter values.
inline EqMeasurement measureThroughProcessor (double sampleRate, const std::vector<std::pair<const char*, float>>& settings)
{
    std::vector<float> responses[2];
    for (int eqOn = 0; eqOn < 2; ++eqOn)
    {
        ProcessorRig rig { bloomOut };
        for (const auto& s : settings)
            rig.set (s.first, s.second);
        rig.set ("eqOn", (float) eqOn);
        rig.prepare (sampleRate);
        responses[eqOn] = impulseResponse (rig);
    }
    return EqMeasurement (responses[1], responses[0], sampleRate);
}
} // namespace EqTest

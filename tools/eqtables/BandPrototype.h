#pragma once

// Analog prototype responses of the three equaliser bands. The band-shape tables are fitted
// to these curves; the unit tests measure the fitted tables against them as well.
//
//  - MF: a bell whose peak equals the band gain at the step frequency, Q 0.7 boosting and 1.4
//    cutting.
//  - LF and HF: a shelf that reaches half the band gain at the nominal frequency and the full
//    gain at the band edge (20 Hz or 20 kHz), times a wide bell of the opposite sign a decade
//    inside the band (about 1 dB at full gain). The shelf is a second-order Butterworth shelf;
//    the 16 kHz shelf, which has only a third of an octave to its band edge, is a fourth-order
//    one (two second-order shelves with the Butterworth Q pair, each with half the gain).
//  - 0 dB is flat.

#include <cmath>

namespace BandPrototype
{
enum class AnalogType { lowShelf, peak, highShelf };

struct AnalogSection
{
    AnalogType type = AnalogType::peak;
    double frequencyHz = 1000.0;
    double q = 1.0;
    double gainDb = 0.0;
};

struct Response
{
    AnalogSection sections[3];
    int count = 0;
};

inline constexpr double midBoostQ = 0.7;
inline constexpr double midCutQ = 1.4;
inline constexpr double shelfQ = 0.7071067811865476;
inline constexpr double steepShelfQ[2] = { 0.5411961001461970, 1.3065629648763766 };
inline constexpr double counterBumpQ = 0.6;
inline constexpr double counterBumpPerDb = 1.0 / 12.0; // dB of counter-bump per dB of band gain
inline constexpr double counterBumpDistance = 10.0;    // counter-bump frequency ratio
inline constexpr double lowBandEdgeHz = 20.0;
inline constexpr double highBandEdgeHz = 20000.0;

// |H(j 2 pi f)|^2 of one analog section.
inline double sectionPower (const AnalogSection& s, double f)
{
    const double x = f / s.frequencyHz;
    const double A = std::pow (10.0, s.gainDb / 40.0);
    const double x2 = x * x;
    double nr, ni, dr, di, scale = 1.0;

    switch (s.type)
    {
        case AnalogType::peak:
            nr = 1.0 - x2; ni = x * A / s.q;
            dr = 1.0 - x2; di = x / (A * s.q);
            break;
        case AnalogType::lowShelf:
            scale = A;
            nr = A - x2; ni = x * std::sqrt (A) / s.q;
            dr = 1.0 - A * x2; di = x * std::sqrt (A) / s.q;
            break;
        case AnalogType::highShelf:
        default:
            scale = A;
            nr = 1.0 - A * x2; ni = x * std::sqrt (A) / s.q;
            dr = A - x2; di = x * std::sqrt (A) / s.q;
            break;
    }

    return scale * scale * (nr * nr + ni * ni) / (dr * dr + di * di);
}

inline double responseDb (const Response& r, double f)
{
    double p = 1.0;
    for (int i = 0; i < r.count; ++i)
        p *= sectionPower (r.sections[i], f);
    return 10.0 * std::log10 (p);
}

inline Response midBand (double frequencyHz, double gainDb)
{
    Response r;
    if (gainDb == 0.0)
        return r;

    r.count = 1;
    r.sections[0] = { AnalogType::peak, frequencyHz, gainDb > 0.0 ? midBoostQ : midCutQ, gainDb };
    return r;
}

// Shelf plus counter-bump; the shelf's corner and gain are solved so that the band gives half
// its gain at the nominal frequency and its full gain at the band edge.
inline Response shelfBand (bool high, double nominalHz, bool fourthOrder, double gainDb)
{
    Response r;
    if (gainDb == 0.0)
        return r;

    const double edgeHz = high ? highBandEdgeHz : lowBandEdgeHz;
    const AnalogType shelfType = high ? AnalogType::highShelf : AnalogType::lowShelf;
    r.count = fourthOrder ? 3 : 2;
    r.sections[0] = { AnalogType::peak,
                      high ? nominalHz / counterBumpDistance : nominalHz * counterBumpDistance,
                      counterBumpQ, -gainDb * counterBumpPerDb };

    auto setShelf = [&] (double lnCorner, double shelfGain)
    {
        const double fc = std::exp (lnCorner);
        if (fourthOrder)
        {
            r.sections[1] = { shelfType, fc, steepShelfQ[0], 0.5 * shelfGain };
            r.sections[2] = { shelfType, fc, steepShelfQ[1], 0.5 * shelfGain };
        }
        else
        {
            r.sections[1] = { shelfType, fc, shelfQ, shelfGain };
        }
    };

    auto residuals = [&] (double lnCorner, double shelfGain, double& e0, double& e1)
    {
        setShelf (lnCorner, shelfGain);
        e0 = responseDb (r, nominalHz) - 0.5 * gainDb;
        e1 = responseDb (r, edgeHz) - gainDb;
    };

    // Damped Newton on (ln corner, shelf gain), from the nominal frequency and the band gain.
    double lnF = std::log (nominalHz), gs = gainDb;
    for (int it = 0; it < 200; ++it)
    {
        double e0, e1;
        residuals (lnF, gs, e0, e1);
        if (std::abs (e0) + std::abs (e1) < 1e-13 * (1.0 + std::abs (gainDb)))
            break;

        const double hf = 1e-7, hg = 1e-7 * (1.0 + std::abs (gs));
        double a0, a1, b0, b1;
        residuals (lnF + hf, gs, a0, a1);
        residuals (lnF, gs + hg, b0, b1);
        const double j00 = (a0 - e0) / hf, j10 = (a1 - e1) / hf;
        const double j01 = (b0 - e0) / hg, j11 = (b1 - e1) / hg;
        const double det = j00 * j11 - j01 * j10;
        const double dl = -(j11 * e0 - j01 * e1) / det;
        const double dg = -(-j10 * e0 + j00 * e1) / det;
        double step = 1.0;
        if (std::abs (dl) > 0.2)
            step = 0.2 / std::abs (dl);
        if (std::abs (dg) * step > 0.5 * (1.0 + std::abs (gs)))
            step = 0.5 * (1.0 + std::abs (gs)) / std::abs (dg);
        lnF += step * dl;
        gs += step * dg;
    }

    setShelf (lnF, gs);
    return r;
}

// Variant 0 or 1: 60 or 150 Hz (LF), 8 or 16 kHz (HF).
inline Response lowBand (int variant, double gainDb) { return shelfBand (false, variant ? 150.0 : 60.0, false, gainDb); }
inline Response highBand (int variant, double gainDb) { return shelfBand (true, variant ? 16000.0 : 8000.0, variant != 0, gainDb); }
} // namespace BandPrototype

#include "engine/bloom/HalfBandFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
struct HalfBandCase
{
    int taps;
    double beta;
    double minStopbandDb; // attenuation from 0.4 of the higher rate up
};

const HalfBandCase halfBandCases[] = {
    { 31, 10.0, 95.0 },
    { 27, 9.75, 85.0 },
    { 15, 8.25, 44.0 },
};

class HalfBandDesign : public ::testing::TestWithParam<HalfBandCase> {};

TEST_P (HalfBandDesign, TapsAreANormalisedSymmetricHalfBand)
{
    const auto [n, beta, minStopband] = GetParam();
    const auto h = kaiserHalfBandTaps (n, beta);
    const auto m = (n - 1) / 2;
    ASSERT_EQ ((int) h.size(), n);

    double sum = 0.0;
    for (auto tap : h)
        sum += tap;
    EXPECT_NEAR (sum, 1.0, 1e-12);

    for (int i = 0; i < n; ++i)
    {
        EXPECT_NEAR (h[(size_t) i], h[(size_t) (n - 1 - i)], 1e-15) << "tap " << i;
        if (i != m && ((i - m) % 2) == 0)
        {
            EXPECT_NEAR (h[(size_t) i], 0.0, 1e-15) << "even offset " << i - m;
        }
    }

    // The window is 1 at the centre, so the centre tap is 0.5 over the sum of the raw taps.
    EXPECT_NEAR (h[(size_t) m], 0.5, 2e-3);

    // A half-band response: -6 dB at a quarter of the rate, and a real stop band.
    const auto response = [&] (double f)
    {
        std::complex<double> acc;
        for (int i = 0; i < n; ++i)
            acc += h[(size_t) i] * std::polar (1.0, -2.0 * 3.14159265358979323846 * f * i);
        return std::abs (acc);
    };
    EXPECT_NEAR (response (0.25), 0.5, 1e-4);
    for (double f = 0.4; f <= 0.5; f += 0.0025)
        EXPECT_LT (20.0 * std::log10 (response (f)), -minStopband) << "at " << f;

    HalfBandFir fir;
    designKaiserFir (fir, n, beta);
    EXPECT_EQ (fir.taps, n);
    EXPECT_EQ (fir.half, m);
    EXPECT_EQ (fir.centre, h[(size_t) m]);
    ASSERT_EQ ((int) fir.oddTaps.size(), (n + 1) / 2);
    for (size_t j = 0; j < fir.oddTaps.size(); ++j)
        EXPECT_EQ (fir.oddTaps[j], h[2 * j]);
    EXPECT_EQ (fir.upHistory.size(), fir.oddTaps.size() + 2);
    EXPECT_EQ (fir.downHistory.size(), (size_t) n + 2);
}

TEST_P (HalfBandDesign, DelaysByHalfItsLengthUpAndDown)
{
    const auto [n, beta, minStopband] = GetParam();
    const auto half = (n - 1) / 2;

    HalfBandFir fir;
    designKaiserFir (fir, n, beta);

    // Interpolation: an impulse peaks `half` samples later at the higher rate, symmetrically.
    std::vector<double> up;
    for (int i = 0; i < n + 4; ++i)
    {
        double a, b;
        fir.interpolate (i == 0 ? 1.0 : 0.0, a, b);
        up.push_back (a);
        up.push_back (b);
    }
    const auto peak = std::max_element (up.begin(), up.end()) - up.begin();
    EXPECT_EQ (peak, half);
    EXPECT_NEAR (up[(size_t) half], 2.0 * fir.centre, 1e-15);
    for (int j = 1; j <= half; ++j)
        EXPECT_NEAR (up[(size_t) (half - j)], up[(size_t) (half + j)], 1e-15);

    // Decimation: an impulse at the second sample of a pair comes out at lower-rate index
    // (half + 1) / 2, i.e. `half` higher-rate samples later, with the centre tap.
    fir.clear();
    std::vector<double> down;
    for (int i = 0; i < n + 4; ++i)
        down.push_back (fir.decimate (0.0, i == 0 ? 1.0 : 0.0));
    const auto downPeak = std::max_element (down.begin(), down.end()) - down.begin();
    EXPECT_EQ (downPeak, (half + 1) / 2);
    EXPECT_EQ (down[(size_t) downPeak], fir.centre);

    // Up and down again: `half` lower-rate samples, unit gain at DC.
    fir.clear();
    std::vector<double> round;
    for (int i = 0; i < 4 * n; ++i)
    {
        double a, b;
        fir.interpolate (i == 0 ? 1.0 : 0.0, a, b);
        round.push_back (fir.decimate (a, b));
    }
    EXPECT_EQ (std::max_element (round.begin(), round.end()) - round.begin(), half);

    fir.clear();
    double last = 0.0;
    for (int i = 0; i < 4 * n; ++i)
    {
        double a, b;
        fir.interpolate (0.25, a, b);
        last = fir.decimate (a, b);
    }
    EXPECT_NEAR (last, 0.25, 1e-4);
}

INSTANTIATE_TEST_SUITE_P (Kaiser, HalfBandDesign, ::testing::ValuesIn (halfBandCases),
                          [] (const auto& caseInfo) { return "taps" + std::to_string (caseInfo.param.taps); });
} // namespace

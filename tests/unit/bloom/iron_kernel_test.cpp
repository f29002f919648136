/*
 * Checks the Iron kernel through IronRig for each of the eight factor and mode pairs. For each
 * pair it checks the variant number and inner delay, and that a zero mix passes the input through
 * exactly delayed. It also checks that linear and nonlinear responses peak at that same delay, and
 * that silence, DC and a huge square wave behave. Further tests drive IronKernel directly. They
 * check that smoothing and DC coefficients keep their time constant at any rate, that shelf
 * designs stay stable at any frequency, that resets clear histories but keep designs, and that
 * block settings follow the amount.
 */
#include "tests/unit/bloom/iron_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int air = 1;
constexpr int body = 2;

// One row of the variant table: the kernel runs at the base rate times 2^factorIndex, and mode
// picks Air or Body.
struct VariantCase
{
    int factorIndex;
    int mode;
    int variant;
    int delay; // kernel-rate samples the kernel itself carries
};

// Factors 0 and 3 carry no inner delay, factor 2 carries 8 samples in both modes, and at factor 1
// both modes carry 22 samples through different variants (8 for Air, 5 for Body).
const VariantCase variantCases[] = {
    { 0, air, 0, 0 },  { 0, body, 0, 0 },
    { 1, air, 8, 22 }, { 1, body, 5, 22 },
    { 2, air, 9, 8 },  { 2, body, 9, 8 },
    { 3, air, 2, 0 },  { 3, body, 2, 0 },
};

// Gives test names such as factor1Air.
std::string variantName (const ::testing::TestParamInfo<VariantCase>& info)
{
    return "factor" + std::to_string (info.param.factorIndex) + (info.param.mode == air ? "Air" : "Body");
}

// Constants that isolate the kernel's paths: no emphasis, no feedback, no tone shelves, a
// given mix at amount 1.
std::array<float, 20> plainConstants (float mix)
{
    auto c = IronRig::productConstants();
    // With c[0] 0 and c[1] 1 the drive at amount a is 1 + a, and c[2] 0 makes the scale exactly 1.
    // With c[3] 0 and c[4] set to mix, the mix is a times mix. At amount 1 that gives drive 2,
    // scale 1 and the argument as the mix.
    c[0] = 0.0f; c[1] = 1.0f; c[2] = 0.0f;
    c[3] = 0.0f; c[4] = mix;
    c[7] = 0.0f;
    c[9] = 0.0f;
    c[15] = 0.0f; c[19] = 0.0f;
    return c;
}

// at must be below length, because the write is not bounds-checked.
std::vector<float> impulse (size_t length, float height, size_t at = 0)
{
    std::vector<float> x (length, 0.0f);
    x[at] = height;
    return x;
}

class IronVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P (IronVariants, VariantAndInnerDelayFollowFactorAndMode)
{
    const auto p = GetParam();
    EXPECT_EQ (IronKernel::variant (p.factorIndex, p.mode), p.variant);
    IronRig rig (plainConstants (1.0f), p.factorIndex, p.mode);
    // The rig's reported inner delay must equal the table's count of kernel-rate samples.
    EXPECT_EQ (rig.innerDelay(), p.delay);
}

TEST_P (IronVariants, MixZeroPassesTheDryInputDelayedByTheInnerLatency)
{
    const auto p = GetParam();
    IronRig rig (plainConstants (0.0f), p.factorIndex, p.mode);

    std::vector<float> x (200);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.9f * std::sin (0.37f * (float) i) + (i == 3 ? 0.5f : 0.0f);

    // ASSERT_EQ below compares floats exactly, so at mix 0 the dry path must add no rounding. The
    // extra 0.5 at sample 3 makes a delay off by even one sample show.
    const auto y = rig.runKernel (x, 37);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], i >= (size_t) p.delay ? x[i - (size_t) p.delay] : 0.0f) << "sample " << i;
}

TEST_P (IronVariants, DryLinearAndResidualPathsArriveTogether)
{
    const auto p = GetParam();

    // Linear path: a tiny impulse through the wet path peaks at the inner delay.
    IronRig small (plainConstants (1.0f), p.factorIndex, p.mode);
    // The 1e-4 impulse is taken as the linear response, so its peak must equal input times drive
    // times ironSlope, within 2e-6.
    const auto tiny = small.runKernel (impulse (128, 1e-4f, 0));
    const auto linearPeak = std::max_element (tiny.begin(), tiny.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - tiny.begin();
    EXPECT_EQ (linearPeak, p.delay);
    EXPECT_NEAR (tiny[(size_t) p.delay], 1e-4 * small.kernel.drive * small.kernel.coefficients.ironSlope, 2e-6);

    // Residual path: what a large impulse adds beyond the scaled linear response also peaks
    // at the inner delay (the half-bands spread it symmetrically around it).
    IronRig large (plainConstants (1.0f), p.factorIndex, p.mode);
    const auto big = large.runKernel (impulse (128, 1.5f, 0));
    std::vector<double> residual (big.size());
    for (size_t i = 0; i < big.size(); ++i)
        residual[i] = (double) big[i] - 1.5e4 * (double) tiny[i];
    const auto residualPeak = std::max_element (residual.begin(), residual.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }) - residual.begin();
    EXPECT_EQ (residualPeak, p.delay);
    // A residual above 0.1 shows that the nonlinear path contributes at all, so its peak position
    // is not decided by rounding noise.
    EXPECT_GT (std::abs (residual[(size_t) p.delay]), 0.1);
}

TEST_P (IronVariants, SilenceGivesSilence)
{
    const auto p = GetParam();
    IronRig rig (IronRig::productConstants(), p.factorIndex, p.mode);
    // The full product constants are active here, and still every output sample must be exactly
    // zero.
    const auto y = rig.runKernel (std::vector<float> (300, 0.0f));
    const auto out = rig.runFinish (y);
    for (auto v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST_P (IronVariants, AConstantInputDecaysToZero)
{
    const auto p = GetParam();
    IronRig rig (IronRig::productConstants(), p.factorIndex, p.mode);

    // Half a second of DC at the kernel rate, then the base-rate stage on every 2^factor-th
    // sample.
    const auto step = (size_t) 1 << p.factorIndex;
    const auto y = rig.runKernel (std::vector<float> ((size_t) (0.5 * rig.kernelRate()), 0.5f), 256);
    std::vector<float> base;
    for (size_t i = 0; i < y.size(); i += step)
        base.push_back (y[i]);
    const auto out = rig.runFinish (base);

    // A peak above 0.1 shows that the step got through. A last sample below 1e-5 shows that the DC
    // was removed within the half second.
    EXPECT_GT (std::abs (*std::max_element (out.begin(), out.end())), 0.1f);
    EXPECT_LT (std::abs (out.back()), 1e-5f);
}

TEST_P (IronVariants, StaysFiniteAndBoundedUnderAHugeSquareWave)
{
    const auto p = GetParam();
    IronRig rig (IronRig::productConstants(), p.factorIndex, p.mode);

    std::vector<float> x (4000);
    // A ±16 square wave with a 100-sample period drives the saturator far past full scale, yet
    // each output must be finite and below 64.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i / 50) % 2 == 0 ? 16.0f : -16.0f;

    const auto y = rig.runKernel (x, 128);
    for (auto v : y)
    {
        ASSERT_TRUE (std::isfinite (v));
        ASSERT_LT (std::abs (v), 64.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Iron, IronVariants, ::testing::ValuesIn (variantCases), variantName);

// The low-frequency small-signal response of kernel plus base-rate stage, at amount 1.
double smallSignalGainDb (int factorIndex, int mode, double baseRate, double frequency)
{
    IronRig rig (IronRig::productConstants(), factorIndex, mode, baseRate);
    const auto step = (size_t) 1 << factorIndex;
    // Half a second of a 1e-3 sine at the kernel rate, so every factor sees the same duration.
    const auto length = (size_t) (0.5 * rig.kernelRate());

    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = 1e-3f * (float) std::sin (2.0 * 3.14159265358979323846 * frequency * (double) i / rig.kernelRate());

    const auto y = rig.runKernel (x, 512, 1);
    std::vector<float> base;
    // Every 2^factor-th kernel-rate sample feeds the base-rate stage, for example every fourth at
    // factor 2.
    for (size_t i = 0; i < y.size(); i += step)
        base.push_back (y[i]);

    const auto out = rig.runFinish (base);
    // Gain in dB relative to the 1e-3 input amplitude.
    return 20.0 * std::log10 (sineAmplitude (out, frequency, baseRate, (int) (frequency * 0.3)) / 1e-3);
}

TEST (IronKernel, SmallSignalBassResponseIsTheSameAtEveryFactorAndRate)
{
    for (int mode : { air, body })
    {
        for (double f : { 20.0, 60.0, 200.0 })
        {
            // Factor 1 at 48 kHz is the reference. Every factor from 0 to 3, at 44.1, 48 and 96
            // kHz, must land within 0.1 dB of it at 20, 60 and 200 Hz.
            const auto reference = smallSignalGainDb (1, mode, 48000.0, f);
            for (int factor = 0; factor < 4; ++factor)
                for (double rate : { 44100.0, 48000.0, 96000.0 })
                    EXPECT_NEAR (smallSignalGainDb (factor, mode, rate, f), reference, 0.1)
                        << "mode " << mode << " factor " << factor << " rate " << rate << " at " << f << " Hz";
        }
    }
}

TEST (IronKernel, SmoothingKeepsItsTimeConstantAtEveryKernelRate)
{
    IronKernel k;
    auto c = IronRig::productConstants();
    k.setConstants (c.data());

    // At 96 kHz the smoothing equals c[8] itself. The 2x and 4x coefficients are its square and
    // fourth roots, so two or four steps at the higher rate equal one step at this rate.
    k.updateCoefficients (96000.0);
    EXPECT_DOUBLE_EQ (k.coefficients.ironSmoothing, (double) c[8]);
    EXPECT_DOUBLE_EQ (k.coefficients.ironSmoothing2x, std::sqrt ((double) c[8]));
    EXPECT_NEAR (k.coefficients.ironSmoothing4x, std::pow ((double) c[8], 0.25), 1e-15);

    for (double rate : { 44100.0, 48000.0, 192000.0, 384000.0, 768000.0 })
    {
        k.updateCoefficients (rate);
        // The decay over one second, s raised to the rate, must equal c[8]^96000 at every rate. At
        // 48 kHz that means s = c[8]^2.
        const auto perSecond = std::pow (k.coefficients.ironSmoothing, rate);
        EXPECT_NEAR (perSecond, std::pow ((double) c[8], 96000.0), 1e-9 + 1e-9 * perSecond);
        EXPECT_NEAR (std::pow (k.coefficients.ironSmoothing2x, 2.0 * rate), perSecond, 1e-9 + 1e-9 * perSecond);
        EXPECT_NEAR (std::pow (k.coefficients.ironSmoothing4x, 4.0 * rate), perSecond, 1e-9 + 1e-9 * perSecond);
        // The 2x DC coefficient is a 20 Hz one-pole at twice the rate. dcTrackerCoefficient is the
        // same pole at the rate itself, checked to a looser 1e-7.
        EXPECT_NEAR (k.coefficients.ironDcCoefficient2x, std::exp (-2.0 * 3.14159265358979323846 * 20.0 / (2.0 * rate)), 1e-15);
        EXPECT_NEAR (k.dcTrackerCoefficient, std::exp (-2.0 * 3.14159265358979323846 * 20.0 / rate), 1e-7);
    }
}

bool stable (const IronBiquad& b)
{
    // Both poles inside the unit circle (the stability triangle).
    return std::abs (b.a2) < 1.0 && std::abs (b.a1) < 1.0 + b.a2;
}

TEST (IronKernel, ShelfFrequenciesAboveTheRateStayStable)
{
    // These frequencies go up to 1 MHz, far above the Nyquist frequency of the 8, 22.05 and 44.1
    // kHz rates, yet they must still give stable designs and bounded output on a ±0.5 pulse wave.
    // c[17] is pushed to 0.45, the top of the range the constants test allows.
    for (double frequency : { 8000.0, 15000.0, 22050.0, 30000.0, 1.0e6 })
    {
        auto c = IronRig::productConstants();
        c[10] = c[12] = c[13] = c[16] = (float) frequency;
        c[17] = 0.45f;

        for (int mode : { air, body })
        {
            for (double rate : { 8000.0, 22050.0, 44100.0 })
            {
                IronRig rig (c, 0, mode, rate);
                EXPECT_TRUE (stable (rig.state.preShelf[0]) && stable (rig.state.postShelf[0])
                             && stable (rig.state.lowTone[0]) && stable (rig.state.highTone[0]))
                    << frequency << " Hz at " << rate;

                std::vector<float> x (2000);
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] = (i % 7) < 3 ? 0.5f : -0.5f;
                const auto y = rig.runFinish (rig.runKernel (x));
                for (auto v : y)
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 10.0f);
            }
        }
    }
}

TEST (IronKernel, ResetsClearEveryHistoryButKeepTheDesigns)
{
    IronRig rig (IronRig::productConstants(), 1, air);
    std::vector<float> x (500, 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.7f * std::sin (0.05f * (float) i);

    const auto first = rig.runFinish (rig.runKernel (x));
    // b0 stands in for the designs: after both resets it must be unchanged. The second run must
    // then match the first bit for bit, which shows that no history survived.
    const auto b0 = rig.state.preShelf[0].b0;
    IronKernel::resetFilters (rig.state);
    IronKernel::resetState (rig.state);
    EXPECT_EQ (rig.state.preShelf[0].b0, b0);
    const auto second = rig.runFinish (rig.runKernel (x));
    EXPECT_EQ (first, second);
}

TEST (IronKernel, BlockSettingsFollowTheAmount)
{
    IronKernel k;
    auto c = IronRig::productConstants();
    k.setConstants (c.data());

    for (float a : { 0.0f, 0.5f, 1.0f })
    {
        k.beginBlock (a);
        // These are compared exactly, so beginBlock must reach the same float results as these
        // expressions.
        EXPECT_EQ (k.drive, c[1] * a + c[0] + 1.0f);
        EXPECT_EQ (k.scale, 1.0f / ((c[1] * a + c[0]) * c[2] + 1.0f));
        EXPECT_EQ (k.mix, a * c[4] + c[3]);
    }

    // Amounts outside 0..1 clamp the mix: 3 gives the amount-1 mix c[4] + c[3], and -1 gives the
    // amount-0 mix c[3].
    k.beginBlock (3.0f);
    EXPECT_EQ (k.mix, c[4] + c[3]);
    k.beginBlock (-1.0f);
    EXPECT_EQ (k.mix, c[3]);
}
} // namespace

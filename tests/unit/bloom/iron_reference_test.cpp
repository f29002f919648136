#include "tests/support/ReferenceCompare.h"
#include "tests/support/ReferenceValues.h"
#include "tests/unit/bloom/iron_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
namespace ref = ReferenceValues::iron;

TEST (IronReference, ConstantsAreThoseTheReferenceWasComputedWith)
{
    const auto constants = IronRig::productConstants();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (constants[(size_t) i], ref::constants[i]) << "E" << i;
}

// The biased tanh's residual and its log-cosh antiderivative in double against 40 digits: 1e-12
// allows for the antiderivative's cancellation at large |x| (terms of order x^2 cancel down to a
// residual of order |x|); a wrong bias, scale or slope moves either by 1e-3 or more.
TEST (IronReference, SaturatorMatchesAnIndependentEvaluation)
{
    IronRig rig (IronRig::productConstants(), 0, 1, 96000.0);
    std::vector<double> residual, antiderivative;
    for (auto x : ref::saturatorPoints)
    {
        residual.push_back (ironResidual (rig.kernel.coefficients, x));
        antiderivative.push_back (ironAntiderivative (rig.kernel.coefficients, x));
    }
    const auto count = std::size (ref::saturatorPoints);
    expectMatchesReference ("residual", residual, ref::residual, count, 1e-12);
    expectMatchesReference ("antiderivative", antiderivative, ref::antiderivative, count, 1e-12);
}

struct KernelCase
{
    const char* name;
    int factorIndex;
    int mode;
    double baseRate;
    float amount;
    const double* output;
};

#define MERIDAN_IRON_CASE(ns)                                                                                          \
    KernelCase { #ns, ref::ns::factorIndex, ref::ns::mode, ref::ns::baseRate, ref::ns::amount, ref::ns::output }

// Every variant of the kernel (plain at 1x, ADAA at 8x, the inner half-band oversampling of Body
// and Air at 2x and at 4x) over one kernel-rate block from cleared states, against the kernel
// evaluated with 40 digits from its formulas (the inner half-bands as plain convolutions with
// the Kaiser taps). The plain variant runs in single precision (tanh, feedback, mix) and agrees to
// about 1e-7; the ADAA variants divide differences of the antiderivative by input steps that are
// small at four times the kernel rate, which magnifies its rounding (measured up to 1.1e-6 for Air
// at 2x). 2e-6 bounds both; a wrong delay, tap set, feedback or DC tracker moves samples by 1e-4
// or more.
TEST (IronReference, KernelVariantsMatchAnIndependentEvaluation)
{
    const KernelCase cases[] = { MERIDAN_IRON_CASE (plainAir), MERIDAN_IRON_CASE (adaaBody),
                                 MERIDAN_IRON_CASE (splitBody2x), MERIDAN_IRON_CASE (splitAir2x),
                                 MERIDAN_IRON_CASE (split4x) };
    const std::vector<float> input (ref::input, ref::input + ref::length);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IronRig rig (IronRig::productConstants(), c.factorIndex, c.mode, c.baseRate, c.amount);
        const auto output = rig.runKernel (input);
        expectMatchesReference (c.name, output, c.output, (size_t) (ref::length / ref::stride), 2e-6, 0.0,
                                (size_t) ref::stride);
    }
}

// The base-rate stage (tone shelves, DC blocker, output scale) at 48 kHz. The shelves are designed
// in single precision: rounding the exact coefficients to float alone moves these samples by up
// to 3.3e-5, and the engine differs from the exact design by 2.6e-5; 1e-4 bounds that, while a
// wrong shelf gain, frequency or blocker pole moves samples by 1e-3 or more.
TEST (IronReference, BaseRateStageMatchesAnIndependentEvaluation)
{
    IronRig rig (IronRig::productConstants(), 0, 1, 48000.0, 0.7f);
    const auto output = rig.runFinish (std::vector<float> (ref::input, ref::input + ref::length));
    expectMatchesReference ("finished", output, ref::finished, (size_t) (ref::length / ref::stride), 1e-4, 0.0,
                            (size_t) ref::stride);
}
} // namespace

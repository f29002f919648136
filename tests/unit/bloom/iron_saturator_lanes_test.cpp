// The two-lane saturator over many steps with its feedback closed, against the one-sample step:
// with fast feedback (no smoothing, a gain of 0.9) the input lands many table rows away from
// the rows guessed ahead of it, which the step must notice and replace; with the kernel's slow
// feedback the guess holds. Four tanh scales and biases, noise driving both lanes.
#include "engine/bloom/IronSaturator.h"
#include "engine/bloom/IronSaturatorLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Case { double scale, bias, feedback, smoothing; };

const Case cases[] = {
    { 1.0, 0.0, 0.9, 0.0 },  { 1.0, 0.04, 0.9, 0.0 },    { 2.5, -0.2, 0.9, 0.0 },   { 0.4, 0.5, 0.9, 0.0 },
    { 1.0, 0.04, 0.2, 0.9995 }, { 2.5, -0.2, 0.2, 0.9995 },
};

TEST (IronSaturatorLanes, StepsWithFeedbackMatchTheOneSampleStep)
{
    for (const auto& test : cases)
    {
        IronCoefficients c;
        c.ironScale = test.scale;
        c.ironBias = test.bias;
        c.ironTanhBias = std::tanh (test.scale * test.bias);
        c.ironSlope = 1.0 - c.ironTanhBias * c.ironTanhBias;
        c.ironFeedback = test.feedback;

        ironLanes::SaturatorLanes lanes (c, test.smoothing, 0.9);
        lanes.load (0.0, 0.0, false, false, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);

        std::mt19937 random (7);
        std::uniform_real_distribution<double> drive (-2.5, 2.5);
        constexpr int steps = 3000;
        std::vector<double> t ((size_t) (2 * steps + 2));
        for (auto& v : t)
            v = drive (random);

        IronAdaaRecord records[2];
        double smoothed[2] = { 0.0, 0.0 };
        double worst = 0.0;
        lanes.begin (_mm_set_pd (t[1], t[0]));

        for (int i = 0; i < steps; ++i)
        {
            const auto y = lanes.step (_mm_set_pd (t[(size_t) (2 * i + 3)], t[(size_t) (2 * i + 2)]));
            const double got[2] = { ironLanes::low (y), ironLanes::high (y) };

            for (int lane = 0; lane < 2; ++lane)
            {
                const auto u = test.feedback * smoothed[lane] + t[(size_t) (2 * i + lane)];
                const auto expected = c.ironSlope * u + ironAdaaStep (c, records[lane], u);
                smoothed[lane] = test.smoothing * smoothed[lane] + (1.0 - test.smoothing) * expected;
                worst = std::max (worst, std::abs (got[lane] - expected));
            }
        }

        EXPECT_LT (worst, 1.0e-9) << "scale " << test.scale << ", bias " << test.bias << ", feedback " << test.feedback
                                  << ", smoothing " << test.smoothing;
    }
}
} // namespace

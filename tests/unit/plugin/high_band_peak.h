#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// The peak of what a signal holds above a frequency: an eighth-order Butterworth high-pass (four
// biquads, double precision) run over the whole signal, its absolute peak taken from `from` on.
namespace HighBand
{
inline double peakDb (const float* samples, int length, double rate, double cutoffHz, int from)
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int sections = 4;
    const double w = 2.0 * pi * cutoffHz / rate;
    const double cw = std::cos (w), sw = std::sin (w);

    struct Section { double b0, b1, b2, a1, a2, s1 = 0, s2 = 0; };
    std::vector<Section> cascade;

    for (int k = 0; k < sections; ++k)
    {
        // Poles of the eighth-order Butterworth: Q = 1 / (2 cos (theta_k)).
        const double theta = pi * (2.0 * k + 1.0) / (4.0 * sections);
        const double q = 1.0 / (2.0 * std::cos (theta));
        const double alpha = sw / (2.0 * q);
        const double a0 = 1.0 + alpha;
        cascade.push_back ({ (1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0,
                             (1.0 - alpha) / a0 });
    }

    double peak = 0.0;
    for (int i = 0; i < length; ++i)
    {
        double x = samples[i];
        for (auto& s : cascade)
        {
            const double y = s.b0 * x + s.s1;
            s.s1 = s.b1 * x - s.a1 * y + s.s2;
            s.s2 = s.b2 * x - s.a2 * y;
            x = y;
        }

        if (i >= from)
            peak = std::max (peak, std::abs (x));
    }

    return 20.0 * std::log10 (std::max (peak, 1.0e-15));
}
} // namespace HighBand

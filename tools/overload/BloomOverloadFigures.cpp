// meridan_bloom_overload_figures [amount %] [each]: the Bloom engine alone, fed a 220 Hz tone at
// -6 dBFS (48 kHz, 512-sample blocks, the amount given, 30 % when none is) with one 1e30 sample,
// an over-range burst (150 samples growing to 4e36), 10 ms of 1e30 or one 9e3 sample 100 ms in. Per kernel (per
// factor and phase with "each") it prints the output peak in dBFS at 1x and the largest at any
// factor and phase, and for the 9e3 sample the largest deviation from a render without it (dB
// against the tone's output peak) in 10 ms windows 400 ms, 1 s and 4.9 s after it, and how long
// after it the deviation last exceeds -60 dB.

#include "tests/unit/bloom/bloom_overload_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace BloomOverload;

namespace
{
constexpr double rate = 48000.0;
constexpr int spikeAt = 4800 + 37;

double dB (double v)
{
    return 20.0 * std::log10 (std::max (v, 1e-30));
}

struct Figures
{
    double peak30 = 0, peakBurst = 0, peakHeld = 0, peak9k = 0; // at 1x
    double any30 = 0, anyBurst = 0, anyHeld = 0, any9k = 0;     // at any factor and phase
    double deviation[3] {};
    double lastAbove = 0;

    void add (const Figures& f)
    {
        peak30 = std::max (peak30, f.peak30);
        peakBurst = std::max (peakBurst, f.peakBurst);
        peakHeld = std::max (peakHeld, f.peakHeld);
        peak9k = std::max (peak9k, f.peak9k);
        any30 = std::max (any30, f.any30);
        anyBurst = std::max (anyBurst, f.anyBurst);
        anyHeld = std::max (anyHeld, f.anyHeld);
        any9k = std::max (any9k, f.any9k);
        for (int w = 0; w < 3; ++w)
            deviation[w] = std::max (deviation[w], f.deviation[w]);
        lastAbove = std::max (lastAbove, f.lastAbove);
    }

    void print (const std::string& name) const
    {
        std::printf ("%-22s | %6.1f / %6.1f | %6.1f / %6.1f | %6.1f / %6.1f | %6.1f / %6.1f | %7.1f / %7.1f / %7.1f dB, %.3f s\n",
                     name.c_str(), dB (peak30), dB (any30), dB (peakBurst), dB (anyBurst), dB (peakHeld), dB (anyHeld), dB (peak9k),
                     dB (any9k), dB (deviation[0]),
                     dB (deviation[1]), dB (deviation[2]), lastAbove);
    }
};
} // namespace

int main (int argc, char** argv)
{
    const float amount = (argc > 1 ? (float) std::atof (argv[1]) : 30.0f) / 100.0f;
    const bool each = argc > 2 && std::strcmp (argv[2], "each") == 0;
    const int length = spikeAt + (int) (5.0 * rate);
    const auto clean = tone (length, rate);
    const auto spike30 = withSamples (clean, spikeAt, { 1.0e30f });
    const auto spike9k = withSamples (clean, spikeAt, { 9.0e3f });
    const auto burstIn = withSamples (clean, spikeAt, burst());
    const auto heldIn = withSamples (clean, spikeAt, held());
    const double windows[] { 0.4, 1.0, 4.9 };

    std::printf ("amount %.0f %%\n%-22s | %-15s | %-15s | %-15s | %-15s | 9e3: deviation at 400 ms / 1 s / 4.9 s, last above -60 dB\n",
                 amount * 100.0f, "kernel", "1e30 1x / any", "burst 1x / any", "held 1x / any", "9e3 1x / any");

    for (const auto& e : { std::pair { 0, 0 }, std::pair { 1, 0 }, std::pair { 2, 0 }, std::pair { 1, 1 }, std::pair { 2, 1 } })
    {
        Figures kernel;

        for (int factor = 0; factor < 4; ++factor)
        {
            for (bool linear : { false, true })
            {
                const auto s = makeSetup ({ e.first, e.second, linear }, factor);
                Figures f;
                f.any30 = peakOf (render (s, spike30, rate, amount).out);
                f.anyBurst = peakOf (render (s, burstIn, rate, amount).out);
                f.anyHeld = peakOf (render (s, heldIn, rate, amount).out);
                const auto reference = render (s, clean, rate, amount);
                const auto hit = render (s, spike9k, rate, amount);
                f.any9k = peakOf (hit.out);

                if (factor == 0)
                {
                    f.peak30 = f.any30;
                    f.peakBurst = f.anyBurst;
                    f.peakHeld = f.anyHeld;
                    f.peak9k = f.any9k;
                }

                const double tonePeak = peakOf (reference.out);
                for (int w = 0; w < 3; ++w)
                {
                    const int from = spikeAt + hit.latency + (int) (windows[w] * rate);
                    f.deviation[w] = furthestApart (hit.out, reference.out, from, from + 480) / tonePeak;
                }

                for (int i = length - 1; i > spikeAt; --i)
                {
                    if (std::abs (hit.out[(size_t) i] - reference.out[(size_t) i]) > 1.0e-3 * tonePeak)
                    {
                        f.lastAbove = (i - spikeAt - hit.latency) / rate;
                        break;
                    }
                }

                if (each)
                    f.print (s.name);
                kernel.add (f);
            }
        }

        kernel.print (kernelName ({ e.first, e.second, false }));
    }

    return 0;
}

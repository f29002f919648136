// meridan_bloom_guard_figures: the overload guard's figures through the whole processor (48 kHz unless
// said, trims at 0 dB, EQ off, amount 100 %), worst over every kernel, factor and phase, per
// factor group (1x; 2x and above):
// 1. bursts on programme: the largest deviation from the clean render from 400 ms after the burst
//    (dB against the clean peak) and the last sample beyond 0 dBFS after it (ms);
// 2. a 9e3 sample 5 ms .. 1 s after a +50 dBFS tone arrives: the deviation from 400 ms after it;
// 3. hot note onsets: the largest step in the first 25 ms against the note's steady largest step
//    (44.1, 48, 96 kHz); hot hits and a pulse wave: the plain share after 250 ms;
// 4. a 1 kHz tone at 1.6e4: the largest step at block starts and restarts against elsewhere;
// 5. two 9e3 samples 60 ms apart: how long the output is plain at blocks of 32, 512 and 4096;
// 6. a lone 9e3 sample: peak against Off's (dB) and samples beyond 0 dBFS more than Off's.

#include "tests/unit/plugin/bloom_guard_support.h"

#include <cstdio>
#include <map>

using namespace BloomGuard;

namespace
{
double dB (double v)
{
    return 20.0 * std::log10 (std::max (v, 1e-30));
}

struct Worst
{
    double v[2] { -1e300, -1e300 };
    void add (const Setup& s, double x) { v[s.factor == 0 ? 0 : 1] = std::max (v[s.factor == 0 ? 0 : 1], x); }
};

} // namespace

int main()
{
    const double rate = 48000.0;
    const int ms = 48;

    // 1.
    {
        const int at = 2400 + 37;
        const int length = at + 480 + 19200 + 2400;
        const auto clean = programme (length, rate);
        const auto garbage = bursts (rate);
        for (const auto& b : garbage)
        {
            Worst deviation, last;
            for (const auto& s : everySetup())
            {
                const auto ref = render (s, clean, rate, 512);
                const auto out = render (s, withSamples (clean, at, b.samples), rate, 512);
                const int heard = at + (int) b.samples.size() + out.latency;
                deviation.add (s, dB (furthestApart (out.out[0], ref.out[0], heard + 19200, length) / peakOf (ref.out[0])));
                int lastBeyond = heard;
                for (int i = heard; i < length; ++i)
                    if (std::abs (out.out[0][(size_t) i]) > 1.0f)
                        lastBeyond = i;
                last.add (s, (lastBeyond - heard) / 48.0);
            }
            std::printf ("1. %-24s deviation from 400 ms: 1x %7.1f dB, 2x+ %7.1f dB; last beyond 0 dBFS: 1x %5.2f ms, 2x+ %5.2f ms\n", b.name.c_str(),
                         deviation.v[0], deviation.v[1], last.v[0], last.v[1]);
        }
    }

    // 2.
    {
        const int arrival = 2400;
        const int length = arrival + 48000 + 100 + 19200 + 2400;
        const auto hot = note (length, rate, arrival, 440.0, 50.0);
        for (double delay : { 5.0, 20.0, 40.0, 70.0, 300.0, 1000.0 })
        {
            Worst deviation;
            for (const auto& s : everySetup())
            {
                const int spikeAt = arrival + (int) (delay * 48.0) + 3;
                const int end = spikeAt + 19200 + 2400;
                Signal input (hot.begin(), hot.begin() + end);
                const auto ref = render (s, input, rate, 512);
                input[(size_t) spikeAt] = 9.0e3f;
                const auto out = render (s, input, rate, 512);
                deviation.add (s, dB (furthestApart (out.out[0], ref.out[0], spikeAt + out.latency + 19200, end) / peakOf (ref.out[0], spikeAt, end)));
            }
            std::printf ("2. spike %4.0f ms after: deviation from 400 ms: 1x %7.1f dB, 2x+ %7.1f dB\n", delay, deviation.v[0], deviation.v[1]);
        }
    }

    // 3.
    for (double r : { 44100.0, 48000.0, 96000.0 })
    {
        Worst ratio, below;
        const int at = (int) (0.01 * r) + 3;
        const int length = at + (int) (0.1 * r);
        for (const auto& s : everySetup())
            for (const auto& n : { std::pair { 40.0, 42.0 }, std::pair { 60.0, 50.0 }, std::pair { 100.0, 44.0 }, std::pair { 1000.0, 50.0 }, std::pair { 1000.0, 42.0 } })
            {
                for (bool hot : { true, false })
                {
                    // The same note at +39 dBFS, where the guard never acts: the kernels' own onset.
                    const auto out = render (s, note (length, r, at, n.first, hot ? n.second : 39.0), r, 512);
                    const int heard = at + out.latency;
                    (hot ? ratio : below).add (s, largestStep (out.out[0], heard, heard + (int) (0.025 * r)) / largestStep (out.out[0], length - (int) (0.05 * r), length));
                }
            }
        Worst hits, pulses;
        const int hl = (int) (0.75 * r);
        const auto hitSignal = hotHits (hl, r);
        const auto pulseSignal = pulseWave (hl, r, 44.0);
        for (const auto& s : everySetup())
        {
            const auto off = render (offAt (s), hitSignal, r, 512).out[0];
            hits.add (s, 100.0 * plainShare (render (s, hitSignal, r, 512).out[0], off, (int) (0.25 * r), hl).fraction());
            const auto poff = render (offAt (s), pulseSignal, r, 512).out[0];
            pulses.add (s, 100.0 * plainShare (render (s, pulseSignal, r, 512).out[0], poff, (int) (0.25 * r), hl).fraction());
        }
        std::printf ("3. %5.1f kHz: onset step / steady step: 1x %.2fx, 2x+ %.2fx (the same notes at +39 dBFS: %.2fx, %.2fx); plain share: hits 1x %.2f %%, 2x+ %.2f %%; pulse wave 1x %.2f %%, 2x+ %.2f %%\n",
                     r / 1000.0, ratio.v[0], ratio.v[1], below.v[0], below.v[1], hits.v[0], hits.v[1], pulses.v[0], pulses.v[1]);
    }

    // 4.
    {
        const int length = 14400;
        const auto input = Signals::sine (length, 1000.0, rate, 1.6e4f);
        for (int blockSize : { 32, 64, 512, 4096 })
        {
            Worst ratio;
            for (const auto& s : everySetup())
            {
                const auto out = render (s, input, rate, blockSize);
                const auto steps = blockStartSteps (input, out.out[0], blockSize, 2400);
                ratio.add (s, steps.atStarts / steps.elsewhere);
            }
            std::printf ("4. held 1.6e4, blocks of %4d: step at block starts and restarts / elsewhere: 1x %.2fx, 2x+ %.2fx\n", blockSize, ratio.v[0], ratio.v[1]);
        }
    }

    // 5.
    {
        const int at = 4800 + 11;
        const int length = at + 2880 + 4800;
        auto input = programme (length, rate);
        input[(size_t) at] = 9.0e3f;
        input[(size_t) at + 2880] = -9.0e3f;
        double worstSpread = 0.0, shortest = 1e9, longest = 0.0;
        for (const auto& s : everySetup())
        {
            double plain[3] {};
            const int sizes[] { 32, 512, 4096 };
            for (int b = 0; b < 3; ++b)
            {
                const auto out = render (s, input, rate, sizes[b]).out[0];
                const auto off = render (offAt (s), input, rate, sizes[b]).out[0];
                int n = 0;
                for (int i = at - 1200; i < length; ++i)
                    n += out[(size_t) i] == off[(size_t) i] ? 1 : 0;
                plain[b] = n / 48.0;
                shortest = std::min (shortest, plain[b]);
                longest = std::max (longest, plain[b]);
            }
            worstSpread = std::max (worstSpread, std::max ({ plain[0], plain[1], plain[2] }) - std::min ({ plain[0], plain[1], plain[2] }));
        }
        std::printf ("5. two 9e3 60 ms apart: plain %.1f .. %.1f ms over the settings; largest spread over block sizes %.2f ms\n", shortest, longest, worstSpread);
    }

    // 6.
    {
        const int at = 2400 + 37;
        const int length = at + 4800;
        auto input = Signals::sine (length, 220.0, rate, 0.5f);
        input[(size_t) at] = 9.0e3f;
        Worst peak, beyond;
        for (const auto& s : everySetup())
        {
            const auto out = render (s, input, rate, 512).out[0];
            const auto off = render (offAt (s), input, rate, 512).out[0];
            peak.add (s, dB (peakOf (out) / peakOf (off)));
            beyond.add (s, countBeyond (out, 1.0f) - countBeyond (off, 1.0f));
        }
        std::printf ("6. lone 9e3 sample: peak against Off's 1x %+.2f dB, 2x+ %+.2f dB; samples beyond 0 dBFS more than Off's 1x %.0f, 2x+ %.0f\n",
                     peak.v[0], peak.v[1], beyond.v[0], beyond.v[1]);
    }
    return 0;
}

#include "engine/bloom/OverloadGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
int32_t samplesOf (double seconds, double rate)
{
    return std::max<int32_t> (1, (int32_t) std::lround (seconds * rate));
}

// A raised cosine from 1 (position 0) falling toward 0 (position `length`).
float fallingCosine (int32_t position, int32_t length)
{
    const double pi = 3.14159265358979323846;
    return (float) (0.5 + 0.5 * std::cos (pi * (double) position / (double) length));
}
} // namespace

void OverloadGuard::prepare (double sampleRate, int32_t maxBlockSize, int32_t fade)
{
    const double rate = std::max (sampleRate, 1.0);
    riseStep = (float) std::pow (10.0, levelRiseDbPerSecond / 20.0 / rate);
    fallStep = (float) std::pow (10.0, -levelFallDbPerSecond / 20.0 / rate);
    fadeLength = std::max<int32_t> (1, fade);
    decideLength = samplesOf (decideSeconds, rate);
    returnLength = samplesOf (returnSeconds, rate);
    spikeGap = samplesOf (spikeGapSeconds, rate);
    heldGap = samplesOf (heldGapSeconds, rate);

    const int32_t maxBlock = std::max<int32_t> (maxBlockSize, 1);
    int32_t size = 1;
    while (size < maxBlock + maxLatency + 1)
        size *= 2;

    for (auto& channel : history)
        channel.assign ((size_t) size, 0.0f);

    historyMask = size - 1;
    weights.assign ((size_t) maxBlock, 0.0f);
    reset();
}

void OverloadGuard::reset() noexcept
{
    level = levelFloor;

    for (auto& channel : history)
        std::fill (channel.begin(), channel.end(), 0.0f);

    historyIndex = 0;
    blockLength = 0;
    dryShare = false;
    stretch = Stretch::none;
    sinceStart = sinceCandidate = 0;
    hostileSeen = false;
    bridgePosition = -1;
    returnPosition = -1;
}

float OverloadGuard::nextBridgeWeight() noexcept
{
    // The delayed input while the restarted kernels fill, then a raised cosine back to them.
    const int32_t fill = delay + fadeLength;
    const float w = bridgePosition < fill ? 1.0f : fallingCosine (bridgePosition - fill, fadeLength);
    bridgePosition = bridgePosition + 1 < fill + fadeLength ? bridgePosition + 1 : -1;
    return w;
}

int32_t OverloadGuard::take (float* const* channels, int32_t numChannels, int32_t numSamples, int32_t latency,
                             bool kernelRuns) noexcept
{
    const int32_t c = std::clamp<int32_t> (numChannels, 0, 2);
    const int32_t n = historyMask > 0 ? std::clamp<int32_t> (numSamples, 0, (int32_t) weights.size()) : 0;

    historyIndex = (historyIndex + blockLength) & historyMask;
    blockLength = n;
    delay = std::clamp<int32_t> (latency, 0, maxLatency);
    dryShare = false;

    if (! kernelRuns)
    {
        // Off plays everything as it is: no stretch, no bridge.
        stretch = Stretch::none;
        bridgePosition = returnPosition = -1;
    }

    int32_t restart = -1;
    int32_t firstRestart = -1;

    if (c > 0 && n > 0)
    {
        const float* left = channels[0];
        const float* right = channels[c - 1];

        // Below the floor, with the level at rest and nothing running, nothing can happen. The
        // magnitudes are compared as the integers their bits make (in the same order for every
        // finite value, NaN above all), so the scan runs on whole vectors.
        uint32_t peakBits = 0;
        for (int32_t ch = 0; ch < c; ++ch)
        {
            const float* x = channels[ch];
            for (int32_t k = 0; k < n; ++k)
            {
                uint32_t bits;
                std::memcpy (&bits, x + k, sizeof (bits));
                bits &= 0x7fffffffu;
                peakBits = bits > peakBits ? bits : peakBits;
            }
        }

        uint32_t floorBits;
        const float floorLevel = levelFloor;
        std::memcpy (&floorBits, &floorLevel, sizeof (floorBits));

        const bool quiet = peakBits <= floorBits && level <= levelFloor && stretch == Stretch::none && bridgePosition < 0
                           && returnPosition < 0;

        if (! quiet)
        {
            for (int32_t k = 0; k < n; ++k)
            {
                const float a = std::abs (left[k]);
                const float b = std::abs (right[k]);
                const bool hostile = a > inputBound || b > inputBound;
                const float m = std::min (std::max (a == a ? a : 0.0f, b == b ? b : 0.0f), inputBound);
                const bool candidate = hostile || (m > overRangeLevel && m > spikeRatio * level);

                level = m > level ? std::min (m, level * riseStep) : std::max (m, level * fallStep);
                level = std::max (level, levelFloor);

                if (! kernelRuns)
                    continue;

                // The stretch.
                if (stretch == Stretch::held && candidate && hostile)
                    stretch = Stretch::none; // a hostile sample inside a hot signal starts an overload

                if (stretch == Stretch::none)
                {
                    if (candidate)
                    {
                        stretch = Stretch::undecided;
                        sinceStart = sinceCandidate = 0;
                        hostileSeen = hostile;
                        returnPosition = -1;
                    }
                }
                else if (candidate)
                {
                    ++sinceStart;
                    sinceCandidate = 0;
                    hostileSeen = hostileSeen || hostile;

                    if (stretch == Stretch::undecided && ! hostileSeen && sinceStart >= decideLength)
                    {
                        stretch = Stretch::held;
                        returnPosition = 0;
                    }
                }
                else
                {
                    ++sinceStart;
                    ++sinceCandidate;

                    if (stretch == Stretch::undecided && sinceCandidate >= spikeGap)
                    {
                        // An overload: the kernels restart here.
                        stretch = Stretch::none;
                        restart = k;
                        if (firstRestart < 0)
                            firstRestart = k;
                        bridgePosition = 0;
                        returnPosition = -1;
                    }
                    else if (stretch == Stretch::held && sinceCandidate >= heldGap)
                    {
                        stretch = Stretch::none;
                    }
                }

                // The weight of the delayed input.
                float w = stretch == Stretch::undecided ? 1.0f : 0.0f;

                if (bridgePosition >= 0)
                    w = std::max (w, nextBridgeWeight());

                if (returnPosition >= 0)
                {
                    w = std::max (w, fallingCosine (returnPosition, returnLength));
                    returnPosition = returnPosition + 1 < returnLength ? returnPosition + 1 : -1;
                }

                weights[(size_t) k] = w;
                dryShare = dryShare || w > 0.0f;
            }
        }

        // Several overloads in the block: one restart, after the last, the delayed input from the first.
        if (firstRestart >= 0 && firstRestart < restart)
            std::fill (weights.begin() + firstRestart, weights.begin() + restart, 1.0f);

        for (int32_t ch = 0; ch < c; ++ch)
        {
            float* x = channels[ch];
            for (int32_t k = 0; k < n; ++k)
            {
                const float v = x[k];
                x[k] = std::abs (v) <= inputBound ? v : (v > 0.0f ? inputBound : (v < 0.0f ? -inputBound : 0.0f));
            }
        }

        for (int32_t ch = 0; ch < 2; ++ch)
        {
            const float* x = channels[std::min (ch, c - 1)];
            float* ring = history[ch].data();
            const int32_t first = std::min (n, historyMask + 1 - historyIndex);
            std::copy (x, x + first, ring + historyIndex);
            std::copy (x + first, x + n, ring);
        }
    }

    return restart;
}

void OverloadGuard::planBridgeFrom (int32_t at) noexcept
{
    // Counts the fill from `at` to the block's end; the position carries on into the next block.
    bridgePosition = 0;
    for (int32_t k = at; k < blockLength && bridgePosition >= 0; ++k)
    {
        weights[(size_t) k] = std::max (weights[(size_t) k], nextBridgeWeight());
        dryShare = dryShare || weights[(size_t) k] > 0.0f;
    }
}

void OverloadGuard::restartAt (int32_t from, int32_t at) noexcept
{
    at = std::clamp (at, 0, blockLength);
    from = std::clamp (from, 0, at);

    if (! dryShare)
        std::fill (weights.begin(), weights.begin() + blockLength, 0.0f);

    std::fill (weights.begin() + from, weights.begin() + at, 1.0f);
    dryShare = dryShare || from < at;
    stretch = Stretch::none;
    returnPosition = -1;
    planBridgeFrom (at);
}

void OverloadGuard::restartBeforeNextBlock() noexcept
{
    stretch = Stretch::none;
    returnPosition = -1;
    bridgePosition = 0;
}

void OverloadGuard::mix (float* const* channels, int32_t numChannels, int32_t numSamples, float* residual) noexcept
{
    if (! dryShare)
        return;

    const int32_t c = std::clamp<int32_t> (numChannels, 0, 2);
    const int32_t n = std::min (numSamples, blockLength);

    for (int32_t k = 0; k < n; ++k)
    {
        const float w = weights[(size_t) k];
        if (w <= 0.0f)
            continue;

        const int32_t read = (historyIndex + k - delay) & historyMask;
        for (int32_t ch = 0; ch < c; ++ch)
        {
            const float d = history[ch][(size_t) read];
            float& y = channels[ch][k];
            y = w >= 1.0f ? d : y + w * (d - y);
        }

        if (residual != nullptr)
            residual[k] *= 1.0f - w;
    }
}

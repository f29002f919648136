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

constexpr double pi = 3.14159265358979323846;

// A raised cosine from 1 (position 0) falling toward 0 (position `length`).
float fallingCosine (int32_t position, int32_t length)
{
    return (float) (0.5 + 0.5 * std::cos (pi * (double) position / (double) length));
}

// A raised cosine rising from 0 toward 1, reaching it at position `length` - 1.
float risingCosine (int32_t position, int32_t length)
{
    return (float) (0.5 - 0.5 * std::cos (pi * (double) (position + 1) / (double) length));
}
} // namespace

void OverloadGuard::prepare (double sampleRate, int32_t maxBlockSize, int32_t fade)
{
    const double rate = std::max (sampleRate, 1.0);
    riseStep = (float) std::pow (10.0, levelRiseDbPerSecond / 20.0 / rate);
    fallStep = (float) std::pow (10.0, -levelFallDbPerSecond / 20.0 / rate);
    fadeLength = std::max<int32_t> (1, fade);
    spikeGap = samplesOf (spikeGapSeconds, rate);
    confirmLength = samplesOf (confirmSeconds, rate);
    learnLength = samplesOf (learnSeconds, rate);

    const int32_t maxBlock = std::max<int32_t> (maxBlockSize, 1);
    int32_t size = 1;
    while (size < maxBlock + maxLatency + 1)
        size *= 2;

    for (auto& channel : history)
        channel.assign ((size_t) size, 0.0f);

    historyMask = size - 1;
    weights.assign ((size_t) maxBlock, 0.0f);
    scopeWeights.assign ((size_t) maxBlock, 0.0f);
    restarts.assign ((size_t) maxBlock, 0);
    reset();
}

void OverloadGuard::reset() noexcept
{
    level = levelFloor;

    for (auto& channel : history)
        std::fill (channel.begin(), channel.end(), 0.0f);

    historyIndex = 0;
    blockLength = 0;
    restartCount = 0;
    dryShare = false;
    stretch = Stretch::none;
    sinceStart = sinceHot = 0;
    peak = 0.0f;
    previous = 0.0f;
    stretchHostile = false;
    hostileAhead = false;
    bridgePosition = -1;
    risePosition = -1;
    lastWeight = 0.0f;
    scopeHold = 0;
}

float OverloadGuard::nextBridgeWeight() noexcept
{
    // The delayed input while the restarted kernels fill, then a raised cosine back to them.
    const int32_t fill = delay + fadeLength;
    const float w = bridgePosition < fill ? 1.0f : fallingCosine (bridgePosition - fill, fadeLength);
    bridgePosition = bridgePosition + 1 < fill + fadeLength ? bridgePosition + 1 : -1;
    return w;
}

void OverloadGuard::restartHere (int32_t k) noexcept
{
    if (restartCount == 0 || restarts[(size_t) restartCount - 1] != k)
        restarts[(size_t) restartCount++] = k;

    bridgePosition = 0;
    risePosition = -1;
}

int32_t OverloadGuard::take (float* const* channels, int32_t numChannels, int32_t numSamples, int32_t latency,
                             bool kernelRuns) noexcept
{
    const int32_t c = std::clamp<int32_t> (numChannels, 0, 2);
    const int32_t n = historyMask > 0 ? std::clamp<int32_t> (numSamples, 0, (int32_t) weights.size()) : 0;

    historyIndex = (historyIndex + blockLength) & historyMask;
    blockLength = n;
    delay = std::clamp<int32_t> (latency, 0, maxLatency);
    const int32_t decideAt = std::max<int32_t> (0, delay - heardEarly);
    dryShare = false;
    restartCount = 0;

    if (! kernelRuns)
    {
        // Off plays everything as it is: no stretch, no bridge.
        stretch = Stretch::none;
        bridgePosition = risePosition = -1;
    }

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
                           && risePosition < 0 && scopeHold == 0;

        if (quiet)
        {
            lastWeight = 0.0f;
        }
        else
        {
            for (int32_t k = 0; k < n; ++k)
            {
                const float a = std::abs (left[k]);
                const float b = std::abs (right[k]);
                const float m = std::min (std::max (a == a ? a : 0.0f, b == b ? b : 0.0f), inputBound);
                const bool overRange = m > overRangeLevel && m > spikeRatio * level;
                const bool hostile = a > inputBound || b > inputBound || (hostileAhead && overRange);
                const bool candidate = hostile || overRange;

                level = m > level ? std::min (m, level * riseStep) : std::max (m, level * fallStep);
                if (! candidate && m > overRangeLevel)
                    level = std::max (level, m / learnRatio); // a hot sample heard as such teaches the level at once
                level = std::max (level, levelFloor);

                if (! kernelRuns)
                {
                    previous = m;
                    continue;
                }

                // The stretch.
                bool jump = false;
                if (candidate && (stretch == Stretch::none || (stretch != Stretch::overload && m > spikeRatio * peak)))
                {
                    // With no time to decide (1x) nothing can be known before it is heard; a sample
                    // standing 24 dB above the one before it is played as it is, the kernels play
                    // on from the next.
                    jump = decideAt == 0 && m > spikeRatio * previous;
                    // A new stretch, or a spike far above the one running: a stretch of its own.
                    stretch = hostile ? Stretch::overload : Stretch::tentative;
                    stretchHostile = hostile;
                    sinceStart = sinceHot = 0;
                    peak = m;
                }
                else if (stretch != Stretch::none)
                {
                    ++sinceStart;
                    peak = std::max (peak, m);
                    // A stretch's span goes on while samples come within 24 dB of its peak; an
                    // overload's only while those are candidates too (a hot signal around it,
                    // heard as such, does not keep it going).
                    const bool hot = hostile || (m * spikeRatio > peak && (candidate || stretch != Stretch::overload));
                    sinceHot = hot ? 0 : sinceHot + 1;

                    if (hostile)
                        stretch = Stretch::overload;
                    stretchHostile = stretchHostile || hostile;

                    const int32_t span = sinceStart - sinceHot + 1;

                    if (stretch == Stretch::tentative)
                    {
                        if (decideAt > 0 && sinceStart == decideAt && 2 * sinceHot >= decideAt)
                        {
                            // About to be heard, and over already: a spike, never heard.
                            stretch = Stretch::overload;
                        }
                        else if (sinceHot >= spikeGap)
                        {
                            // Over before it was a hot signal: a burst. The kernels restart here.
                            stretch = Stretch::overload;
                        }
                        else if (hot && sinceStart + 1 >= confirmLength)
                        {
                            stretch = Stretch::held;
                        }
                    }

                    if (stretch != Stretch::tentative && sinceHot >= spikeGap)
                    {
                        if (stretch == Stretch::overload)
                        {
                            // The overload is over: the kernels restart here. One that was no
                            // lone spike, all within the bound, teaches the level its peak.
                            if (! stretchHostile && span >= learnLength)
                                level = std::max (level, peak / learnRatio);
                            restartHere (k);
                        }
                        stretch = Stretch::none;
                    }
                }

                previous = m;

                // A restart asked for from outside: the crossing to the delayed input first.
                float w = stretch == Stretch::overload || jump ? 1.0f : 0.0f;

                if (risePosition >= 0)
                {
                    w = std::max (w, risingCosine (risePosition, fadeLength));
                    if (risePosition + 1 >= fadeLength)
                        restartHere (k);
                    else
                        ++risePosition;
                }

                if (bridgePosition >= 0)
                    w = std::max (w, nextBridgeWeight());

                weights[(size_t) k] = w;

                // The residual (the scope) shows nothing of a stretch not yet known to be a hot
                // signal, nor of an overload, for the latency after either: what the kernels
                // record of it may lag the input by up to the latency. Its weight is never below w.
                const bool unknown = jump || stretch == Stretch::tentative || stretch == Stretch::overload;
                if (unknown)
                    scopeHold = delay + 1;
                scopeHold = scopeHold > 0 ? scopeHold - 1 : 0;
                scopeWeights[(size_t) k] = unknown || scopeHold > 0 ? 1.0f : w;
                dryShare = dryShare || scopeWeights[(size_t) k] > 0.0f;
            }

            lastWeight = weights[(size_t) n - 1];
        }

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

    hostileAhead = false;
    return restartCount;
}

void OverloadGuard::planBridgeFrom (int32_t at) noexcept
{
    // Counts the fill from `at` to the block's end; the position carries on into the next block.
    bridgePosition = 0;
    risePosition = -1;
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
    {
        std::fill (weights.begin(), weights.begin() + blockLength, 0.0f);
        std::fill (scopeWeights.begin(), scopeWeights.begin() + blockLength, 0.0f);
    }

    std::fill (weights.begin() + from, weights.begin() + at, 1.0f);
    dryShare = dryShare || from < at;
    stretch = Stretch::none;
    planBridgeFrom (at);
}

void OverloadGuard::restartBeforeNextBlock() noexcept
{
    if (risePosition >= 0)
        return; // already on its way

    // From the weight the output has now, so the crossing has no step; at 1 it restarts at once.
    const double w = std::clamp ((double) (stretch == Stretch::overload ? 1.0f : lastWeight), 0.0, 1.0);
    const auto from = (int32_t) std::ceil ((double) fadeLength * std::acos (1.0 - 2.0 * w) / pi) - 1;
    risePosition = std::clamp<int32_t> (from, 0, fadeLength - 1);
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

        if (residual != nullptr)
            residual[k] *= 1.0f - std::max (w, scopeWeights[(size_t) k]);

        if (w <= 0.0f)
            continue;

        const int32_t read = (historyIndex + k - delay) & historyMask;
        for (int32_t ch = 0; ch < c; ++ch)
        {
            const float d = history[ch][(size_t) read];
            float& y = channels[ch][k];
            y = w >= 1.0f ? d : y + w * (d - y);
        }
    }
}

#pragma once

// The look-ahead delay of the compressor stage as first written: sample by sample, each channel's
// ring takes the sample and gives back the one from the look-ahead before. Kept as the reference
// the stage's stretch-wise delay is proven against.

#include <vector>

struct ReferenceLookAheadDelay
{
    // The ring length (a power of two) and the delay in samples (below the ring length).
    void prepare (int ringSize)
    {
        size = ringSize;
        mask = ringSize - 1;
        writePos = 0;
        for (auto& ring : rings)
            ring.assign ((size_t) ringSize, 0.0f);
    }

    void process (float* const* channels, int numChannels, int numSamples, int delay)
    {
        for (int ch = 0; ch < numChannels && ch < 2; ++ch)
        {
            float* data = channels[ch];
            float* ring = rings[ch].data();
            int pos = writePos;

            for (int s = 0; s < numSamples; ++s)
            {
                ring[pos] = data[s];
                if (delay >= 1)
                    data[s] = ring[(pos - delay) & mask];
                pos = (pos + 1) & mask;
            }
        }

        writePos = (writePos + numSamples) & mask;
    }

    std::vector<float> rings[2];
    int size = 0;
    int mask = 0;
    int writePos = 0;
};

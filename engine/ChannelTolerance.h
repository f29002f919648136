#pragma once

// The deviations of one of the 72 analog channels: deterministic per channel number.
struct ChannelTolerance
{
    float freqFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };  // band slots: 0 low, 1 mid, 2 spare, 3 high
    float gainFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    float thresholdOffsetDb = 0.0f;
    float timeFactor = 1.0f;
    float outputOffsetDb = 0.0f;
};

// Channel numbers outside 1..72 are clamped.
ChannelTolerance makeChannelTolerance (int channel);

// The same mapping with explicit scales (frequency, gain, threshold dB, time, output dB).
ChannelTolerance makeChannelTolerance (int channel, const float (&scales)[5]);

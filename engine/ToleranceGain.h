#pragma once

// Output level offset of the selected analog channel, reached with a 20 ms multiplicative ramp.
class ToleranceGain
{
public:
    // Ramp length floor(0.02 x rate); the gain jumps to the present offset without ramping.
    void prepare (double sampleRate);
    // Per block: the channel's output offset in dB becomes the new target.
    void setToleranceDb (float db);
    // Per sample.
    float getNextValue() noexcept;

    float toleranceDb = 0.0f;
};

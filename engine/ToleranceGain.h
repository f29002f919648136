#pragma once

// Output level offset of the selected analog channel, reached with a 20 ms multiplicative ramp.
class ToleranceGain
{
public:
    // A multiplicative ramp: each step multiplies the gain by a constant factor, so a change in
    // dB moves linearly in time. A new target that approximately equals the present one (within
    // the smallest normal float, or float epsilon relative to the larger magnitude) is ignored;
    // after `length` steps the gain equals the target exactly.
    struct Ramp
    {
        // Ramp length in samples; the gain jumps to the target without ramping.
        void reset (int lengthInSamples, float gain) noexcept;
        void setTargetValue (float newTarget) noexcept;
        float getNextValue() noexcept;
        bool isSmoothing() const noexcept { return countdown > 0; }

        float current = 1.0f;
        float target = 1.0f;
        float step = 1.0f;
        int length = 0;
        int countdown = 0;
    };

    // Ramp length floor(0.02 x rate); the gain jumps to the present offset without ramping.
    void prepare (double sampleRate);
    // Per block: the channel's output offset in dB becomes the new target.
    void setToleranceDb (float db);
    // Per sample.
    float getNextValue() noexcept { return ramp.getNextValue(); }
    // Per block: the ramp advances once per sample index and its gain multiplies both channels
    // (right may be null). At rest the block takes the one target gain, and a gain of exactly 1
    // changes nothing.
    void process (float* left, float* right, int numSamples) noexcept;

    float toleranceDb = 0.0f;
    Ramp ramp;
};

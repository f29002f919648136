#pragma once

// Mid/side width (0..200 %) and the mono maker, which removes side content below a frequency.
class StereoWidth
{
public:
    // Sets the rate, recomputes the low-pass coefficient (for a rate above 0) and clears its state.
    void prepare (double sampleRate);
    // Clears the low-pass state.
    void reset() noexcept { lpState = 0.0f; }
    // Per block: "stWidth" in percent, "monoMakerHz", and the Nyquist guard (0.49 x prepared rate).
    void update (float widthPercent, float monoMakerHz, float nyquistGuardHz);
    // Per block, on channels 0 and 1 of a stereo block.
    void process (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    float width = 1.0f;
    float monoHz = 120.0f;
    bool monoOn = false;
    float lpCoeff = 0.0f;
    float lpState = 0.0f;

private:
    void updateCoefficient() noexcept;
};

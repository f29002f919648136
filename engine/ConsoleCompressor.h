#pragma once

#include <juce_dsp/juce_dsp.h>

// 2:1 soft-knee console compressor for one or two channels.
struct ConsoleCompressor
{
    // Loads the compressor constants and clears every state for a new sample rate.
    void prepare (double newSampleRate);
    // Clears every detector, filter, envelope and meter state (allocates nothing).
    void reset() noexcept;
    // Release coefficients from releaseMs, timeFactor and the automatic-release pair.
    void updateTimeConstants();
    // Attack coefficient and side-chain filter, from the settings of this block.
    void updateBlockCoefficients();
    // Processes channels 0 .. min(channels, 2) - 1 in place; key may be null.
    void process (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>* key);

    double sampleRate = 44100.0;
    bool peakDetect = false;
    bool feedback = false;
    float feedbackSample[2] {};
    float thresholdDb = 20.0f;
    float slope = 0.0f;
    float makeupGain = 1.0f;
    float kneeWidthDb = 0.0f;
    float halfKneeDb = 0.0f;
    float attackMs = 0.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float slowReleaseCoeff = 0.0f;
    float releaseMs = 200.0f;
    bool link = true;
    float thresholdOffsetDb = 0.0f;
    float timeFactor = 1.0f;
    bool scHpfOn = false;
    float scHpfHz = 0.0f;
    double svfK = 1.4142135623730951;
    double svfA1 = 1.0, svfA2 = 0.0, svfA3 = 0.0;
    double svfIc1[2] {}, svfIc2[2] {};
    float envelope[2] {};
    float fastEnv[2] {}, slowEnv[2] {};
    float meanSquare[2] {};
    float rmsCoeff = 0.0f;
    bool autoRelease = false;
    float autoFastCoeff = 0.0f, autoSlowCoeff = 0.0f;
    float avgGrCoeff = 0.0f;
    float avgGrDb[2] {};
    float lastGrDb[2] {};
    float grMeterDb = 0.0f, grMeterLeftDb = 0.0f, grMeterRightDb = 0.0f;
};

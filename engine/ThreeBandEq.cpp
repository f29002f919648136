/*
 * Each method body is empty, so process leaves every sample unchanged.
 */
#include "engine/ThreeBandEq.h"

void ThreeBandEq::prepare (double, int32_t, int32_t) {}
void ThreeBandEq::updateBands (const EqBandInputs&) {}
void ThreeBandEq::reset() {}
void ThreeBandEq::process (bool, const juce::dsp::AudioBlock<float>&) {}

#pragma once

#include "engine/MeterState.h"

#include <juce_audio_processors/juce_audio_processors.h>

class AnalogVU;
class BarMeter;
class GRMeter;

// One tick of the meters, every 33 ms on the message thread: VU calibration, stereo flags,
// levels, VU source and lamp (with the invalidations their changes need), needle smoothing and
// settling, and the repaint of each VU window whose picture changed. Reads MeterState with plain
// atomic loads (each pair as one 64-bit load) and the raw values of "vuCalibration", "compLink",
// "vuSource" and "bypass"; takes no lock and allocates nothing. vu may be null.
void feedMeters (const MeterState& state, juce::AudioProcessorValueTreeState& parameters,
                 BarMeter& inMeter, BarMeter& outMeter, GRMeter& grMeter, AnalogVU* vu);

// The repaint key of a VU window: source, stereo, lamp and the needle angle's bit pattern.
uint64_t vuLayerKey (int source, bool stereo, bool lampOn, float angle) noexcept;

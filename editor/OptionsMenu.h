#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The options menu behind the toolbar's three dots: product line, VU calibration, UI scale,
// compressor detector, topology and look-ahead, Bloom engine, oversampling, and the latency.
// It is built anew from the parameter values on every click.
namespace OptionsMenu
{
// Item ids.
enum : int
{
    productItem = 10,
    latencyItem = 3,
    vuCalibrationFirst = 20,
    uiScaleFirst = 31,
    uiScaleLast = 35,
    osRealtimeFirst = 40,
    osOfflineFirst = 50,
    compDetectFirst = 60,
    compTopologyFirst = 65,
    lookAheadFirst = 70,
    bloomEngineFirst = 80,
    osPhaseFirst = 90,
    feedbackNoteItem = 99
};

// The whole menu for the parameter values of this moment. The caller gives the menu (and its
// submenus) a look-and-feel and shows it.
juce::PopupMenu build (juce::AudioProcessorValueTreeState& apvts, int latencySamples, int uiScalePercent,
                       juce::LookAndFeel* lookAndFeel);

// Applies a chosen item: a choice goes to its parameter through the host-notifying call (only
// the Bloom engine inside a change gesture); a UI scale item calls onScaleChange with its
// percentage when set. Any other id does nothing.
void applyResult (juce::AudioProcessorValueTreeState& apvts, int itemId,
                  const std::function<void (int)>& onScaleChange);
} // namespace OptionsMenu

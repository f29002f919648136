#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-in's parameter set: 34 tree parameters in host order, and the value-text functions
// that hosts and the editor show. The thresholds of "OFF", "AUTO" and "-inf dB" are the same
// comparisons the signal path uses to switch stages.

namespace ParamText
{
// Value-to-text functions, all of the framework's shape (plain value, maximum length);
// the maximum length is ignored, texts are never shortened.
juce::String formatDecibels (float v, int maxLength);
juce::String formatOutputDecibels (float v, int maxLength);
juce::String formatHzOrOff (float v, int maxLength);
juce::String formatLowPass (float v, int maxLength);
juce::String formatFrequency (float v, int maxLength);
juce::String formatRelease (float v, int maxLength);
juce::String formatPercent (float v, int maxLength);
juce::String formatInteger (float v, int maxLength);

// Text-to-value functions: each understands the texts its partner writes (units, "kHz",
// "OFF", "AUTO", "-inf dB") as well as a bare number, and returns a plain value that the
// parameter's range then clamps.
float parseDecibels (const juce::String& text);
float parseOutputDecibels (const juce::String& text);
float parseHzOrOff (const juce::String& text);
float parseLowPass (const juce::String& text);
float parseFrequency (const juce::String& text);
float parseRelease (const juce::String& text);
float parsePlainNumber (const juce::String& text);

// The whole number a text shows: nearest integer, exact halves to the even neighbour.
juce::String wholeNumber (float v);
} // namespace ParamText

using StringFromValue = std::function<juce::String (float, int)>;
using ValueFromString = std::function<float (const juce::String&)>;

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id,
                                                               const juce::String& name,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue,
                                                               StringFromValue textFunction,
                                                               ValueFromString parseFunction);

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::String& id,
                                                             const juce::String& name,
                                                             bool defaultValue);

std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::String& id,
                                                                 const juce::String& name,
                                                                 const juce::StringArray& choices,
                                                                 int defaultIndex,
                                                                 const juce::AudioParameterChoiceAttributes& attributes);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The read-only gain-reduction meter parameter ("Comp GR"), added by the processor after the tree.
std::unique_ptr<juce::AudioParameterFloat> makeGainReductionMeterParameter();

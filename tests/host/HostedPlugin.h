#pragma once

#include "tests/host/HostParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// Loads the built VST3 bundle through the framework's VST3 hosting and drives instances of it
// the way a DAW does: parameters through the host's parameter objects, audio through
// processBlock, latency through the host's own notifications. Everything runs on the message
// thread (the test's main thread).
namespace Host
{
// The bundle's description, scanned once.
const juce::PluginDescription& description();

// A fresh instance; fails the calling test when the bundle does not load.
std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 48000.0, int blockSize = 512);

struct Setting
{
    const char* id;
    float plain;
};

using Settings = std::vector<Setting>;

juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, const char* id);
void apply (juce::AudioPluginInstance& instance, const Settings& settings);

// Mono or stereo main buses, in and out alike; returns whether the host accepted the layout.
bool setChannels (juce::AudioPluginInstance& instance, int channels);

// Processes `input` in blocks of `blockSize` samples (the last one shorter) and returns the
// output. The instance must be prepared.
juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                  int blockSize = 512);

// Runs the message loop until `done` holds or the time is up; returns `done()`.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 3000);
void pump (int milliseconds);

// The latency the host knows once it has caught up with the plug-in: the host learns a change
// through a message, so the message loop runs until the host's figure equals the one the plug-in's
// audio processor gives now (at most three seconds).
int settledLatency (juce::AudioPluginInstance& instance);

// Counts the host-side latency-change notifications of an instance.
class LatencyCounter final : public juce::AudioProcessorListener
{
public:
    explicit LatencyCounter (juce::AudioProcessor& p);
    ~LatencyCounter() override;

    int count() const noexcept { return changes.load(); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

private:
    juce::AudioProcessor& processor;
    std::atomic<int> changes { 0 };
};

// Output level offset of the default analog channel (1), as a linear gain.
float channelOneGain();
} // namespace Host

// Test signals and measurements.
namespace Signal
{
// Deterministic noise plus a sine, different on each channel.
juce::AudioBuffer<float> noise (int channels, int samples, float level = 0.25f, juce::int64 seed = 1234);
juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double sampleRate, float level = 0.5f);

// RMS of channel `ch` from `start` to the end.
double rms (const juce::AudioBuffer<float>& b, int ch, int start);
double gainDb (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int ch, int start);

// Largest |out[i] - gain * in[i - delay]| over i >= start, every channel.
float deviationFromDelayed (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in,
                            int delay, float gain, int start);

// Whether both buffers hold bit-identical samples.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
} // namespace Signal

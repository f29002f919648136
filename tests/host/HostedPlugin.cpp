/*
 * Implements the Host helpers: one shared VST3 format object, a bundle description scanned once,
 * and instances created from it. Parameters are set through the instance's own parameter objects
 * at HostTable's indices. Audio is fed block by block through processBlock. The message loop is
 * pumped so that latency changes, which the host wrapper learns through messages, reach it. Signal
 * builds deterministic test buffers and measures RMS level, the error against a delayed and scaled
 * input, and bit equality. The tests call createInstance, then setChannels and apply, then
 * prepareToPlay, then process, with settledLatency after processing.
 */
#include "tests/host/HostedPlugin.h"
#include "tests/support/BufferCompare.h"

#include "engine/ChannelTolerance.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Host
{
namespace
{
// A function-local static, built on first use and shared by description() and createInstance().
juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat vst3;
    return vst3;
}
} // namespace

const juce::PluginDescription& description()
{
    // The lambda runs once. If the bundle path is not a directory or yields no types, the result
    // is a default description with an empty name. Otherwise only the first type found is used.
    static const juce::PluginDescription desc = []
    {
        const juce::File bundle (MERIDAN_VST3_BUNDLE);
        juce::OwnedArray<juce::PluginDescription> types;

        if (bundle.isDirectory())
            format().findAllTypesForFile (types, bundle.getFullPathName());

        return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
    }();

    return desc;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize)
{
    const auto& desc = description();

    // An empty name marks a bundle that was not found, so the failure is recorded and the caller
    // receives null.
    if (desc.name.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << MERIDAN_VST3_BUNDLE;
        return nullptr;
    }

    juce::String error;
    // On failure the format writes its reason into `error`, which goes into the test failure.
    auto instance = format().createInstanceFromDescription (desc, sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "the host could not create an instance: " << error;

    return instance;
}

juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, const char* id)
{
    const int index = HostTable::indexOf (id);
    const auto& params = instance.getParameters();

    // Covers both an unknown id (-1 from indexOf) and a plug-in that exposes fewer parameters than
    // the table lists; it throws instead of indexing past the end.
    if (index < 0 || index >= params.size())
        throw std::runtime_error (std::string ("no host parameter for ") + id);

    return *params[index];
}

// Settings are applied in their listed order, so a later entry for the same id overrides an
// earlier one. Each plain value is snapped or clamped by normalise before it is sent.
void apply (juce::AudioPluginInstance& instance, const Settings& settings)
{
    for (const auto& s : settings)
        parameter (instance, s.id).setValueNotifyingHost (HostTable::normalise (s.id, s.plain));
}

bool setChannels (juce::AudioPluginInstance& instance, int channels)
{
    // Any count other than 1 gives stereo: 2 does, and so would 6.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return instance.setBusesLayout (layout);
}

// Copies each slice of the input into one reusable block buffer, lets the plug-in process it in
// place, and copies the result back. The test length of 23296 samples with 512-sample blocks gives
// 45 full blocks and a final block of 256. With zero input samples the loop does not run.
juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                  int blockSize)
{
    const int channels = input.getNumChannels();
    const int total = input.getNumSamples();
    juce::AudioBuffer<float> output (channels, total);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        // The arguments keep no old content, clear nothing and avoid reallocating. The buffer
        // already has its largest size, so the shorter last block reuses its memory.
        block.setSize (channels, n, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        instance.processBlock (block, midi);

        for (int ch = 0; ch < channels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    return output;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    // The deadline uses the 32-bit millisecond counter.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        // After the deadline, `done` is evaluated once more, so a condition met during the last
        // dispatch still counts.
        if (juce::Time::getMillisecondCounter() > end)
            return done();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Asks the plug-in's own VST3 audio processor for its current latency and pumps messages until the
// host wrapper reports the same figure. The pumpUntil result is not checked, so after the timeout
// the wrapper's figure is returned as it stands.
int settledLatency (juce::AudioPluginInstance& instance)
{
    // Treats the instance's platform-specific data as the plug-in's IComponent; FUnknownPtr then
    // queries it for IAudioProcessor and is null if that interface is missing.
    auto* component = static_cast<Steinberg::Vst::IComponent*> (instance.getPlatformSpecificData());
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (component);

    if (processor == nullptr)
    {
        ADD_FAILURE() << "the instance has no VST3 audio processor";
        return instance.getLatencySamples();
    }

    pumpUntil ([&] { return instance.getLatencySamples() == (int) processor->getLatencySamples(); });
    return instance.getLatencySamples();
}

LatencyCounter::LatencyCounter (juce::AudioProcessor& p) : processor (p)
{
    // Registers at construction and unregisters in the destructor, so the counter must not outlive
    // the processor it watches.
    processor.addListener (this);
}

LatencyCounter::~LatencyCounter()
{
    processor.removeListener (this);
}

// Only latency changes are counted; other change details are ignored.
void LatencyCounter::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
        ++changes;
}

// Converts channel 1's output offset from dB to a linear gain. For example, -6 dB gives about
// 0.501.
float channelOneGain()
{
    return juce::Decibels::decibelsToGain (makeChannelTolerance (1).outputOffsetDb);
}
} // namespace Host

namespace Signal
{
// Uniform noise within ±level plus a sine of amplitude 0.2. The sine advances 0.013 × (channel +
// 1) radians per sample, so each channel differs. With the defaults, peaks stay within 0.45, and
// the same seed always gives the same buffer.
juce::AudioBuffer<float> noise (int channels, int samples, float level, juce::int64 seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f)
                                    + 0.2f * (float) std::sin (0.013 * (ch + 1) * i));

    return b;
}

// Every channel carries the same sine in the same phase.
juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double sampleRate, float level)
{
    juce::AudioBuffer<float> b (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return b;
}

// A start at or past the end leaves n ≤ 0 and returns 0 instead of dividing by zero.
double rms (const juce::AudioBuffer<float>& b, int ch, int start)
{
    double sum = 0.0;
    const int n = b.getNumSamples() - start;

    for (int i = start; i < b.getNumSamples(); ++i)
        sum += (double) b.getSample (ch, i) * b.getSample (ch, i);

    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

double gainDb (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int ch, int start)
{
    // Compares the RMS of both buffers over the same window. A silent output gives minus infinity.
    return 20.0 * std::log10 (rms (out, ch, start) / rms (in, ch, start));
}

float deviationFromDelayed (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in,
                            int delay, float gain, int start)
{
    float worst = 0.0f;

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = juce::jmax (start, delay); i < out.getNumSamples(); ++i)
        {
            const float d = std::abs (out.getSample (ch, i) - gain * in.getSample (ch, i - delay));
            // A non-finite difference sets the result to infinity. Later finite samples cannot
            // lower it, because jmax keeps infinity.
            worst = std::isfinite (d) ? juce::jmax (worst, d) : std::numeric_limits<float>::infinity();
        }

    return worst;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Forwards to the shared test helper.
    return identicalBuffers (a, b);
}
} // namespace Signal

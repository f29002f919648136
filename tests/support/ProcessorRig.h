#pragma once

// tests/support: what the test executables and the benchmarks (bench/) share. This header is the
// one processor rig: a MeridanChannelProcessor driven the way a host drives it.

#include "plugin/MeridanChannelProcessor.h"
#include "engine/ParameterIds.h"
#include "tests/support/ProcessorSettings.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <initializer_list>

class ProcessorRig
{
public:
    struct Setting
    {
        const char* id;
        float plain;
    };

    ProcessorRig() = default;

    explicit ProcessorRig (std::initializer_list<Setting> settings)
    {
        set (settings);
    }

    // A plain value set through the parameter as a host sets it (throws for an unknown id).
    void set (const char* id, float plain) { ProcessorSettings::setPlain (processor, id, plain); }

    void set (std::initializer_list<Setting> settings)
    {
        for (const auto& s : settings)
            set (s.id, s.plain);
    }

    // Prepares at this rate and block size with `channels` (1 or 2) in and out.
    void prepare (double rate, int maxBlockSize = 512, int channels = 2)
    {
        sampleRate = rate;
        blockSize = maxBlockSize;
        numChannels = channels;
        processor.setPlayConfigDetails (channels, channels, rate, maxBlockSize);
        processor.prepareToPlay (rate, maxBlockSize);
    }

    // One block, in place.
    void process (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    // A whole signal, in place, in blocks of the prepared size (the last one shorter).
    void run (juce::AudioBuffer<float>& signal)
    {
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            process (view);
        }
    }

    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> out (input);
        run (out);
        return out;
    }

    // One signal on every channel; returns channel 0 of the output.
    Signals::Signal run (const Signals::Signal& input)
    {
        auto buffer = Signals::onChannels (numChannels, input);
        run (buffer);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }

    // A stereo pair, in place.
    void run (Signals::Signal& left, Signals::Signal& right)
    {
        float* channels[] = { left.data(), right.data() };
        juce::AudioBuffer<float> buffer (channels, 2, (int) std::min (left.size(), right.size()));
        run (buffer);
    }

    // `blocks` blocks of a constant value on every channel; returns the last output block.
    juce::AudioBuffer<float> runConstant (float value, int blocks, int samplesPerBlock = 0)
    {
        const int n = samplesPerBlock > 0 ? samplesPerBlock : blockSize;
        juce::AudioBuffer<float> buffer (numChannels, n);

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, n);

            process (buffer);
        }

        return buffer;
    }

    MeterState& meters() const noexcept { return *processor.meterState; }

    // "Comp GR" in dB, as the host reads it.
    float compGrDb() const
    {
        auto* meter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[ParamIds::numTreeParameters]);
        return meter->convertFrom0to1 (meter->getValue());
    }

    MeridanChannelProcessor processor;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numChannels = 2;
};

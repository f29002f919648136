// meridan_satin_tuning: prints the figures by which the Satin stage's constants are tuned.
//
//   meridan_satin_tuning                      through the processor
//   meridan_satin_tuning stage [c<i>=<v> ...]  the stage alone, constants optionally replaced
//
// Through the processor, the rest of the chain is neutral and levels are against Bloom Off.
// "stage" drives a BloomStage directly at the oversampled rate between the framework's
// minimum-phase oversampler (without the engine's band-limit filters), for quick trials of
// constant values.
//
// For Air and Body at the amounts 0, 25, 50, 75 and 100 it prints: harmonic distortion
// (harmonics 2..10) of a -12 dBFS sine at 1 kHz and at 100 Hz at 2x minimum phase, the level of
// the 1 kHz fundamental, the output mean (DC); at Amount 100, per factor and phase, the strongest
// line other than a 0 dBFS sine at 17998.535 Hz between 20 Hz and 20 kHz, and the output peak of
// 0 dBFS squares (50, 100, 1000 Hz) and white noise under a +24 dB input trim.

#include "plugin/MeridanChannelProcessor.h"
#include "engine/bloom/BloomStage.h"
#include "tests/support/ProcessorSettings.h"
#include "tests/support/ToneAnalysis.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double baseRate = 48000.0;
constexpr int blockSize = 512;
constexpr double aliasToneHz = 17998.53515625; // bin 12287 of a 32768-point FFT at 48 kHz

// Constants replaced for a trial run: "c<index>=<value>" on the command line.
std::vector<std::pair<int, double>>& overrides()
{
    static std::vector<std::pair<int, double>> list;
    return list;
}

// Runs a stereo signal (the same on both channels) through a chain, block by block; returns
// channel 0.
using Chain = std::function<void (juce::AudioBuffer<float>&)>;
using Generator = std::function<float (int)>;

std::vector<float> render (const Chain& chain, const Generator& input, int numSamples)
{
    std::vector<float> out ((size_t) numSamples);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        buffer.setSize (2, n, false, false, true);

        for (int i = 0; i < n; ++i)
        {
            const float x = input (start + i);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        chain (buffer);
        std::memcpy (out.data() + start, buffer.getReadPointer (0), sizeof (float) * (size_t) n);
    }

    return out;
}

// The stage between the framework's oversampler, as the engine's minimum-phase path has it
// (without the engine's band-limit filters).
struct StageChain
{
    StageChain (int32_t kernel, float amount, int factor)
        : kernelNumber (kernel), amountValue (amount)
    {
        if (factor > 0)
        {
            oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                2, (size_t) factor, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
            oversampler->initProcessing ((size_t) blockSize);
        }

        loadStageConstants (stage.constants.data());
        for (const auto& [index, value] : overrides())
            stage.constants[(size_t) index] = value;
        stage.record.assign ((size_t) blockSize * 8, 0.0f);
        stage.prepare (baseRate * (double) (1 << factor));
    }

    void operator() (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        stage.updateCoefficients (kernelNumber, amountValue);

        if (oversampler == nullptr)
        {
            stage.process (block);
            return;
        }

        auto up = oversampler->processSamplesUp (block);
        stage.process (up);
        oversampler->processSamplesDown (block);
    }

    BloomStage stage;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int32_t kernelNumber;
    float amountValue;
};

// kernel 0 is Bloom Off (processor only).
using ChainFactory = std::function<Chain (int32_t kernel, float amount, int factor, bool linearPhase, double inputGainDb)>;

Chain makeStageChain (int32_t kernel, float amount, int factor, bool, double inputGainDb)
{
    auto chain = std::make_shared<StageChain> (kernel, amount, factor);
    const auto gain = (float) juce::Decibels::decibelsToGain (inputGainDb);
    return [chain, gain] (juce::AudioBuffer<float>& b)
    {
        b.applyGain (gain);
        (*chain) (b);
    };
}

// The whole processor at 48 kHz with the rest of the chain neutral: Bloom mode, engine Satin,
// amount, oversampling factor and phase, input trim.
Chain makeProcessorChain (int32_t kernel, float amount, int factor, bool linearPhase, double inputGainDb)
{
    auto p = std::make_shared<MeridanChannelProcessor>();
    ProcessorSettings::setPlain (*p, "bloomMode", (float) kernel);
    ProcessorSettings::setPlain (*p, "bloomEngine", 1.0f);
    ProcessorSettings::setPlain (*p, "silkTexture", amount * 100.0f);
    ProcessorSettings::setPlain (*p, "osRealtime", (float) factor);
    ProcessorSettings::setPlain (*p, "osPhase", linearPhase ? 1.0f : 0.0f);
    ProcessorSettings::setPlain (*p, "inputGain", (float) inputGainDb);
    p->setPlayConfigDetails (2, 2, baseRate, blockSize);
    p->prepareToPlay (baseRate, blockSize);

    return [p] (juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer midi;
        p->processBlock (b, midi);
    };
}

Generator sine (double frequency, double amplitude)
{
    return [=] (int i) { return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / baseRate)); };
}

void printVoicing (const ChainFactory& make, int32_t kernel, const char* name, bool processor)
{
    const double amplitude = std::pow (10.0, -12.0 / 20.0);
    const int settle = (int) baseRate;
    const int length = 65536;

    // The level reference: Bloom Off through the processor, the input itself for the stage.
    double reference = amplitude;
    if (processor)
    {
        const auto off = render (make (0, 0.0f, 1, false, 0.0), sine (1000.0, amplitude), settle + length);
        reference = ToneAnalysis::amplitudeAt (off.data(), settle, length, 1000.0, baseRate);
    }

    std::printf ("%s (2x minimum phase)\n  amount  THD 1k dBc  THD 100 dBc  level 1k dB  DC 1k      DC 100\n", name);

    for (float amount : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto at1k = render (make (kernel, amount, 1, false, 0.0), sine (1000.0, amplitude), settle + length);
        const auto at100 = render (make (kernel, amount, 1, false, 0.0), sine (100.0, amplitude), settle + length);
        const auto h1k = ToneAnalysis::measureHarmonics (at1k.data(), settle, length, 1000.0, baseRate);
        const auto h100 = ToneAnalysis::measureHarmonics (at100.data(), settle, length, 100.0, baseRate);

        std::printf ("  %5.0f   %9.2f   %10.2f   %10.3f   %+.1e  %+.1e\n", amount * 100.0f, h1k.thdDb(), h100.thdDb(),
                     20.0 * std::log10 (h1k.fundamental / reference),
                     ToneAnalysis::mean (at1k.data(), settle, 48 * 1365), ToneAnalysis::mean (at100.data(), settle, 480 * 136));
    }

    std::printf ("  0 dBFS %.3f Hz sine, Amount 100: strongest other line 20 Hz..20 kHz (dBc)\n", aliasToneHz);
    for (int factor = 0; factor <= 3; ++factor)
    {
        std::printf ("    %dx:", 1 << factor);
        for (bool linear : { false, true })
        {
            if (linear && (! processor || factor == 0))
                continue;
            const auto out = render (make (kernel, 1.0f, factor, linear, 0.0), sine (aliasToneHz, 1.0), settle + 32768);
            std::printf ("  %s %7.2f", linear ? "linear" : "minimum", ToneAnalysis::strongestOtherLineDb (out.data(), settle, 15, aliasToneHz, baseRate));
        }
        std::printf ("\n");
    }

    std::printf ("  +24 dB input trim, 0 dBFS input, Amount 100: output peak (dBFS)\n");
    juce::Random random (1234);
    std::vector<float> noise ((size_t) baseRate);
    for (auto& v : noise)
        v = random.nextFloat() * 2.0f - 1.0f;

    const auto peakText = [] (const std::vector<float>& v)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%6.2f%s", 20.0 * std::log10 (ToneAnalysis::peakAbs (v.data(), 0, (int) v.size())),
                       ToneAnalysis::allFinite (v.data(), (int) v.size()) ? "" : "!");
        return std::string (text);
    };

    for (int factor = 0; factor <= 3; ++factor)
    {
        for (bool linear : { false, true })
        {
            if (linear && (! processor || factor == 0))
                continue;

            std::printf ("    %dx %-7s", 1 << factor, linear ? "linear" : "minimum");
            for (int halfPeriod : { 480, 240, 24 })
            {
                const auto square = render (make (kernel, 1.0f, factor, linear, 24.0),
                                            [halfPeriod] (int i) { return (i / halfPeriod) % 2 == 0 ? 1.0f : -1.0f; }, (int) baseRate);
                std::printf ("  square %4.0f Hz %s", baseRate / (2.0 * halfPeriod), peakText (square).c_str());
            }

            const auto white = render (make (kernel, 1.0f, factor, linear, 24.0), [&] (int i) { return noise[(size_t) i]; }, (int) baseRate);
            std::printf ("  noise %s\n", peakText (white).c_str());
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    bool stageOnly = false;

    for (int i = 1; i < argc; ++i)
    {
        int index = -1;
        double value = 0.0;
        if (std::strcmp (argv[i], "stage") == 0)
            stageOnly = true;
        else if (std::sscanf (argv[i], "c%d=%lf", &index, &value) == 2 && index >= 0 && index < numStageConstants)
            overrides().emplace_back (index, value);
    }

    const ChainFactory make = stageOnly ? ChainFactory (makeStageChain) : ChainFactory (makeProcessorChain);
    std::printf (stageOnly ? "Satin stage between the framework's minimum-phase oversampler, 48 kHz\n"
                           : "Through the processor at 48 kHz, the rest of the chain neutral, levels against Bloom Off\n");
    printVoicing (make, BloomStage::air, "Air", ! stageOnly);
    printVoicing (make, BloomStage::body, "Body", ! stageOnly);
    return 0;
}

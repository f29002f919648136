/*
 * Builds one plug-in instance with a stereo input and output bus, the parameter tree from
 * createParameterLayout, the shared meter record and the shared filmstrip cache. The constructor
 * reads each tree parameter's atomic value pointer and plain default in tree order, then adds the
 * gain-reduction meter parameter outside the tree and creates the VST3 extension object around the
 * meter record. The remaining overrides fix the instance's identity: no MIDI, no tail, one unnamed
 * program, and the tree's bypass parameter as the host's bypass. createPluginFilter is the factory
 * the framework calls for each new instance.
 */
#include "plugin/MeridanChannelProcessor.h"
#include "plugin/GainReductionReporter.h"
#include "engine/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "widgets/FilmstripCache.h"

MeridanChannelProcessor::MeridanChannelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout()),
      meterState (makeMeterState()),
      imageCache (getSharedFilmstripCache())
{
    for (int i = 0; i < ParamIds::numTreeParameters; ++i)
    {
        // rawParams, defaultValues and ParamIds::treeOrder share the index i, so every slot lookup
        // depends on treeOrder listing the parameters in this same order.
        rawParams[i] = apvts.getRawParameterValue (ParamIds::treeOrder[i]);
        auto* param = apvts.getParameter (ParamIds::treeOrder[i]);
        jassert (rawParams[i] != nullptr && param != nullptr);
        // Stored as a plain value, not normalised: for the LPF this converts the normalised
        // default back to 20000 Hz.
        defaultValues[i] = param->convertFrom0to1 (param->getDefaultValue());
    }

    // Added after the tree, so the meter parameter's index follows every tree parameter; the
    // processor takes ownership through release, and compGrParam keeps only a non-owning pointer
    // to it.
    auto meter = makeGainReductionMeterParameter();
    compGrParam = meter.get();
    addParameter (meter.release());

    vst3Extensions = std::make_unique<ConsoleVST3Extensions> (meterState);
}

MeridanChannelProcessor::~MeridanChannelProcessor()
{
    // The extension object is destroyed here, before any member is destroyed.
    vst3Extensions.reset();
}

const juce::String MeridanChannelProcessor::getName() const { return "Meridan Channel"; }
void MeridanChannelProcessor::releaseResources() {}
double MeridanChannelProcessor::getTailLengthSeconds() const { return 0.0; }
bool MeridanChannelProcessor::acceptsMidi() const { return false; }
bool MeridanChannelProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* MeridanChannelProcessor::getBypassParameter() const
{
    return apvts.getParameter (ParamIds::bypass);
}

// createEditor is defined with the editor, in editor/EditorFactory.cpp.

bool MeridanChannelProcessor::hasEditor() const { return true; }
int MeridanChannelProcessor::getNumPrograms() { return 1; }
int MeridanChannelProcessor::getCurrentProgram() { return 0; }
void MeridanChannelProcessor::setCurrentProgram (int) {}
const juce::String MeridanChannelProcessor::getProgramName (int) { return {}; }
void MeridanChannelProcessor::changeProgramName (int, const juce::String&) {}

int32_t MeridanChannelProcessor::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    // With no extension object, the query clears *obj and answers kNoInterface, so the caller
    // never reads an unset pointer.
    if (vst3Extensions == nullptr)
    {
        if (obj != nullptr)
            *obj = nullptr;

        return Steinberg::kNoInterface;
    }

    return vst3Extensions->queryIEditController (iid, obj);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MeridanChannelProcessor();
}

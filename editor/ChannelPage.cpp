/*
 * Builds every control of the channel page and binds each one to a parameter of the value tree by
 * its id, passing the tree to every widget's constructor. makeKnob creates each knob, tags it with
 * a filmstrip name chosen from its accent colour and adds it as a visible child. The constructor
 * then sets each knob's fine steps and off zone, and hides the stereo-only controls (WIDTH, MONO,
 * LINK), whose visibility the layout code reads. A scan of the embedded resources sets
 * hasPanelImage, which decides whether paint draws the fallback panels. setCompact switches
 * between the full and compact layouts and lays out again only when the value changes.
 */
#include "editor/ChannelPage.h"

#include "engine/ParameterIds.h"
#include "widgets/ConsolePalette.h"
#include "widgets/EmbeddedResources.h"

#include <cstring>

// The meter state is shared by the equaliser curve and the gain-reduction history; the IN and OUT
// bar meters are both built with the range -60 to 6.
ChannelPage::ChannelPage (juce::AudioProcessorValueTreeState& tree, std::shared_ptr<MeterState> meterState)
    : apvts (tree),
      eqCurve (tree, meterState),
      grHistory (meterState),
      inMeter ("IN", -60.0f, 6.0f),
      outMeter ("OUT", -60.0f, 6.0f),
      grMeter ("GR")
{
    // A click on the panel leaves the keyboard focus with the host.
    setMouseClickGrabsKeyboardFocus (false);

    inputTrimKnob = makeKnob ("inputGain", "TRIM", ConsolePalette::brass);
    outputTrimKnob = makeKnob ("outputGain", "TRIM", ConsolePalette::brass);

    polarityDot = std::make_unique<PolarityDot> (apvts);
    addAndMakeVisible (*polarityDot);

    hpfKnob = makeKnob ("hpfFreq", "HPF", ConsolePalette::blue);
    lpfKnob = makeKnob ("lpfFreq", "LPF", ConsolePalette::blue);
    // These slider properties label the two ends of the LPF scale; "OFF" sits at the top end,
    // where the off zone set further down begins.
    lpfKnob->slider.getProperties().set ("scaleLo", "1.5k");
    lpfKnob->slider.getProperties().set ("scaleHi", "OFF");

    lfGainKnob = makeKnob ("lfGain", "LF GAIN", ConsolePalette::brass);
    hfGainKnob = makeKnob ("hfGain", "HF GAIN", ConsolePalette::brass);
    mfGainKnob = makeKnob ("mfGain", "MID GAIN", ConsolePalette::brass);
    mfFreqKnob = makeKnob ("mfFreq", "MID FREQ", ConsolePalette::blue);

    eqOnToggle = std::make_unique<SectionToggle> (apvts, "eqOn", ConsolePalette::accent, "", false, false, true);
    addAndMakeVisible (*eqOnToggle);

    // Each FreqSwitch writes one two-state parameter and shows a label for each state plus a
    // caption; the PRE / POST switch has no caption because the layout places it beside the COMP
    // title.
    lfFreqSwitch = std::make_unique<FreqSwitch> (apvts, "lfFreqHi", "60", "150", "LF FREQ");
    hfFreqSwitch = std::make_unique<FreqSwitch> (apvts, "hfFreqHi", "8k", "16k", "HF FREQ");
    addAndMakeVisible (*lfFreqSwitch);
    addAndMakeVisible (*hfFreqSwitch);

    compThreshKnob = makeKnob ("compThresh", "THRESH", ConsolePalette::brass);
    compReleaseKnob = makeKnob ("compRelease", "RELEASE", ConsolePalette::green);
    compMakeupKnob = makeKnob ("compMakeup", "MAKEUP", ConsolePalette::brass);
    compScHpfKnob = makeKnob ("compScHpf", "SC HPF", ConsolePalette::blue);

    compOnToggle = std::make_unique<SectionToggle> (apvts, "compOn", ConsolePalette::accent, "", false, false, true);
    addAndMakeVisible (*compOnToggle);
    compPreEqSwitch = std::make_unique<FreqSwitch> (apvts, "compPreEq", "PRE", "POST", "");
    addAndMakeVisible (*compPreEqSwitch);

    vu = std::make_unique<AnalogVU>();
    addAndMakeVisible (*vu);

    // An empty colour array is passed here, while the Bloom selector below gives one colour per
    // option.
    vuSourceSelector = std::make_unique<PushSelector> (apvts, "vuSource", juce::StringArray { "IN", "OUT", "GR" },
                                                        ConsolePalette::accent, 10.0f, juce::Array<juce::Colour>());
    addAndMakeVisible (*vuSourceSelector);

    bloomAmountKnob = makeKnob ("silkTexture", "AMOUNT", ConsolePalette::green);
    bloomModeSelector = std::make_unique<PushSelector> (apvts, "bloomMode", juce::StringArray { "OFF", "AIR", "BODY" },
                                                         ConsolePalette::accent, 10.0f,
                                                         juce::Array<juce::Colour> { bloomOffColour, bloomAirColour, bloomBodyColour });
    addAndMakeVisible (*bloomModeSelector);

    stWidthKnob = makeKnob ("stWidth", "WIDTH", ConsolePalette::green);
    monoMakerKnob = makeKnob ("monoMakerHz", "MONO", ConsolePalette::blue);
    // WIDTH and MONO start hidden; layoutSections places them only while WIDTH is visible, and in
    // that case it also makes the VU taller.
    stWidthKnob->setVisible (false);
    monoMakerKnob->setVisible (false);

    // Legal fine steps and the off zones, whose thresholds are where the value texts turn
    // into "-inf dB", "OFF" and "AUTO".
    inputTrimKnob->slider.setStepTable (1, {}, {});
    outputTrimKnob->slider.setStepTable (1, {}, {});
    outputTrimKnob->slider.setOffZone (ParamThresholds::outputSilentAtOrBelowDb, false);
    hpfKnob->slider.setStepTable (4, {}, {});
    hpfKnob->slider.setOffZone (ParamThresholds::filterOffAtOrBelowHz, false);
    lpfKnob->slider.setStepTable (4, {}, {});
    // The flag matches the threshold's direction: true for the "at or above" thresholds (LPF,
    // release) and false for the "at or below" ones.
    lpfKnob->slider.setOffZone (ParamThresholds::lowPassOffAtOrAboveHz, true);
    lfGainKnob->slider.setStepTable (1, {}, {});
    mfGainKnob->slider.setStepTable (1, {}, {});
    hfGainKnob->slider.setStepTable (1, {}, {});
    mfFreqKnob->slider.setStepTable (4, {}, {});
    compThreshKnob->slider.setStepTable (1, {}, {});
    compReleaseKnob->slider.setStepTable (2, {}, {});
    compReleaseKnob->slider.setOffZone (ParamThresholds::autoReleaseAtOrAboveMs, true);
    compMakeupKnob->slider.setStepTable (1, {}, {});
    compScHpfKnob->slider.setStepTable (4, {}, {});
    bloomAmountKnob->slider.setStepTable (3, {}, {});
    stWidthKnob->slider.setStepTable (3, {}, {});
    monoMakerKnob->slider.setStepTable (4, {}, {});
    monoMakerKnob->slider.setOffZone (ParamThresholds::filterOffAtOrBelowHz, false);

    // LINK starts hidden; while it is visible, layoutSections widens the COMP title group and
    // places LINK after the PRE / POST switch.
    compLinkToggle = std::make_unique<SectionToggle> (apvts, "compLink", ConsolePalette::accent, "LINK", false, true, false);
    addAndMakeVisible (*compLinkToggle);
    compLinkToggle->setVisible (false);

    addAndMakeVisible (eqCurve);
    addAndMakeVisible (grHistory);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (grMeter);
    addAndMakeVisible (outMeter);

    // Any resource named panel_bg.png sets hasPanelImage, so paint skips the fallback panels;
    // names with no file name are skipped.
    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        const char* fileName = getNamedResourceFileName (embeddedResourceNames[i]);
        if (fileName != nullptr && std::strcmp (fileName, "panel_bg.png") == 0)
            hasPanelImage = true;
    }
}

ChannelPage::~ChannelPage() = default;

// The filmstrip property comes from the accent: brass gives "gain", blue gives "freq", green gives
// "other", and any other colour sets none. The knob is already a visible child when it is
// returned, and the caller keeps ownership of it.
std::unique_ptr<LabeledKnob> ChannelPage::makeKnob (const juce::String& id, const juce::String& caption, juce::Colour accent)
{
    auto knob = std::make_unique<LabeledKnob> (apvts, id, caption, accent);

    if (accent == ConsolePalette::brass)
        knob->slider.getProperties().set ("filmstrip", "gain");
    else if (accent == ConsolePalette::blue)
        knob->slider.getProperties().set ("filmstrip", "freq");
    else if (accent == ConsolePalette::green)
        knob->slider.getProperties().set ("filmstrip", "other");

    addAndMakeVisible (*knob);
    return knob;
}

void ChannelPage::setCompact (bool compact)
{
    // Returning early on an unchanged value saves a layout pass and a repaint.
    if (compact == compactLayout)
        return;

    compactLayout = compact;
    // resized shows or hides the rack displays and rebuilds every rectangle for the new mode.
    resized();
    repaint();
}

#pragma once

#include "engine/MeterState.h"
#include "widgets/meters/EQCurveDisplay.h"
#include "widgets/controls/FreqSwitch.h"
#include "widgets/controls/LabeledKnob.h"
#include "widgets/controls/PolarityDot.h"
#include "widgets/controls/PushSelector.h"
#include "widgets/controls/SectionToggle.h"
#include "widgets/meters/AnalogVU.h"
#include "widgets/meters/BarMeter.h"
#include "widgets/meters/GRHistoryDisplay.h"
#include "widgets/meters/GRMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The channel strip below the editor's header: the display rack (equaliser curve, gain-reduction
// history, IN / GR / OUT bar meters), hidden in the compact view, and the seven control sections
// INPUT, FILTER, EQ, COMP, VU, BLOOM and OUTPUT. Construction and bindings live in
// ChannelPage.cpp, geometry and panel drawing in ChannelPageLayout.cpp.
class ChannelPage : public juce::Component,
                    public DisplayBackdrop::LayeredShading
{
public:
    ChannelPage (juce::AudioProcessorValueTreeState& tree, std::shared_ptr<MeterState> meterState);
    ~ChannelPage() override;

    // Lays out for the compact view (no rack) or the full view; nothing for the current value.
    void setCompact (bool compact);
    bool isCompact() const noexcept { return compactLayout; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    // The rack frame's shading, drawn over the rack displays, as seven separate drawings: outer
    // shadow ring, lower highlight, top shade, left shade, bottom glow, right glow, inner edge.
    int getNumShadingLayers() const override { return 7; }
    void paintShadingLayer (juce::Graphics&, int layer) override;
    void resized() override;

    // Width of text on one line in font, rounded, plus 2.
    static int measureTextWidth (const juce::Font& font, const juce::String& text);

    // The children that paint every pixel of their bounds themselves: the VU's visible needle
    // windows and the rack displays that drew their own background last time. The page and the
    // editor leave those areas out of their own paint.
    const juce::Array<juce::Component*>& getPaintCovers();

    juce::AudioProcessorValueTreeState& apvts;
    EQCurveDisplay eqCurve;
    GRHistoryDisplay grHistory;

    std::unique_ptr<LabeledKnob> inputTrimKnob, outputTrimKnob, hpfKnob, lpfKnob, lfGainKnob, hfGainKnob,
        mfGainKnob, mfFreqKnob, compThreshKnob, compReleaseKnob, compMakeupKnob, compScHpfKnob,
        bloomAmountKnob, stWidthKnob, monoMakerKnob;

    std::unique_ptr<PolarityDot> polarityDot;
    std::unique_ptr<SectionToggle> eqOnToggle, compOnToggle, compLinkToggle;
    std::unique_ptr<FreqSwitch> lfFreqSwitch, hfFreqSwitch, compPreEqSwitch;
    std::unique_ptr<PushSelector> bloomModeSelector;

    // The Bloom mode and engine last shown in the AMOUNT caption (-1 until the editor's first tick).
    int lastBloomMode = -1;
    int lastBloomEngine = -1;

    std::unique_ptr<AnalogVU> vu;
    std::unique_ptr<PushSelector> vuSourceSelector;

    BarMeter inMeter;
    BarMeter outMeter;
    GRMeter grMeter;

    bool hasPanelImage = false;
    bool compactLayout = false;

    // Layout results, in page (design) coordinates.
    juce::Rectangle<int> rackArea, controlsArea, rackFrame;
    std::array<juce::Rectangle<int>, 7> sections {}; // INPUT, FILTER, EQ, COMP, VU, BLOOM, OUTPUT
    std::array<juce::Rectangle<int>, 7> titles {};
    juce::Rectangle<int> leftStrip, rightStrip;

private:
    juce::Array<juce::Component*> paintCovers;

    std::unique_ptr<LabeledKnob> makeKnob (const juce::String& id, const juce::String& caption, juce::Colour accent);
    void layoutSections (juce::Rectangle<int> area);

    static void drawEmbossedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r,
                                  float fontHeight, juce::Colour colour);
    static void drawFallbackPanel (juce::Graphics& g, juce::Rectangle<int> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelPage)
};

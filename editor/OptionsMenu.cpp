/*
 * Builds the plug-in's options popup from the current parameter values, and turns a chosen item id
 * back into a parameter change or a scale callback. build() ticks each choice by reading its
 * parameter's raw value. Each submenu's item ids run from a first id plus the choice index, so
 * build() and applyResult() must agree on those ranges. Items that only show information (product,
 * latency, feedback note) are added disabled. The UI scale is not a parameter and is passed on
 * through onScaleChange.
 */
#include "editor/OptionsMenu.h"
#include "engine/ParameterIds.h"

namespace
{
// An unknown id reads as 0, which ticks the first item of its submenu.
float rawValue (juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    if (auto* raw = apvts.getRawParameterValue (id))
        return raw->load();

    return 0.0f;
}

int truncated (float value) { return (int) value; }
// Rounds to the nearest index for non-negative values: 0.6 gives 1, where truncated() gives 0.
int rounded (float value)   { return (int) (value + 0.5f); }

// One submenu of a choice parameter: item ids first, first + 1, ..., ticked where the index
// matches.
void addChoices (juce::PopupMenu& menu, int firstId, const juce::StringArray& texts, int current)
{
    // A current index outside 0 to size - 1 ticks no item.
    for (int i = 0; i < texts.size(); ++i)
        menu.addItem (firstId + i, texts[i], true, i == current);
}

juce::PopupMenu subMenu (juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel);
    return menu;
}

void setChoice (juce::AudioProcessorValueTreeState& apvts, const char* id, int index, bool inGesture)
{
    auto* param = apvts.getParameter (id);

    if (param == nullptr)
        return;

    // Goes through the parameter's own range: for a range of 0 to 3, index 2 gives about 0.667.
    const auto normalised = param->convertTo0to1 ((float) index);

    // When asked, the single change is wrapped in one begin/end gesture pair for the host.
    if (inGesture)
        param->beginChangeGesture();

    param->setValueNotifyingHost (normalised);

    if (inGesture)
        param->endChangeGesture();
}
} // namespace

namespace OptionsMenu
{
juce::PopupMenu build (juce::AudioProcessorValueTreeState& apvts, int latencySamples, int uiScalePercent,
                       juce::LookAndFeel* lookAndFeel)
{
    namespace P = ParamIds;

    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel);

    auto vuCalibration = subMenu (lookAndFeel);
    addChoices (vuCalibration, vuCalibrationFirst, { "0 VU = -18 dBFS", "0 VU = -20 dBFS", "0 VU = -14 dBFS" },
                truncated (rawValue (apvts, P::vuCalibration)));

    auto uiScale = subMenu (lookAndFeel);
    for (int id = uiScaleFirst; id <= uiScaleLast; ++id)
    {
        // The first id gives 100 % and each later id adds 25, so uiScaleFirst + 2 gives 150 %. A
        // uiScalePercent that is not on these steps ticks no item.
        const int percent = 100 + 25 * (id - uiScaleFirst);
        uiScale.addItem (id, juce::String (percent) + " %", true, percent == uiScalePercent);
    }

    auto osRealtime = subMenu (lookAndFeel);
    addChoices (osRealtime, osRealtimeFirst, { "Off", "2x", "4x", "8x" },
                truncated (rawValue (apvts, P::osRealtime)));

    auto osOffline = subMenu (lookAndFeel);
    addChoices (osOffline, osOfflineFirst, { "Same as Realtime", "Off", "2x", "4x", "8x" },
                truncated (rawValue (apvts, P::osOffline)));

    auto osPhase = subMenu (lookAndFeel);
    addChoices (osPhase, osPhaseFirst, { "Phase: Minimum (default)", "Phase: Linear" },
                rounded (rawValue (apvts, P::osPhase)));

    auto compDetect = subMenu (lookAndFeel);
    addChoices (compDetect, compDetectFirst, { "RMS (default)", "Peak" },
                truncated (rawValue (apvts, P::compDetect)));

    const int topology = truncated (rawValue (apvts, P::compTopology));
    auto compTopology = subMenu (lookAndFeel);
    addChoices (compTopology, compTopologyFirst, { "Feed-Forward (default)", "Feedback" }, topology);

    auto lookAhead = subMenu (lookAndFeel);
    // In Feedback topology (index 1), a disabled note heads the look-ahead submenu. The choices
    // below it stay selectable.
    if (topology == 1)
    {
        lookAhead.addItem (feedbackNoteItem, "Inactive in Feedback mode", false, false);
        lookAhead.addSeparator();
    }
    addChoices (lookAhead, lookAheadFirst, { "Off (default)", "5 ms", "10 ms", "20 ms" },
                truncated (rawValue (apvts, P::compLookAhead)));

    auto bloomEngine = subMenu (lookAndFeel);
    addChoices (bloomEngine, bloomEngineFirst, { "Iron", "Satin" }, rounded (rawValue (apvts, P::bloomEngine)));

    menu.addItem (productItem, juce::String (JucePlugin_Name) + "  " + JucePlugin_VersionString, false, false);
    menu.addSeparator();
    menu.addSubMenu ("VU calibration", vuCalibration);
    menu.addSubMenu ("UI scale", uiScale);
    menu.addSeparator();
    menu.addSubMenu ("Comp detector", compDetect);
    menu.addSubMenu ("Comp topology", compTopology);
    menu.addSubMenu ("Look-Ahead (detection)", lookAhead);
    menu.addSubMenu ("Bloom engine", bloomEngine);
    menu.addSubMenu ("Oversampling (Realtime)", osRealtime);
    menu.addSubMenu ("Oversampling (Offline)", osOffline);
    menu.addSubMenu ("Oversampling phase", osPhase);
    menu.addItem (latencyItem, "Latency: " + juce::String (latencySamples) + " smp", false, false);

    return menu;
}

void applyResult (juce::AudioProcessorValueTreeState& apvts, int r, const std::function<void (int)>& onScaleChange)
{
    namespace P = ParamIds;

    struct Range { int first, last; const char* id; };
    // Each last id is first plus the number of texts given in build() minus one; osOffline has
    // five texts, so it ends at + 4. Changing a text list means changing its range here too.
    static constexpr Range choices[] = {
        { vuCalibrationFirst, vuCalibrationFirst + 2, P::vuCalibration },
        { osRealtimeFirst,    osRealtimeFirst + 3,    P::osRealtime },
        { osOfflineFirst,     osOfflineFirst + 4,     P::osOffline },
        { osPhaseFirst,       osPhaseFirst + 1,       P::osPhase },
        { compDetectFirst,    compDetectFirst + 1,    P::compDetect },
        { compTopologyFirst,  compTopologyFirst + 1,  P::compTopology },
        { lookAheadFirst,     lookAheadFirst + 3,     P::compLookAhead },
    };

    // r = uiScaleFirst + 3 gives 175 %. With no callback set, the choice is dropped.
    if (r >= uiScaleFirst && r <= uiScaleLast)
    {
        if (onScaleChange)
            onScaleChange (100 + 25 * (r - uiScaleFirst));
        return;
    }

    // The Bloom engine is the only choice set inside a gesture.
    if (r == bloomEngineFirst || r == bloomEngineFirst + 1)
    {
        setChoice (apvts, P::bloomEngine, r - bloomEngineFirst, true);
        return;
    }

    // An r that falls in no range changes nothing.
    for (const auto& range : choices)
    {
        if (r >= range.first && r <= range.last)
        {
            setChoice (apvts, range.id, r - range.first, false);
            return;
        }
    }
}
} // namespace OptionsMenu

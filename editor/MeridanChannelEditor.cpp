#include "editor/MeridanChannelEditor.h"

#include "plugin/MeridanChannelProcessor.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/FilmstripCache.h"
#include "widgets/ImageShrink.h"
#include "widgets/meters/MeterFeed.h"

namespace
{
constexpr juce::uint32 windowBackground = 0xff101114;

// Tab order as the framework's, but no default component: a window that gets activated, or a
// component that is asked for the focus without wanting it, never hands it on to a control.
class TabOnlyFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
};

void clearClickFocus (juce::Component& c)
{
    if (dynamic_cast<juce::TextEditor*> (&c) == nullptr)
        c.setMouseClickGrabsKeyboardFocus (false);

    for (auto* child : c.getChildren())
        clearClickFocus (*child);
}

float rawValue (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    if (auto* raw = tree.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}
} // namespace

MeridanChannelEditor::MeridanChannelEditor (MeridanChannelProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      processorRef (processor),
      toolbar (processor.apvts, processor, processor.meterState),
      page (processor.apvts, processor.meterState)
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    fullPanelImage = getEmbeddedImage ("panel_bg.png");
    compactPanelImage = getEmbeddedImage ("panel_bg_compact.png");

    addAndMakeVisible (toolbar);
    addAndMakeVisible (page);

    toolbar.onScaleChange = [this] (int percent) { setScale (percent); };
    toolbar.onAdvancedClicked = [this] { toggleCompact(); };

    compactShown = processor.compactView.load();
    page.setCompact (compactShown);
    toolbar.setAdvancedState (compactShown);

    scalePercent = juce::jlimit (100, 200, processor.uiScalePct.load());
    toolbar.uiScalePercent = scalePercent;

    setResizable (false, false);
    applySize();
    keepFocusOffClicks();
    // Presses on any child reach mouseDown as well.
    addMouseListener (this, true);
    startTimer (33);
}

MeridanChannelEditor::~MeridanChannelEditor()
{
    stopTimer();
    removeMouseListener (this);
    setLookAndFeel (nullptr);
    panelAtSize = {};
    compactPanelImage = {};
    fullPanelImage = {};
}

void MeridanChannelEditor::applySize()
{
    const int height = compactShown ? compactHeight : fullHeight;
    setSize (juce::roundToInt ((double) (designWidth * scalePercent) / 100.0),
             juce::roundToInt ((double) (height * scalePercent) / 100.0));
}

void MeridanChannelEditor::setScale (int percent)
{
    scalePercent = juce::jlimit (100, 200, percent);
    processorRef.uiScalePct.store (scalePercent);
    toolbar.uiScalePercent = scalePercent;
    applySize();
}

void MeridanChannelEditor::setCompact (bool compact)
{
    if (compact == compactShown)
        return;

    compactShown = compact;
    processorRef.compactView.store (compact);
    page.setCompact (compact);
    toolbar.setAdvancedState (compact);
    setScale (scalePercent);
    repaint();
}

void MeridanChannelEditor::toggleCompact()
{
    setCompact (! compactShown);
}

void MeridanChannelEditor::keepFocusOffClicks()
{
    clearClickFocus (*this);
}

std::unique_ptr<juce::ComponentTraverser> MeridanChannelEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<TabOnlyFocusTraverser>();
}

bool MeridanChannelEditor::keyPressed (const juce::KeyPress& key)
{
    const bool forward = key == juce::KeyPress (juce::KeyPress::tabKey);
    const bool backward = key == juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

    if (! forward && ! backward)
        return false;

    // The name editor and the replace question keep the keys while they are shown.
    if (! toolbar.isNameEditorOpen())
        moveTabFocus (forward);

    return true;
}

void MeridanChannelEditor::moveTabFocus (bool forward)
{
    const auto order = TabOnlyFocusTraverser().getAllComponents (this);
    if (order.empty())
        return;

    const auto current = std::find (order.begin(), order.end(), juce::Component::getCurrentlyFocusedComponent());
    juce::Component* target = nullptr;

    if (current == order.end())
        target = forward ? order.front() : order.back();
    else if (forward)
        target = std::next (current) == order.end() ? order.front() : *std::next (current);
    else
        target = current == order.begin() ? order.back() : *std::prev (current);

    target->grabKeyboardFocus();
}

void MeridanChannelEditor::mouseDown (const juce::MouseEvent&)
{
    // The name editor and the question keep the keys whatever is pressed.
    if (toolbar.isNameEditorOpen())
    {
        toolbar.holdLineKeys();
        return;
    }

    // A control that Tab gave the focus to loses it to the editor on any press; a text field
    // being typed into keeps it.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && focused != this && isParentOf (focused)
        && dynamic_cast<juce::TextEditor*> (focused) == nullptr)
        grabKeyboardFocus();
}

void MeridanChannelEditor::resized()
{
    headerArea = { 0, 0, designWidth, headerHeight };
    pageArea = { 0, headerHeight, designWidth, (compactShown ? compactHeight : fullHeight) - headerHeight };

    toolbar.setBounds (headerArea.withTrimmedLeft (logoWidth));
    page.setBounds (pageArea);

    const auto transform = juce::AffineTransform::scale ((float) getWidth() / (float) designWidth);
    toolbar.setTransform (transform);
    page.setTransform (transform);
}

const juce::Image& MeridanChannelEditor::panelForPhysicalSize (float physicalScale)
{
    const auto& source = compactShown ? compactPanelImage : fullPanelImage;
    const juce::Rectangle<int> size (juce::roundToInt ((float) getWidth() * physicalScale),
                                     juce::roundToInt ((float) getHeight() * physicalScale));

    if (source.isValid() && (size != panelAtSizeFor || compactShown != panelAtSizeCompact || ! panelAtSize.isValid())
        && ! size.isEmpty())
    {
        panelAtSize = shrinkByHalving (source, size.getWidth(), size.getHeight());
        if (panelAtSize.getBounds() != size)
            panelAtSize = panelAtSize.rescaled (size.getWidth(), size.getHeight(), juce::Graphics::highResamplingQuality);
        panelAtSizeFor = size;
        panelAtSizeCompact = compactShown;
    }

    if (! source.isValid())
        panelAtSize = {};

    return panelAtSize;
}

void MeridanChannelEditor::paint (juce::Graphics& g)
{
    // The needle windows and the rack displays paint their own areas, background included.
    if (! excludeCoveredAreas (g, *this, page.getPaintCovers()))
        return;

    g.fillAll (juce::Colour (windowBackground));

    // The panel, pre-shrunk once to the physical pixels it covers and then copied one to one:
    // the same picture as drawing the double-size image stretched, without resampling it on
    // every repaint.
    const auto physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& panel = panelForPhysicalSize (physicalScale);
    if (panel.isValid())
        g.drawImage (panel, getLocalBounds().toFloat());

    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / (float) designWidth));

    g.setColour (ConsolePalette::panel);
    g.fillRect (headerArea);

    g.setColour (ConsolePalette::line);
    g.fillRect (juce::Rectangle<float> (0.0f, (float) headerArea.getBottom(), (float) designWidth, 1.0f));

    g.setColour (ConsolePalette::accent);
    g.setFont (makeFont (juce::jmin (0.42f * (float) headerArea.getHeight(), 20.0f), true));
    g.drawText ("TOLVA AUDIO", headerArea.reduced (16, 0).withWidth (190), juce::Justification::centred, true);
}

void MeridanChannelEditor::timerCallback()
{
    auto& tree = processorRef.apvts;
    auto& meters = *processorRef.meterState;

    // Calibration, stereo flags, levels, VU source, lamp and needles.
    feedMeters (meters, tree, page.inMeter, page.outMeter, page.grMeter, page.vu.get());

    const bool stereo = meters.numChannels.load (std::memory_order_relaxed) >= 2;

    // Stereo-only controls.
    if (page.compLinkToggle->isVisible() != stereo)
    {
        page.compLinkToggle->setVisible (stereo);
        page.stWidthKnob->setVisible (stereo);
        page.monoMakerKnob->setVisible (stereo);
        page.resized();
        // The titles and the controls beside them moved.
        page.repaint();
    }

    // The Bloom amount caption names the mode, and the Satin engine while it is in use.
    const int mode = (int) (rawValue (tree, "bloomMode") + 0.5f);
    const int engine = (int) (rawValue (tree, "bloomEngine") + 0.5f);
    if (mode != page.lastBloomMode || engine != page.lastBloomEngine)
    {
        page.lastBloomMode = mode;
        page.lastBloomEngine = engine;
        const bool satin = mode != 0 && engine == 1;
        auto& knob = *page.bloomAmountKnob;

        if (satin)
            knob.label.getProperties().set ("fitWidth", true);
        else
            knob.label.getProperties().remove ("fitWidth");

        juce::String text ("AMOUNT - ");
        text << (mode == 1 ? "AIR" : (mode == 2 ? "BODY" : "OFF"));
        if (satin)
            text << " (SATIN)";

        if (text != knob.caption)
        {
            knob.caption = text;
            if (knob.getCaptionState() == LabeledKnob::idle)
            {
                knob.label.setText (text, juce::dontSendNotification);
                knob.label.setColour (juce::Label::textColourId, ConsolePalette::dim);
            }
        }
    }

    // A state the host restored brings its preset name along.
    toolbar.followRestoredState();

    // The channel selector: a stereo instance uses channel pairs up to 71 / 72. The toolbar's
    // meter handle is a copy of the processor's.
    const bool st = meters.numChannels.load (std::memory_order_relaxed) > 1;
    if (st != toolbar.lastStereo)
    {
        toolbar.lastStereo = st;
        if (st && (int) rawValue (tree, "tmtChannel") > 71)
            if (auto* param = tree.getParameter ("tmtChannel"))
                param->setValueNotifyingHost (param->convertTo0to1 (71.0f));
        toolbar.refreshChannelLabel();
        labelledChannel = (int) rawValue (tree, "tmtChannel");
    }
    else if ((int) rawValue (tree, "tmtChannel") != labelledChannel)
    {
        // RESET, preset loads and automation move the channel without the selector.
        toolbar.refreshChannelLabel();
        labelledChannel = (int) rawValue (tree, "tmtChannel");
    }
}

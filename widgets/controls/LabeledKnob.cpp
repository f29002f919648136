/*
 * Rotary knob with a label below it, bound to a parameter of the value tree state by a slider
 * attachment. Each value change and each press on the knob makes the label show the value text. A
 * timer then holds that text, fades the label out, puts the caption back and fades it in again.
 * The slider gets the parameter's own range functions so its steps match what the parameter
 * stores. The destructor ends a drag that is still open.
 */
#include "widgets/controls/LabeledKnob.h"

#include "widgets/ConsolePalette.h"

namespace
{
    // The label is at most this tall; the slider gets the rest.
    constexpr int labelHeight = 15;
    // Alpha change per timer tick, so each fade takes about ten ticks.
    constexpr float fadeStep = 0.1f;

    // The range the slider attachment gives the slider: the parameter's own conversion and
    // snapping, in single precision.
    juce::NormalisableRange<double> sliderRangeOf (const juce::RangedAudioParameter& parameter)
    {
        // Each lambda holds its own copy of this float range and sets its ends to those passed in
        // before converting. The conversions therefore run in single precision, as the parameter's
        // do.
        auto range = parameter.getNormalisableRange();

        auto from0to1 = [range] (double start, double end, double proportion) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertFrom0to1 ((float) proportion);
        };

        auto to0to1 = [range] (double start, double end, double value) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertTo0to1 ((float) value);
        };

        auto snap = [range] (double start, double end, double value) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.snapToLegalValue ((float) value);
        };

        juce::NormalisableRange<double> result { (double) range.start, (double) range.end,
                                                 std::move (from0to1), std::move (to0to1), std::move (snap) };
        // The constructor taking functions takes only the ends, so interval and skew are copied
        // afterwards.
        result.interval = range.interval;
        result.skew = range.skew;
        result.symmetricSkew = range.symmetricSkew;
        return result;
    }
}

LabeledKnob::LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                          const juce::String& captionText, juce::Colour accent)
    : caption (captionText), paramId (id)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    // A fully transparent accent leaves the look's own fill colour.
    if (accent.getAlpha() != 0)
        slider.setColour (juce::Slider::rotarySliderFillColourId, accent);

    // Reachable by Tab and by assistive tools, but a click leaves the keyboard focus where it
    // is, so that the host keeps its shortcuts.
    slider.setWantsKeyboardFocus (true);
    slider.setMouseClickGrabsKeyboardFocus (false);
    slider.setTitle (caption);

    addAndMakeVisible (slider);

    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, ConsolePalette::dim);
    // The slider carries the caption as its title; the label would only repeat it.
    label.setAccessible (false);
    addAndMakeVisible (label);

    if (auto* parameter = state.getParameter (paramId))
    {
        slider.setDescription (parameter->getName (1024));
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, state.undoManager);
        // The slider uses this range only while its ends match the limits the slider has.
        slider.setLegalRange (sliderRangeOf (*parameter));
        // The slider starts at the parameter's value, so the attachment's first update changes
        // nothing, also where it arrives later, asynchronously: it is not shown as a change.
        slider.setValue ((double) parameter->convertFrom0to1 (parameter->getValue()), juce::dontSendNotification);
    }

    // The true flag passes presses on the slider's children to this component's mouseDown as well.
    slider.addMouseListener (this, true);
    slider.onValueChange = [this] { showValue(); };
}

LabeledKnob::~LabeledKnob()
{
    // A knob destroyed mid-drag ends the drag, and with it the parameter's change gesture.
    if (slider.isDragInProgress())
    {
        const auto now = juce::Time::getCurrentTime();
        // A synthetic release at the slider, with no modifiers, for the slider's own mouseUp.
        const juce::MouseEvent release (juce::Desktop::getInstance().getMainMouseSource(),
                                        {}, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation,
                                        juce::MouseInputSource::defaultRotation,
                                        juce::MouseInputSource::defaultTiltX,
                                        juce::MouseInputSource::defaultTiltY,
                                        &slider, &slider, now, {}, now, 1, false);
        // FineSlider::mouseUp passes it to the base slider, which ends the drag.
        slider.mouseUp (release);
    }

    // The callback refers to this component, so it is cleared before the members are destroyed.
    slider.onValueChange = nullptr;
    slider.removeMouseListener (this);
}

// Every change restarts the hold count, so the value stays shown while changes keep coming.
void LabeledKnob::showValue()
{
    label.setText (slider.getTextFromValue (slider.getValue()), juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, ConsolePalette::text);
    label.setAlpha (1.0f);

    labelAlpha = 1.0f;
    holdTicks = holdTickCount;
    captionState = showingValue;

    // A running timer is left as it is so its tick rhythm goes on.
    if (! isTimerRunning())
        startTimer (timerIntervalMs);
}

void LabeledKnob::mouseDown (const juce::MouseEvent&)
{
    showValue();
}

void LabeledKnob::resized()
{
    // With a height under 15 the label takes all of it and the slider none.
    const int lh = juce::jmin (getHeight(), labelHeight);
    label.setBounds (0, getHeight() - lh, getWidth(), lh);
    slider.setBounds (0, 0, getWidth(), getHeight() - lh);
}

void LabeledKnob::timerCallback()
{
    switch (captionState)
    {
        case showingValue:
            // The value text stays for holdTickCount ticks before the fade starts.
            if (--holdTicks <= 0)
                captionState = fadingOut;
            break;

        case fadingOut:
            labelAlpha -= fadeStep;

            if (labelAlpha <= 0.0f)
            {
                labelAlpha = 0.0f;
                // At full transparency the text and colour switch back to the dim caption, so the
                // swap is not seen.
                label.setText (caption, juce::dontSendNotification);
                label.setColour (juce::Label::textColourId, ConsolePalette::dim);
                captionState = fadingIn;
            }

            // The alpha can drop below 0 before the switch, so the value passed on is clamped.
            label.setAlpha (juce::jmax (labelAlpha, 0.0f));
            break;

        case fadingIn:
            labelAlpha += fadeStep;

            if (labelAlpha >= 1.0f)
            {
                labelAlpha = 1.0f;
                label.setAlpha (1.0f);
                captionState = idle;
                // The timer stops only once the caption is fully shown again.
                stopTimer();
            }
            else
            {
                label.setAlpha (labelAlpha);
            }
            break;

        default:
            stopTimer();
            break;
    }
}

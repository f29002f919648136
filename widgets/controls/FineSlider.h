#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A rotary slider that knows the legal step sizes of its parameter. With Ctrl held, dragging
// and the mouse wheel move the value by exactly one legal step at a time (a drag at half the
// normal speed, but at least minPixelsPerFineStep pixels a step), and an optional off zone at
// one end of the range ("-inf dB", "OFF", "AUTO") is jumped over as a whole. The arrow keys
// move one legal step each, as one change gesture. Without Ctrl the slider behaves as the
// framework's slider. While it holds the keyboard focus it shows the focus mark.
class FineSlider : public juce::Slider
{
public:
    FineSlider();
    ~FineSlider() override;

    // Step tables by kind: 1 steps of 0.1; 2 steps of 0.1 below 10 and of 1 from 10 up;
    // 3 steps of 1; 4 steps of 1 below 1000 and of 10 from 1000 up; any other kind none (the
    // slider then behaves as the framework's). toStepSpace maps a slider value to the space in
    // which steps are counted, fromStepSpace back; either may be empty (without fromStepSpace
    // the inverse of toStepSpace is found by bisection).
    void setStepTable (int kind, std::function<double (double)> toStepSpace,
                       std::function<double (double)> fromStepSpace);

    // An off zone: values at or above threshold (upper) or at or below it (lower) count as the
    // range end on that side.
    void setOffZone (double threshold, bool upper);

    // The slider's range with the conversion and snapping functions of the parameter it is
    // bound to (the framework keeps its own copy private). Without one, or once the slider's
    // limits differ from it, the range is rebuilt from the slider's limits, interval and skew.
    void setLegalRange (juce::NormalisableRange<double> range);
    juce::NormalisableRange<double> getLegalRange() const;

    // The next legal value above (direction +1) or below (-1) the current value; the range end
    // in that direction when there is none.
    double nextLegalValue (int direction) const;

    // True between the start and the end of a drag notification (a mouse drag, a wheel step).
    bool isDragInProgress() const noexcept { return isDragging; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void startedDragging() override;
    void stoppedDragging() override;

    // The knob that holds the keyboard focus (only Tab gives it) shows the focus mark, drawn
    // over the knob along the slider's bounds, and only then. The framework's slider repaints
    // itself whenever it gains or loses the focus.
    void paintOverChildren (juce::Graphics&) override;

    float minPixelsPerFineStep = 4.0f;

private:
    double mapToStepSpace (double value) const;
    double fromStepSpaceValue (const juce::NormalisableRange<double>& range, double x) const;
    bool inOffZone (double value) const noexcept;
    double stepFrom (const juce::NormalisableRange<double>& range, double from, int direction,
                     double reference, bool honourOffZone) const;
    void stepFinely (const juce::MouseEvent&);

    std::optional<juce::NormalisableRange<double>> legalRange;
    std::vector<std::pair<double, double>> stepTable;
    std::function<double (double)> toStepSpace;
    std::function<double (double)> fromStepSpace;
    bool offZoneEnabled = false;
    bool offZoneUpper = false;
    double offZoneThreshold = 0.0;
    bool isDragging = false;
    bool fineMode = false;
    float fineAccumulator = 0.0f;
    float dragOffset = 0.0f;
    juce::Point<float> lastMousePos;
    juce::Point<float> mouseDownPos;
    double valueOnMouseDown = 0.0;
    juce::Time lastWheelTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FineSlider)
};

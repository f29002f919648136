/*
 * A juce::Slider that moves its parameter by exact legal steps, chosen from a table of step sizes
 * counted in an optional step space. nextLegalValue takes the range from getLegalRange and asks
 * stepFrom for the first value past the current one that the parameter can really store, then
 * handles the off zone. The wheel handler with Ctrl, stepFinely (Ctrl drags) and the arrow keys
 * all set the value through nextLegalValue; other input goes to the base slider. isDragging, set
 * by startedDragging and stoppedDragging, shows whether a change gesture is already open, and the
 * wheel and key handlers open their own only when none is. fineMode and dragOffset let a plain
 * drag go on from where fine stepping stopped.
 */
#include "widgets/controls/FineSlider.h"

#include "widgets/controls/FocusMark.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
    // Last boundary of each table, so its final step applies to every value above the one before.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Upper bound on steps tried in one stepFrom call, after which it gives up with NaN.
    constexpr int maxStepIterations = 100000;
    // Sixty halvings shrink the proportion interval by 2^-60, finer than a double can resolve.
    constexpr int bisectionHalvings = 60;

    // Lets a value that only rounding keeps off a boundary count as on it: 1e-9 of the boundary,
    // but at least 1e-9. An infinite boundary gets 0, because inf minus inf*1e-9 would be NaN, and
    // comparisons with NaN are false.
    double boundaryTolerance (double boundary)
    {
        if (std::isinf (boundary) || std::isnan (boundary))
            return 0.0;

        return juce::jmax (std::abs (boundary), 1.0) * 1.0e-9;
    }

    // Right and up give +1, left and down give -1; for any other key direction is left unchanged
    // and false is returned.
    bool isArrowKey (const juce::KeyPress& key, int& direction)
    {
        if (key == juce::KeyPress::rightKey || key == juce::KeyPress::upKey)
        {
            direction = 1;
            return true;
        }

        if (key == juce::KeyPress::leftKey || key == juce::KeyPress::downKey)
        {
            direction = -1;
            return true;
        }

        return false;
    }
}

FineSlider::FineSlider() = default;
FineSlider::~FineSlider() = default;

// Each entry is (upper boundary, step) in rising order; the first entry whose boundary lies above
// x sets the step size used at x.
void FineSlider::setStepTable (int kind, std::function<double (double)> toStep,
                               std::function<double (double)> fromStep)
{
    switch (kind)
    {
        case 1:  stepTable = { { infinity, 0.1 } }; break;
        case 2:  stepTable = { { 10.0, 0.1 }, { infinity, 1.0 } }; break;
        case 3:  stepTable = { { infinity, 1.0 } }; break;
        case 4:  stepTable = { { 1000.0, 1.0 }, { infinity, 10.0 } }; break;
        default: stepTable.clear(); break;
    }

    toStepSpace = std::move (toStep);
    fromStepSpace = std::move (fromStep);

    // Ctrl steps finely on a stepping knob instead of switching it into velocity mode.
    setVelocityModeParameters (1.0, 1, 0.0, stepTable.empty(), juce::ModifierKeys::ctrlAltCommandModifiers);
}

void FineSlider::setOffZone (double threshold, bool upper)
{
    offZoneEnabled = true;
    offZoneUpper = upper;
    offZoneThreshold = threshold;
}

void FineSlider::setLegalRange (juce::NormalisableRange<double> range)
{
    legalRange = std::move (range);
}

// The stored range is used only while its ends equal the slider's current limits exactly.
juce::NormalisableRange<double> FineSlider::getLegalRange() const
{
    if (legalRange.has_value() && legalRange->start == getMinimum() && legalRange->end == getMaximum())
        return *legalRange;

    return { getMinimum(), getMaximum(), getInterval(), getSkewFactor(), isSymmetricSkew() };
}

double FineSlider::mapToStepSpace (double value) const
{
    return toStepSpace ? toStepSpace (value) : value;
}

bool FineSlider::inOffZone (double value) const noexcept
{
    // Compared as the single-precision values the parameter holds and its value text tests, so
    // that a step landing on the threshold stays in the zone after the float round trip.
    const auto v = (float) value;
    const auto threshold = (float) offZoneThreshold;
    return offZoneUpper ? v >= threshold : v <= threshold;
}

// Uses the explicit inverse first. With no mapping at all it is the identity; otherwise it inverts
// by bisection, which assumes toStepSpace is monotonic over the range.
double FineSlider::fromStepSpaceValue (const juce::NormalisableRange<double>& range, double x) const
{
    if (fromStepSpace)
        return fromStepSpace (x);

    if (! toStepSpace)
        return x;

    // Inverse of toStepSpace by bisection over the range's proportion.
    const bool rising = toStepSpace (range.start) <= toStepSpace (range.end);
    double lo = 0.0, hi = 1.0;

    for (int i = 0; i < bisectionHalvings; ++i)
    {
        const double mid = (lo + hi) * 0.5;
        const double mapped = toStepSpace (range.convertFrom0to1 (mid));

        if ((mapped < x) == rising)
            lo = mid;
        else
            hi = mid;
    }

    return range.convertFrom0to1 ((lo + hi) * 0.5);
}

// Works in step space. Each pass moves x by one table step, maps it back to a value and snaps it
// to what the parameter can hold. It returns the first value that passed reference in the stepping
// direction and, when honourOffZone is set, lies outside the off zone. Values that snap back onto
// reference are skipped by stepping x further. NaN means x went past the mapped range end, or the
// iteration cap was hit.
double FineSlider::stepFrom (const juce::NormalisableRange<double>& range, double from, int direction,
                             double reference, bool honourOffZone) const
{
    const double mappedStart = mapToStepSpace (range.start);
    const double mappedEnd = mapToStepSpace (range.end);
    // The mapped ends are ordered, since a falling map swaps them.
    const double lo = juce::jmin (mappedStart, mappedEnd);
    const double hi = juce::jmax (mappedStart, mappedEnd);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    double x = from;

    for (int iteration = 0; iteration < maxStepIterations; ++iteration)
    {
        if (direction > 0)
        {
            for (const auto& [boundary, step] : stepTable)
            {
                if (x < boundary - boundaryTolerance (boundary))
                {
                    // The next multiple of step above x, clamped at the boundary so one step never
                    // enters the coarser region. The 1e-4 makes an x already on a multiple move
                    // on. With kind 2, 9.95 goes to 10.0, and 10.0 then falls in the next entry:
                    // floor(10 + 1e-4) + 1 = 11.
                    x = juce::jmin ((std::floor (x / step + 1.0e-4) + 1.0) * step, boundary);
                    break;
                }
            }

            if (x >= hi)
                return nan;
        }
        else
        {
            double previousBoundary = -infinity;

            for (const auto& [boundary, step] : stepTable)
            {
                if (x <= boundary + boundaryTolerance (boundary))
                {
                    // Mirror of the upward case, but never below the previous boundary. With kind
                    // 2, 10.5 goes to 10, and 10 counts as under the first boundary, giving
                    // (ceil(100 - 1e-4) - 1) * 0.1 = 9.9.
                    x = juce::jmax ((std::ceil (x / step - 1.0e-4) - 1.0) * step, previousBoundary);
                    break;
                }

                previousBoundary = boundary;
            }

            if (x <= lo)
                return nan;
        }

        double v = fromStepSpaceValue (range, x);

        // The value the parameter can hold: snapped to the range, and through the float
        // proportion the host stores.
        v = range.snapToLegalValue (juce::jlimit (range.start, range.end, v));
        const auto proportion = (float) range.convertTo0to1 (v);
        v = range.snapToLegalValue (range.convertFrom0to1 ((double) proportion));

        // The value must pass reference by more than a relative 1e-9 in the stepping direction, so
        // steps finer than the range's interval are taken again until the snapped value changes.
        const bool moved = (mapToStepSpace (v) - reference) * direction
                             > juce::jmax (std::abs (reference), 1.0) * 1.0e-9;

        if (moved && ! (honourOffZone && offZoneEnabled && inOffZone (v)))
            return v;
    }

    return nan;
}

double FineSlider::nextLegalValue (int direction) const
{
    const auto range = getLegalRange();
    const double fallback = direction >= 1 ? range.end : range.start;
    const double current = getValue();
    // Flipping the direction for a falling map keeps +1 meaning a larger slider value.
    const int stepDirection = mapToStepSpace (range.start) <= mapToStepSpace (range.end) ? direction : -direction;

    const auto orFallback = [fallback] (double v) { return std::isnan (v) ? fallback : v; };

    if (! offZoneEnabled)
        return orFallback (stepFrom (range, mapToStepSpace (current), stepDirection, mapToStepSpace (current), false));

    const double zoneEnd = offZoneUpper ? range.end : range.start;

    // Outside the zone, a step that lands in it goes straight to the range end on the zone's side,
    // so the zone is taken as a whole.
    if (! inOffZone (current))
    {
        const double v = stepFrom (range, mapToStepSpace (current), stepDirection, mapToStepSpace (current), false);

        if (std::isnan (v))
            return fallback;

        return inOffZone (v) ? zoneEnd : v;
    }

    // Inside the zone, moving further in goes to the zone end. Moving out steps from the threshold
    // and skips values still in the zone: a lower zone at -60 with an identity map and steps of 1
    // gives -59.
    const bool furtherIn = offZoneUpper ? direction >= 1 : direction < 1;

    if (furtherIn)
        return zoneEnd;

    const double threshold = mapToStepSpace (offZoneThreshold);
    return orFallback (stepFrom (range, threshold, stepDirection, threshold, true));
}

//==============================================================================
void FineSlider::mouseDown (const juce::MouseEvent& e)
{
    // Fine stepping and any drag shift start fresh with each press; the press position and value
    // are what a later plain drag measures from.
    fineMode = false;
    fineAccumulator = 0.0f;
    dragOffset = 0.0f;
    mouseDownPos = lastMousePos = e.position;
    valueOnMouseDown = getValue();

    Slider::mouseDown (e);
}

void FineSlider::mouseUp (const juce::MouseEvent& e)
{
    // The base slider ends its drag first, then the fine state is cleared.
    Slider::mouseUp (e);

    fineMode = false;
    fineAccumulator = 0.0f;
    dragOffset = 0.0f;
}

void FineSlider::stepFinely (const juce::MouseEvent& e)
{
    if (! fineMode)
    {
        fineMode = true;
        fineAccumulator = 0.0f;
    }

    // Right and up count positive.
    fineAccumulator += (e.position.x - lastMousePos.x) + (lastMousePos.y - e.position.y);
    lastMousePos = e.position;

    while (fineAccumulator != 0.0f)
    {
        const int dir = fineAccumulator > 0.0f ? 1 : -1;
        const double next = nextLegalValue (dir);
        // Distance to the next value as a share of the slider length; zero means there is no
        // further value that way.
        const double r = std::abs (valueToProportionOfLength (next) - valueToProportionOfLength (getValue()));

        if (r <= 0.0)
        {
            // Cleared so that movement past the range end does not build up.
            fineAccumulator = 0.0f;
            return;
        }

        // Half the normal drag speed, but never less than minPixelsPerFineStep a step.
        const float need = juce::jmax ((float) (2.0 * getMouseDragSensitivity() * r), minPixelsPerFineStep);

        // Pixels short of a full step stay in the accumulator for the next event; a large move can
        // take several steps in one event.
        if (need > std::abs (fineAccumulator))
            return;

        fineAccumulator -= (float) dir * need;
        setValue (next, juce::sendNotificationSync);
    }
}

void FineSlider::mouseDrag (const juce::MouseEvent& e)
{
    // isDragging, set by the drag callbacks, limits the fine handling to an open drag.
    if (! stepTable.empty() && isEnabled() && isDragging)
    {
        if (e.mods.isCtrlDown())
        {
            stepFinely (e);
            return;
        }

        // Kept current so that fine stepping, if Ctrl is pressed again, counts from here.
        lastMousePos = e.position;

        if (fineMode)
        {
            // Later plain drag events are shifted so that the drag goes on from the value that
            // fine stepping reached, without a jump.
            fineMode = false;
            // Offset = pixels moved since the press minus the pixels the base drag would need for
            // the value reached. Travelling 40 px after a move of 0.05 of the length at
            // sensitivity 250 gives 40 - 12.5 = 27.5.
            const float travel = (e.position.x - mouseDownPos.x) + (mouseDownPos.y - e.position.y);
            dragOffset = travel - (float) ((valueToProportionOfLength (getValue())
                                              - valueToProportionOfLength (valueOnMouseDown))
                                           * getMouseDragSensitivity());
            // This event only sets the offset; the base slider sees the next one.
            return;
        }
    }

    if (! isEnabled())
        return;

    // Only x is shifted by the offset.
    if (dragOffset != 0.0f)
        Slider::mouseDrag (e.withNewPosition (juce::Point<float> (e.position.x - dragOffset, e.position.y)));
    else
        Slider::mouseDrag (e);
}

void FineSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The press before a double-click already holds a change gesture open; setting the value
    // inside it keeps the reset to one gesture instead of a gesture nested in another.
    if (isDragging && isEnabled() && isDoubleClickReturnEnabled())
    {
        const auto target = getDoubleClickReturnValue();

        // A return value outside the slider's current limits is ignored.
        if (target >= getMinimum() && target <= getMaximum())
            setValue (target, juce::sendNotificationSync);

        return;
    }

    Slider::mouseDoubleClick (e);
}

void FineSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Without a step table, without Ctrl, or with wheel use off, the base slider handles the
    // wheel.
    if (stepTable.empty() || ! isEnabled() || ! isScrollWheelEnabled() || ! e.mods.isCtrlDown())
    {
        Slider::mouseWheelMove (e, wheel);
        return;
    }

    // One notch delivered twice carries one time stamp.
    if (e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    // The larger axis wins; a horizontal delta counts with its sign flipped.
    float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;

    if (wheel.isReversed)
        delta = -delta;

    if (delta == 0.0f)
        return;

    const double next = nextLegalValue (delta > 0.0f ? 1 : -1);

    if (next == getValue())
        return;

    // During a drag the open gesture takes the change. fineMode makes the next plain drag event
    // work out the offset instead of jumping back.
    if (isDragging)
    {
        setValue (next, juce::sendNotificationSync);
        fineMode = true;
        fineAccumulator = 0.0f;
        return;
    }

    // One change gesture around this single change.
    const ScopedDragNotification gesture (*this);
    setValue (next, juce::sendNotificationSync);
}

bool FineSlider::keyPressed (const juce::KeyPress& key)
{
    int direction = 0;

    // Keys with modifiers, keys other than arrows, and a disabled slider go to the base slider.
    if (key.getModifiers().isAnyModifierKeyDown() || ! isArrowKey (key, direction) || ! isEnabled())
        return Slider::keyPressed (key);

    // One change gesture per key, unless a drag already holds one open.
    std::unique_ptr<ScopedDragNotification> gesture;

    // Without a step table the base slider moves the value; the gesture is released only after
    // that call returns.
    if (stepTable.empty())
    {
        if (! isDragging)
            gesture = std::make_unique<ScopedDragNotification> (*this);

        return Slider::keyPressed (key);
    }

    const double next = nextLegalValue (direction);

    if (next != getValue())
    {
        if (! isDragging)
            gesture = std::make_unique<ScopedDragNotification> (*this);

        setValue (next, juce::sendNotificationSync);
    }

    // Arrow keys are consumed even at the range end, where the value does not change.
    return true;
}

void FineSlider::startedDragging()
{
    isDragging = true;
}

void FineSlider::stoppedDragging()
{
    isDragging = false;
}

void FineSlider::paintOverChildren (juce::Graphics& g)
{
    if (hasKeyboardFocus (false))
        drawFocusMark (g, getLocalBounds());
}

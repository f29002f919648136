#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Screen-reader view of a display: a read-only text value describing what it shows. The
// displays take no keyboard focus and never post value-change events, so a screen reader reads
// the value when asked instead of being flooded thirty times a second.
std::unique_ptr<juce::AccessibilityHandler> makeMeterAccessibilityHandler (juce::Component& display,
                                                                            std::function<juce::String()> valueText);

// Title and focus settings every display shares.
void setUpMeterAccessibility (juce::Component& display, const juce::String& title);

// A level in dB as the meters print it: one decimal, or "-inf" at or below the floor.
juce::String meterDbText (float db, float floorDb);

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Components that paint every pixel of their bounds themselves (the VU's needle windows, the rack
// displays that draw their own background) let the components beneath them skip that area.
// Coverage is tested in device pixels: a cover counts only where its bounds fall on whole device
// pixels, which holds at whole pixel scales.

// Takes from g's clip every area that the given covers (descendants of owner, each visible up to
// owner) paint themselves. Returns false when nothing of the clip is left, in which case the
// caller paints nothing; otherwise the caller paints what is left as usual.
bool excludeCoveredAreas (juce::Graphics& g, juce::Component& owner, const juce::Array<juce::Component*>& covers);

// True when everything g would paint for owner lies inside the given layers (descendants of
// owner): a caller may then skip its own paint. False whenever coverage cannot be proven: an
// empty clip, no layers, a fractional pixel scale, a layer off the pixel grid or hidden. Leaves
// g's clip as it was.
bool isClipFullyCovered (juce::Graphics& g, juce::Component& owner, const juce::Array<juce::Component*>& layers);

#pragma once

#include <juce_graphics/juce_graphics.h>

// The software renderer resamples bilinearly, which aliases fine detail (scale lines,
// knurling) when an image is drawn at less than half its size. These helpers first halve the
// image with an area average until one more halving would take it below the target size, so
// the final resampling step shrinks by less than a factor of two.

// One area-averaged halving: ceil(width / 2) x ceil(height / 2), in premultiplied ARGB; an odd
// edge is spread over the output in proportion, so the whole picture keeps its geometry.
juce::Image halveImage (const juce::Image& source);

// The image halved as often as the result stays at least targetWidth x targetHeight; the
// image itself when no halving applies (or when it is null).
juce::Image shrinkByHalving (const juce::Image& source, int targetWidth, int targetHeight);

// Draws source stretched into dest (logical coordinates of g), pre-shrunk for the physical
// size that dest has in the context, with high-quality resampling for the final step.
// Shrinking is done on every call: keep the result of shrinkByHalving where the same image
// is drawn at the same size repeatedly.
void drawImageShrunk (juce::Graphics& g, const juce::Image& source,
                      juce::Rectangle<float> dest, float opacity = 1.0f);

/*
 * Turns one embedded knob strip into drawable frames. load fetches the strip through the shared
 * cache and derives the row height. drawFrame cuts a row on first use, shrinks it by halving
 * toward its physical draw size and keeps it in frames under that index and size. load clears
 * frames, so no frame cut from an earlier strip is drawn again.
 */
#include "widgets/Filmstrip.h"

#include "widgets/ImageShrink.h"

#include <cmath>

void Filmstrip::load (const char* fileName)
{
    auto loaded = getCachedEmbeddedImage (*cache, juce::String (juce::CharPointer_UTF8 (fileName)));

    frames.clear();
    frameCount = stripFrameCount;
    // Integer division: a 15000-pixel strip gives rows of 100. A strip shorter than 150 pixels
    // gives 0, which makes isUsable false and makes drawFrame return early.
    frameHeight = loaded.isValid() ? loaded.getHeight() / stripFrameCount : 0;
    image = loaded;
}

void Filmstrip::drawFrame (juce::Graphics& g, const juce::Rectangle<float>& bounds, int index, float opacity)
{
    const juce::Rectangle<int> dest ((int) std::floor (bounds.getX()), (int) std::floor (bounds.getY()),
                                     (int) std::ceil (bounds.getWidth()), (int) std::ceil (bounds.getHeight()));

    if (dest.isEmpty() || image.isNull() || frameHeight <= 0)
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The small epsilon keeps float noise from adding a pixel: a product of 40 × 1.5 that computes
    // as 60.00001 still keys as 60, not 61. The jmax keeps every key at least 1 x 1.
    const FrameKey key { index,
                         juce::jmax (1, (int) std::ceil ((float) dest.getWidth() * scale - 1.0e-3f)),
                         juce::jmax (1, (int) std::ceil ((float) dest.getHeight() * scale - 1.0e-3f)) };

    auto& frame = frames[key];

    if (frame.isNull())
    {
        const juce::Rectangle<int> area (0, index * frameHeight, image.getWidth(), frameHeight);

        // A negative index, or one of 150 or more, falls outside the strip, so its entry stays
        // null and nothing is drawn.
        if (index >= 0 && image.getBounds().contains (area))
        {
            const auto cut = image.getClippedImage (area);
            // The target is the physical size in the key, so the final drawImageWithin shrinks by
            // less than a factor of two.
            const auto shrunk = shrinkByHalving (cut, key.physicalWidth, key.physicalHeight);
            // Without a halving the result still shares the strip's pixels.
            frame = shrunk.getPixelData() == cut.getPixelData() ? cut.createCopy() : shrunk;
        }
    }

    if (frame.isNull())
        return;

    // The saved state keeps the opacity set here from reaching later drawing on g.
    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
    g.drawImageWithin (frame, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(),
                       juce::RectanglePlacement::stretchToFit | juce::RectanglePlacement::centred);
}

size_t Filmstrip::frameMemoryBytes() const
{
    size_t bytes = 0;

    for (const auto& entry : frames)
        if (entry.second.isValid())
            bytes += (size_t) entry.second.getWidth() * (size_t) entry.second.getHeight() * 4;

    return bytes;
}

juce::String stripDecimalDigits (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');

    if (dot < 0)
        return text;

    int end = dot + 1;

    // Only the first "." is handled: "1.2.3" gives "1.3", and "-0.5" gives "-0".
    while (end < text.length() && juce::CharacterFunctions::isDigit (text[end]))
        ++end;

    return text.substring (0, dot) + text.substring (end);
}

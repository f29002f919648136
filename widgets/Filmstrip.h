#pragma once

#include "widgets/FilmstripCache.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <tuple>

// One knob filmstrip: 150 equal frames stacked vertically, frame 0 at the top, taken from
// the shared image cache.
struct Filmstrip
{
    static constexpr int stripFrameCount = 150;

    // A frame as drawn: its index and the physical pixel size it was prepared for.
    struct FrameKey
    {
        int index = 0;
        int physicalWidth = 0;
        int physicalHeight = 0;

        bool operator< (const FrameKey& other) const noexcept
        {
            return std::tie (index, physicalWidth, physicalHeight)
                 < std::tie (other.index, other.physicalWidth, other.physicalHeight);
        }
    };

    juce::Image image;              // the whole strip; null until loaded or when missing
    int frameCount = 1;             // 150 once loaded
    int frameHeight = 0;            // image height / 150; 0 without image
    std::shared_ptr<FilmstripCacheImpl> cache = getSharedFilmstripCache();
    // Frames cut from the strip on first use, each a stand-alone image pre-shrunk by halving
    // for the physical size it is drawn at, so that a paint draws one small image.
    std::map<FrameKey, juce::Image> frames;

    // Takes the strip of that file name through the shared cache and forgets the cut frames.
    void load (const char* fileName);

    // True when the strip holds an image with frames of at least one pixel.
    bool isUsable() const noexcept { return image.isValid() && frameHeight > 0; }

    // Draws frame index stretched into the whole-pixel square that contains bounds (its
    // position floored, its size rounded up), centred, at the given opacity (clamped to 0..1).
    // A frame outside the strip draws nothing.
    void drawFrame (juce::Graphics& g, const juce::Rectangle<float>& bounds, int index, float opacity);

    // Bytes held by the cut frames (the strip itself not counted).
    size_t frameMemoryBytes() const;
};

// text without its first "." and the decimal digits that follow it: "-12.0 dB" gives "-12 dB",
// "7.00 kHz" gives "7 kHz", "1.50 kHz" gives "1 kHz"; a text without "." is returned as it is.
juce::String stripDecimalDigits (const juce::String& text);

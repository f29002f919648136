#pragma once

#include "widgets/FilmstripCache.h"

#include <map>
#include <memory>

// One knob filmstrip: 150 equal frames stacked vertically, frame 0 at the top, taken from
// the shared image cache.
struct Filmstrip
{
    static constexpr int stripFrameCount = 150;

    juce::Image image;              // the whole strip; null until loaded or when missing
    int frameCount = 1;             // 150 once loaded
    int frameHeight = 0;            // image height / 150; 0 without image
    std::shared_ptr<FilmstripCacheImpl> cache = getSharedFilmstripCache();
    std::map<int, juce::Image> frames; // frames cut from the strip on first use

    // Takes the strip of that file name through the shared cache and forgets the cut frames.
    void load (const char* fileName);

    // True when the strip holds an image with frames of at least one pixel.
    bool isUsable() const noexcept { return image.isValid() && frameHeight > 0; }
};

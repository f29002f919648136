#pragma once

#include "widgets/ConsoleLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// A gallery page renders one sheet of components at a display scale (1 = 100 %). Each page lives in
// its own file under tools/gallery and registers itself with a static GalleryPageRegistration;
// the gallery writes every page as <prefix>_<name>_<percent>.png.
struct GalleryPage
{
    const char* name;
    std::function<juce::Image (ConsoleLookAndFeel&, float scale)> render;
};

std::vector<GalleryPage>& galleryPages();

struct GalleryPageRegistration
{
    GalleryPageRegistration (const char* name, std::function<juce::Image (ConsoleLookAndFeel&, float)> render)
    {
        galleryPages().push_back ({ name, std::move (render) });
    }
};

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <mutex>

// Process-wide cache of decoded embedded images, keyed by file name. Only ever owned through
// a shared_ptr obtained from getSharedFilmstripCache(); it lives while anyone holds a handle.
class FilmstripCacheImpl
{
public:
    std::map<juce::String, juce::Image> images;
    std::mutex imagesLock;
};

// The live cache, created empty when no holder keeps one alive. Callable from any thread.
std::shared_ptr<FilmstripCacheImpl> getSharedFilmstripCache();

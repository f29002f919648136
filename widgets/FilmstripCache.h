#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <mutex>

// Process-wide cache of decoded embedded images, keyed by file name. Only ever owned through
// a shared_ptr obtained from getSharedFilmstripCache(); it lives while anyone holds a handle.
// A name whose resource is missing or does not decode is stored with a null image, so it is
// looked up only once per cache lifetime. Entries are never removed or replaced.
class FilmstripCacheImpl
{
public:
    std::map<juce::String, juce::Image> images;
    std::mutex imagesLock;
};

// The live cache, created empty when no holder keeps one alive. Callable from any thread.
std::shared_ptr<FilmstripCacheImpl> getSharedFilmstripCache();

// The image of the embedded resource with that file name, taken from the given cache and
// decoded into it (under its lock) on first request; a null image when the file name is not
// in the resource table or its bytes do not decode.
juce::Image getCachedEmbeddedImage (FilmstripCacheImpl& cache, const juce::String& fileName);

// getCachedEmbeddedImage through the shared cache. Message thread.
juce::Image getEmbeddedImage (const juce::String& fileName);

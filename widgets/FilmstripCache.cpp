/*
 * One decoded-image cache is shared by every holder through getSharedFilmstripCache.
 * getCachedEmbeddedImage fills that cache by file name on first request, holding the cache's mutex
 * through both the lookup and the decode.
 */
#include "widgets/FilmstripCache.h"

#include "widgets/EmbeddedResources.h"

std::shared_ptr<FilmstripCacheImpl> getSharedFilmstripCache()
{
    static juce::SpinLock lock;
    // Only a weak reference is kept here, so the cache dies with its last holder and the next call
    // builds an empty one. The spin lock stops two threads from each creating a cache.
    static std::weak_ptr<FilmstripCacheImpl> current;

    const juce::SpinLock::ScopedLockType guard (lock);

    if (auto live = current.lock())
        return live;

    auto created = std::make_shared<FilmstripCacheImpl>();
    current = created;
    return created;
}

juce::Image getCachedEmbeddedImage (FilmstripCacheImpl& cache, const juce::String& fileName)
{
    const std::lock_guard<std::mutex> guard (cache.imagesLock);

    const auto found = cache.images.find (fileName);

    if (found != cache.images.end())
        return found->second;

    // Decoding happens under the lock so that two editors opening at once decode once.
    juce::Image image;
    int size = 0;

    if (const char* data = findEmbeddedResource (fileName, size))
        image = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    // A null image is stored as well, so a name that fails is not looked up again.
    cache.images.emplace (fileName, image);
    return image;
}

juce::Image getEmbeddedImage (const juce::String& fileName)
{
    const auto cache = getSharedFilmstripCache();
    return getCachedEmbeddedImage (*cache, fileName);
}

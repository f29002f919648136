#include "widgets/FilmstripCache.h"

std::shared_ptr<FilmstripCacheImpl> getSharedFilmstripCache()
{
    static juce::SpinLock lock;
    static std::weak_ptr<FilmstripCacheImpl> current;

    const juce::SpinLock::ScopedLockType guard (lock);

    if (auto live = current.lock())
        return live;

    auto created = std::make_shared<FilmstripCacheImpl>();
    current = created;
    return created;
}

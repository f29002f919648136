/*
 * Checks the embedded-resource lookups and the shared decoded-image cache against one expected
 * table. `resourceTable` lists each resource's two names, its generated bytes and size, and its
 * decoded dimensions, in the order the module lists them. The image tests each take a cache handle
 * from `freshCache`, because the cache lives only as long as some `shared_ptr` to it and a
 * leftover handle would carry entries from one test into the next. The last tests start threads
 * together to check that first requests agree on one cache and one pixel buffer.
 */
#include "widgets/EmbeddedResources.h"
#include "widgets/FilmstripCache.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
// One expected resource; a zero width is what the image test uses to tell a font, which must not
// decode, from an image.
struct ResourceRow
{
    const char* resourceName;
    const char* fileName;
    const char* bytes;   // the generated symbol, to prove the lookups hand out the module's data
    int size;
    int width, height;   // 0 for fonts
};

// Order matters: the first test compares `embeddedResourceNames` index by index against this
// table.
const ResourceRow resourceTable[] = {
    { "knob_strip_freq_png",       "knob_strip_freq.png",       BinaryData::knob_strip_freq_png,       BinaryData::knob_strip_freq_pngSize,       128, 19200 },
    { "knob_strip_gain_png",       "knob_strip_gain.png",       BinaryData::knob_strip_gain_png,       BinaryData::knob_strip_gain_pngSize,       128, 19200 },
    { "knob_strip_main_png",       "knob_strip_main.png",       BinaryData::knob_strip_main_png,       BinaryData::knob_strip_main_pngSize,       128, 19200 },
    { "knob_strip_other_png",      "knob_strip_other.png",      BinaryData::knob_strip_other_png,      BinaryData::knob_strip_other_pngSize,      128, 19200 },
    { "panel_bg_png",              "panel_bg.png",              BinaryData::panel_bg_png,              BinaryData::panel_bg_pngSize,              3048, 1360 },
    { "panel_bg_compact_png",      "panel_bg_compact.png",      BinaryData::panel_bg_compact_png,      BinaryData::panel_bg_compact_pngSize,      3048, 808 },
    { "vu_bezel_real_png",         "vu_bezel_real.png",         BinaryData::vu_bezel_real_png,         BinaryData::vu_bezel_real_pngSize,         750, 500 },
    { "vu_face_real_mono_off_png", "vu_face_real_mono_off.png", BinaryData::vu_face_real_mono_off_png, BinaryData::vu_face_real_mono_off_pngSize, 626, 301 },
    { "vu_face_real_mono_on_png",  "vu_face_real_mono_on.png",  BinaryData::vu_face_real_mono_on_png,  BinaryData::vu_face_real_mono_on_pngSize,  626, 301 },
    { "vu_face_real_st_off_png",   "vu_face_real_st_off.png",   BinaryData::vu_face_real_st_off_png,   BinaryData::vu_face_real_st_off_pngSize,   626, 295 },
    { "vu_face_real_st_on_png",    "vu_face_real_st_on.png",    BinaryData::vu_face_real_st_on_png,    BinaryData::vu_face_real_st_on_pngSize,    626, 295 },
    { "metapro_bold_otf",          "metapro_bold.otf",          BinaryData::metapro_bold_otf,          BinaryData::metapro_bold_otfSize,          0, 0 },
    { "metapro_normal_otf",        "metapro_normal.otf",        BinaryData::metapro_normal_otf,        BinaryData::metapro_normal_otfSize,        0, 0 },
};

// A cache handle nobody else shares, so each test sees a cache of its own.
std::shared_ptr<FilmstripCacheImpl> freshCache()
{
    // A use count of 1 means no earlier handle survived, so the map starts empty; `EXPECT` rather
    // than `ASSERT` lets the helper still return the handle.
    auto cache = getSharedFilmstripCache();
    EXPECT_EQ (cache.use_count(), 1) << "another holder keeps the shared image cache alive";
    return cache;
}
} // namespace

TEST (WidgetsResources, TableListsEveryResourceInOrderWithBothLookups)
{
    // Asserted first so the loop below cannot index past the table when the counts differ.
    ASSERT_EQ (embeddedResourceCount, (int) std::size (resourceTable));

    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        const auto& row = resourceTable[i];
        SCOPED_TRACE (row.fileName);

        EXPECT_STREQ (embeddedResourceNames[i], row.resourceName);
        EXPECT_STREQ (getNamedResourceFileName (row.resourceName), row.fileName);

        // Primed with -1 so a lookup that never writes the size fails the equality check.
        int size = -1;
        // Compares pointers, not contents, so the lookup must hand out the generated symbol
        // itself.
        EXPECT_EQ (getNamedResource (row.resourceName, size), row.bytes);
        EXPECT_EQ (size, row.size);
        EXPECT_GT (size, 0);

        size = -1;
        EXPECT_EQ (findEmbeddedResource (row.fileName, size), row.bytes);
        EXPECT_EQ (size, row.size);
    }
}

TEST (WidgetsResources, UnknownAndMalformedNamesYieldNothing)
{
    // Each entry is near a real name but off by case, a missing or extra character, a trailing
    // space, the file-name form or a null, so only exact, case-sensitive matches may succeed.
    const char* badResourceNames[] = {
        nullptr, "", "knob_strip_main.png", "KNOB_STRIP_MAIN_PNG", "knob_strip_main_pn",
        "knob_strip_main_png ", "panel_bg", "metapro_bold_otf_",
    };

    for (const char* name : badResourceNames)
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        // Primed nonzero to prove a failed lookup writes 0 into the size.
        int size = 123;
        EXPECT_EQ (getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (getNamedResourceFileName (name), nullptr);
    }

    // The file-name lookup is held to the same exactness, including a path prefix and an
    // upper-case extension.
    const char* badFileNames[] = {
        "", "Panel_BG.png", "PANEL_BG.PNG", "panel_bg_png", "panel_bg.png ", "resources/panel_bg.png",
        "panel_bg", "metapro_bold.OTF",
    };

    for (const char* name : badFileNames)
    {
        SCOPED_TRACE (name);
        int size = 123;
        EXPECT_EQ (findEmbeddedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (WidgetsImageCache, DecodesEveryImageAtItsListedSizeAndRemembersFonts)
{
    auto cache = freshCache();

    for (const auto& row : resourceTable)
    {
        SCOPED_TRACE (row.fileName);
        const auto image = getEmbeddedImage (row.fileName);

        // Fonts have width 0 in the table, so a null image is expected for them.
        if (row.width == 0)
        {
            EXPECT_TRUE (image.isNull()); // font bytes do not decode as an image
        }
        else
        {
            // `ASSERT` so an undecoded image stops this row before its dimensions are read.
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), row.width);
            EXPECT_EQ (image.getHeight(), row.height);
        }

        // Fonts get an entry too, so after the loop the map holds exactly one entry per row, 13 in
        // all.
        EXPECT_EQ (cache->images.count (row.fileName), 1u);
    }

    EXPECT_EQ (cache->images.size(), std::size (resourceTable));
}

TEST (WidgetsImageCache, MissIsRememberedAndEntriesAreNeverReplaced)
{
    auto cache = freshCache();

    EXPECT_TRUE (getEmbeddedImage ("no_such_image.png").isNull());
    EXPECT_TRUE (getEmbeddedImage ("Panel_BG.png").isNull());
    // A miss is stored as a null entry rather than left out of the map.
    ASSERT_EQ (cache->images.count ("no_such_image.png"), 1u);
    ASSERT_EQ (cache->images.count ("Panel_BG.png"), 1u);
    EXPECT_TRUE (cache->images.at ("no_such_image.png").isNull());

    // A remembered entry is answered from the map without looking at the resources again:
    // a null stored under a real file name stays null, and a stored image is returned as is.
    {
        // The map is written directly under the cache's own mutex; `emplace` succeeds because this
        // fresh cache has no entries for these keys yet.
        const std::lock_guard<std::mutex> guard (cache->imagesLock);
        cache->images.emplace ("vu_bezel_real.png", juce::Image());
        cache->images.emplace ("panel_bg.png", juce::Image (juce::Image::ARGB, 3, 2, true));
    }

    // If the resource were decoded again this would be a 750-wide image; the stored null wins.
    EXPECT_TRUE (getEmbeddedImage ("vu_bezel_real.png").isNull());
    EXPECT_EQ (getEmbeddedImage ("panel_bg.png").getWidth(), 3);
}

// Holds only a weak pointer and an image outside the scope, so leaving it drops the last cache
// handle.
TEST (WidgetsImageCache, RequestsShareOnePixelBufferThatOutlivesTheCache)
{
    std::weak_ptr<FilmstripCacheImpl> watched;
    juce::Image first;

    {
        auto cache = freshCache();
        watched = cache;

        first = getEmbeddedImage ("panel_bg.png");
        const auto second = getEmbeddedImage ("panel_bg.png");

        ASSERT_TRUE (first.isValid());
        // Equal pixel-data pointers show both requests and the map entry share one buffer, not
        // copies.
        EXPECT_EQ (first.getPixelData(), second.getPixelData());
        EXPECT_EQ (first.getPixelData(), cache->images.at ("panel_bg.png").getPixelData());
    }

    // The last handle is gone: the cache died, the caller's image did not.
    EXPECT_TRUE (watched.expired());
    // Reading the last pixel of the 3048 by 1360 image touches the buffer after its cache is gone.
    EXPECT_EQ (first.getWidth(), 3048);
    (void) first.getPixelAt (3047, 1359);

    // With no handle left, this call builds a new, empty cache.
    auto next = getSharedFilmstripCache();
    EXPECT_TRUE (next->images.empty());

    const auto again = getEmbeddedImage ("panel_bg.png");
    // A different buffer proves the new cache decoded the file itself rather than reusing the old
    // one.
    EXPECT_NE (again.getPixelData(), first.getPixelData()); // decoded again into the new cache
}

TEST (WidgetsImageCache, HandlesShareOneCacheWhileAnyIsAlive)
{
    auto a = freshCache();
    auto b = getSharedFilmstripCache();
    EXPECT_EQ (a, b);

    // A marker entry identifies this particular cache after the handles are dropped.
    a->images.emplace ("marker", juce::Image());
    a.reset();
    EXPECT_EQ (getSharedFilmstripCache(), b); // b alone keeps it alive

    std::weak_ptr<FilmstripCacheImpl> watched = b;
    b.reset();
    EXPECT_TRUE (watched.expired());
    // The marker is absent, so the cache returned here is a new one.
    EXPECT_EQ (getSharedFilmstripCache()->images.count ("marker"), 0u);
}

TEST (WidgetsImageCache, ConcurrentFirstRequestsCreateOneCache)
{
    constexpr int threadCount = 8;

    // Fifty rounds, each ending with all handles destroyed, so every round races to create a new
    // cache.
    for (int round = 0; round < 50; ++round)
    {
        std::vector<std::shared_ptr<FilmstripCacheImpl>> handles (threadCount);
        std::atomic<int> ready { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;

        for (int t = 0; t < threadCount; ++t)
        {
            // Each thread counts itself ready and spins on `go`, so all eight call
            // `getSharedFilmstripCache` as nearly together as possible.
            threads.emplace_back ([&, t]
            {
                ready.fetch_add (1);
                while (! go.load())
                    std::this_thread::yield();
                handles[(size_t) t] = getSharedFilmstripCache();
            });
        }

        while (ready.load() < threadCount)
            std::this_thread::yield();

        go.store (true);

        for (auto& thread : threads)
            thread.join();

        for (const auto& handle : handles)
            ASSERT_EQ (handle, handles[0]) << "round " << round;

        // A use count of 8 shows that only the eight threads hold the cache, with no stray handle.
        EXPECT_EQ (handles[0].use_count(), threadCount);
    }
}

TEST (WidgetsImageCache, ConcurrentRequestsDecodeOnce)
{
    auto cache = freshCache();
    constexpr int threadCount = 4;
    std::vector<juce::Image> images (threadCount);
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([&, t] { images[(size_t) t] = getCachedEmbeddedImage (*cache, "vu_bezel_real.png"); });

    for (auto& thread : threads)
        thread.join();

    // All four results must share the first one's pixel buffer, so the concurrent requests ended
    // with a single decoded image.
    for (const auto& image : images)
        EXPECT_EQ (image.getPixelData(), images[0].getPixelData());
}

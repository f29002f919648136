#pragma once

#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/ProcessorSettings.h"
#include "widgets/FilmstripCache.h"

#include <gtest/gtest.h>

#include <memory>

// A processor prepared mono or stereo with its console editor open (not on the desktop), for
// tests and tools that drive the editor as a host and a user would.
struct EditorRig
{
    explicit EditorRig (int channels = 2, double rate = 48000.0)
    {
        prepare (channels, rate);
        editor = std::make_unique<MeridanChannelEditor> (processor);
    }

    void prepare (int channels, double rate = 48000.0)
    {
        processor.setPlayConfigDetails (channels, channels, rate, 512);
        processor.prepareToPlay (rate, 512);
    }

    void set (const char* id, float plain) { ProcessorSettings::setPlain (processor, id, plain); }

    float get (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    // Runs the editor's 33 ms tick n times.
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    // The editor painted into an image at its current size (its scale is in that size).
    juce::Image render()
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    ChannelPage& page() { return editor->getPage(); }

    MeridanChannelProcessor processor;
    std::unique_ptr<MeridanChannelEditor> editor;
};

// Test suites that open editors keep the embedded images decoded for the whole suite, as a host
// that keeps an instance loaded does, instead of decoding them for every processor they create.
class EditorTestSuite : public ::testing::Test
{
public:
    static void SetUpTestSuite() { images() = getSharedFilmstripCache(); }
    static void TearDownTestSuite() { images().reset(); }

private:
    static std::shared_ptr<FilmstripCacheImpl>& images()
    {
        static std::shared_ptr<FilmstripCacheImpl> handle;
        return handle;
    }
};

#pragma once

#include "tests/support/ParameterHost.h"

// What the meter tests share: a parameter tree without a processor, a hand-written MeterState,
// the four meters fed as the editor feeds them, and headless rendering at a display scale.
#include "engine/MeterState.h"
#include "plugin/ParameterLayout.h"
#include "widgets/FilmstripCache.h"
#include "widgets/meters/AnalogVU.h"
#include "widgets/meters/BarMeter.h"
#include "widgets/meters/GRMeter.h"
#include "widgets/meters/MeterFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace MeterTest
{
using ParameterHost = ::ParameterHost;

inline float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

// Levels of one block as the engine publishes them.
inline void publishStereo (MeterState& s, float inPeakL, float inPeakR, float inRmsL, float inRmsR,
                           float outPeakL, float outPeakR, float outRmsL, float outRmsR, float grL, float grR)
{
    s.numChannels = 2;
    MeterPairs::store (s.inputPeakPair, inPeakL, inPeakR);
    MeterPairs::store (s.inputRmsPair, inRmsL, inRmsR);
    MeterPairs::store (s.outputPeakPair, outPeakL, outPeakR);
    MeterPairs::store (s.outputRmsPair, outRmsL, outRmsR);
    MeterPairs::store (s.grPair, grL, grR);
    s.grDb = 0.5f * (grL + grR);
    s.inputPeak = juce::jmax (inPeakL, inPeakR);
    s.inputRms = 0.5f * (inRmsL + inRmsR);
    s.outputPeak = juce::jmax (outPeakL, outPeakR);
    s.outputRms = 0.5f * (outRmsL + outRmsR);
}

inline void publishMono (MeterState& s, float inPeak, float inRms, float outPeak, float outRms, float gr)
{
    s.numChannels = 1;
    s.inputPeak = inPeak;
    s.inputRms = inRms;
    s.outputPeak = outPeak;
    s.outputRms = outRms;
    s.grDb = gr;
}

// The four meters at their page sizes, fed like the editor feeds them.
struct FedMeters
{
    ParameterHost host;
    std::shared_ptr<MeterState> state = makeMeterState();
    BarMeter inMeter { "IN", -60.0f, 6.0f };
    BarMeter outMeter { "OUT", -60.0f, 6.0f };
    GRMeter grMeter { "GR" };
    AnalogVU vu;

    FedMeters()
    {
        inMeter.setSize (86, 252);
        outMeter.setSize (86, 252);
        grMeter.setSize (86, 252);
        vu.setSize (187, 100);
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            feedMeters (*state, host.apvts, inMeter, outMeter, grMeter, &vu);
    }

    float needleAngle (int side) const { return AnalogVU::needleAngleForDb (vu.needleValue (vu.needleDb[side])); }
};

// A component painted with its children into an image of its size times scale, over opaque
// black, with the software renderer.
inline juce::Image render (juce::Component& component, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()), std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}

// Removes the VU images from the shared cache for the life of the object, so meters built
// meanwhile fall back to their vector faces; afterwards the entries are dropped and decoded
// again on the next request. The handle keeps that cache alive meanwhile.
class WithoutVuImages
{
public:
    WithoutVuImages()
    {
        const std::lock_guard<std::mutex> guard (cache->imagesLock);
        for (auto* name : names)
            cache->images[name] = juce::Image();
    }

    ~WithoutVuImages()
    {
        const std::lock_guard<std::mutex> guard (cache->imagesLock);
        for (auto* name : names)
            cache->images.erase (name);
    }

private:
    static constexpr const char* names[] = { "vu_bezel_real.png", "vu_face_real_mono_off.png", "vu_face_real_mono_on.png",
                                             "vu_face_real_st_off.png", "vu_face_real_st_on.png" };
    std::shared_ptr<FilmstripCacheImpl> cache = getSharedFilmstripCache();
};
// Keeps the shared image cache, and the VU images decoded in it, alive across a suite.
class WithImageCache : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { cacheHandle = getSharedFilmstripCache(); }
    static void TearDownTestSuite() { cacheHandle.reset(); }

    static inline std::shared_ptr<FilmstripCacheImpl> cacheHandle;
};
} // namespace MeterTest

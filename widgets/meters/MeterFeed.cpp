/*
 * Copies one tick of MeterState and parameter values into the bar meters, the gain-reduction meter
 * and an optional VU. Steps run in order: calibration, stereo and link flags, levels, VU source,
 * lamp and targets, needle smoothing, then per-window repaints. Mono state is copied to both
 * sides. A VU window repaints only when its key changes. When only the needle angle differs, just
 * the needle's sweep is repainted.
 */
#include "widgets/meters/MeterFeed.h"

#include "engine/ParameterIds.h"
#include "widgets/meters/AnalogVU.h"
#include "widgets/meters/BarMeter.h"
#include "widgets/meters/GRMeter.h"
#include "widgets/meters/MeterReadings.h"

#include <cstring>

namespace
{
constexpr float meterFloorDb = -60.0f;
constexpr float needleSmoothing = 0.3f;

// Falls back to the default when the parameter does not exist.
float rawValue (juce::AudioProcessorValueTreeState& parameters, const char* id, float defaultValue)
{
    const auto* value = parameters.getRawParameterValue (id);
    return value != nullptr ? MeterReadings::parameter (value->load(), defaultValue) : defaultValue;
}

struct Sides { float left, right; };

Sides levelsOf (const std::atomic<uint64_t>& pair)
{
    const auto v = MeterPairs::load (pair);
    return { MeterReadings::level (v.first), MeterReadings::level (v.second) };
}

Sides bothSides (float value) { return { value, value }; }
} // namespace

// Packs source into bits 35 and 36, stereo into bit 34 and lamp into bit 32. The low 32 bits carry
// the angle's float bits, so masking them off leaves everything except the needle.
uint64_t vuLayerKey (int source, bool stereo, bool lampOn, float angle) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &angle, sizeof (bits));
    return ((uint64_t) (source & 3) << 35) | ((uint64_t) (stereo ? 1 : 0) << 34)
         | ((uint64_t) (lampOn ? 1 : 0) << 32) | (uint64_t) bits;
}

void feedMeters (const MeterState& state, juce::AudioProcessorValueTreeState& parameters,
                 BarMeter& inMeter, BarMeter& outMeter, GRMeter& grMeter, AnalogVU* vu)
{
    using namespace MeterReadings;

    // 1. Calibration: the level that reads 0 VU.
    const int calibrationChoice = truncatedChoice (rawValue (parameters, ParamIds::vuCalibration, 0.0f), 0.0f, -1.0f, 3.0f);
    // Choice 1 reads -20 dB, choice 2 -14 dB, and anything else -18 dB as the 0 VU level.
    const float calibration = calibrationChoice == 1 ? -20.0f : (calibrationChoice == 2 ? -14.0f : -18.0f);

    if (vu != nullptr)
        vu->calibrationDb = calibration;

    // 2. Stereo and link.
    const bool stereo = state.numChannels.load() >= 2;
    const bool link = rawValue (parameters, ParamIds::compLink, 0.0f) > 0.5f;

    // 3. Flags of the bar and gain-reduction meters.
    for (auto* meter : { &inMeter, &outMeter })
    {
        if (meter->stereo != stereo)
        {
            meter->stereo = stereo;
            meter->repaint();
        }
    }

    // Separate bars only for unlinked stereo; linked stereo shows one bar.
    const bool twoBars = stereo && ! link;

    if (grMeter.twoBars != twoBars)
    {
        grMeter.twoBars = twoBars;
        grMeter.repaint();
    }

    // 4. Levels.
    Sides inPeak, inRms, outPeak, outRms, gr;

    if (stereo)
    {
        inPeak = levelsOf (state.inputPeakPair);
        inRms = levelsOf (state.inputRmsPair);
        outPeak = levelsOf (state.outputPeakPair);
        outRms = levelsOf (state.outputRmsPair);
        const auto grPair = MeterPairs::load (state.grPair);
        gr = { gainReduction (grPair.first), gainReduction (grPair.second) };
    }
    else
    {
        // Mono reads the single-value atomics and mirrors them to both sides.
        inPeak = bothSides (level (state.inputPeak.load()));
        inRms = bothSides (level (state.inputRms.load()));
        outPeak = bothSides (level (state.outputPeak.load()));
        outRms = bothSides (level (state.outputRms.load()));
        gr = bothSides (gainReduction (state.grDb.load()));
    }

    inMeter.setPeakLevels (inPeak.left, inPeak.right);
    inMeter.setRmsLevels (inRms.left, inRms.right);
    outMeter.setPeakLevels (outPeak.left, outPeak.right);
    outMeter.setRmsLevels (outRms.left, outRms.right);
    grMeter.grLeftDb = gr.left;
    grMeter.grRightDb = gr.right;
    grMeter.repaintIfChanged();

    if (vu == nullptr)
        return;

    // 5. Source, stereo and lamp; the window caches are not keyed by them.
    const int source = truncatedChoice (rawValue (parameters, ParamIds::vuSource, 0.0f), 0.0f, -1.0f, 3.0f);

    if (vu->stereo != stereo)
    {
        vu->stereo = stereo;
        // A stereo change relays out the windows, while a source change only invalidates them.
        vu->layoutWindowLayers();
        vu->repaint();
    }

    if (vu->source != source)
    {
        vu->source = source;
        vu->invalidateWindowLayers();
        vu->repaint();
    }

    const bool lamp = rawValue (parameters, ParamIds::bypass, 0.0f) < 0.5f;

    if (vu->lampOn != lamp)
    {
        vu->lampOn = lamp;
        // No repaint is requested here: the lamp bit changes the key, so step 8 repaints the whole
        // window.
        vu->invalidateWindowLayers();
    }

    // 6. Targets.
    if (source == 1)
        vu->targetDb[0] = toDb (outRms.left, meterFloorDb), vu->targetDb[1] = toDb (outRms.right, meterFloorDb);
    else if (source == 2)
        vu->targetDb[0] = gr.left, vu->targetDb[1] = gr.right;
    else
        vu->targetDb[0] = toDb (inRms.left, meterFloorDb), vu->targetDb[1] = toDb (inRms.right, meterFloorDb);

    // 7. Needles: 0.3 of the way per tick, snapped once settled.
    for (int side = 0; side < 2; ++side)
    {
        // E.g. a needle at -20 with a target of -10 moves to -17 on this tick.
        vu->needleDb[side] += (vu->targetDb[side] - vu->needleDb[side]) * needleSmoothing;
        vu->settleNeedle (vu->needleDb[side], vu->targetDb[side], vu->settleTicks[side]);
    }

    // 8. Repaint a window only when what it shows changed.
    if (! vu->hasImages)
    {
        vu->repaint();
        return;
    }

    for (int i = 0; i < (vu->stereo ? 2 : 1); ++i)
    {
        if (vu->layers[i] == nullptr)
            continue;

        // The key uses the displayed needle value's angle, so a change too small to move the angle
        // causes no repaint.
        const float angle = AnalogVU::needleAngleForDb (vu->needleValue (vu->needleDb[i]));
        const auto key = vuLayerKey (vu->source, vu->stereo, vu->lampOn, angle);

        if (key != vu->layerKeys[i])
        {
            // A needle that only moved repaints where it was and where it is; anything else
            // (source, stereo, lamp, the first tick) the whole window.
            const uint64_t angleBits = 0xffffffffu;
            const auto before = vu->layerKeys[i];
            vu->layerKeys[i] = key;

            // Same upper bits and a previous key means only the angle changed; the old angle is
            // read back from the key's low 32 bits.
            if (before != AnalogVU::noKey && (before & ~angleBits) == (key & ~angleBits))
            {
                float from;
                const auto fromBits = (uint32_t) (before & angleBits);
                std::memcpy (&from, &fromBits, sizeof (from));
                vu->repaintNeedleMove (i, from, angle);
            }
            else
            {
                vu->layers[i]->repaint();
            }
        }
    }
}

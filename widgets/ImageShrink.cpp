/*
 * Does the halving shrink in three layers. halveImage averages areas in two separable passes,
 * using per-axis taps from makeTaps. shrinkByHalving repeats halveImage while the result stays at
 * least the target size. drawImageShrunk aims that at the physical size of a destination before
 * the final high-quality draw.
 */
#include "widgets/ImageShrink.h"

#include <cmath>
#include <vector>

namespace
{
    // Source span of each output pixel along one axis, with per-source-pixel weights.
    struct Tap
    {
        int first = 0;
        float weights[3] {};
        int count = 0;
    };

    // Each output pixel covers step source pixels; with step at most 2, it touches at most three.
    // For 5 pixels into 3, step is 5/3, and the weights are 0.6, 0.4 for output 0; 0.2, 0.6, 0.2
    // for output 1; and 0.4, 0.6 for output 2. Each set sums to 1.
    std::vector<Tap> makeTaps (int sourceSize, int outputSize)
    {
        std::vector<Tap> taps ((size_t) outputSize);
        const double step = (double) sourceSize / (double) outputSize; // between 1 and 2

        for (int o = 0; o < outputSize; ++o)
        {
            const double start = o * step;
            const double end = (o + 1) * step;
            auto& tap = taps[(size_t) o];
            tap.first = (int) std::floor (start);

            // The sourceSize bound stops rounding in end from reaching past the last pixel. count
            // grows even for a zero weight, so the weights stay matched to consecutive pixels from
            // first.
            for (int s = tap.first; s < sourceSize && (double) s < end && tap.count < 3; ++s)
            {
                const double covered = std::min (end, (double) s + 1.0) - std::max (start, (double) s);

                if (covered > 0.0)
                    tap.weights[tap.count] = (float) (covered / step);

                ++tap.count;
            }
        }

        return taps;
    }
}

juce::Image halveImage (const juce::Image& source)
{
    if (source.isNull())
        return {};

    // JUCE stores ARGB premultiplied, so the averages weight colour by coverage and transparent
    // pixels add no colour.
    const auto argb = source.getFormat() == juce::Image::ARGB ? source
                                                              : source.convertedToFormat (juce::Image::ARGB);
    const int w = argb.getWidth();
    const int h = argb.getHeight();
    // Odd sizes round up: 57 pixels become 29.
    const int ow = (w + 1) / 2;
    const int oh = (h + 1) / 2;

    const auto xTaps = makeTaps (w, ow);
    const auto yTaps = makeTaps (h, oh);

    // Horizontal pass into floats (premultiplied), then the vertical pass into the result.
    std::vector<float> rows ((size_t) ow * (size_t) h * 4);

    {
        const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
        {
            // The intermediate buffer holds ow x h pixels of four floats each, in the order a, r,
            // g, b.
            float* out = rows.data() + (size_t) y * (size_t) ow * 4;

            for (int x = 0; x < ow; ++x, out += 4)
            {
                const auto& tap = xTaps[(size_t) x];
                float a = 0, r = 0, g = 0, b = 0;

                for (int k = 0; k < tap.count; ++k)
                {
                    const auto* p = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (tap.first + k, y));
                    const float wt = tap.weights[k];
                    a += wt * p->getAlpha();
                    r += wt * p->getRed();
                    g += wt * p->getGreen();
                    b += wt * p->getBlue();
                }

                out[0] = a; out[1] = r; out[2] = g; out[3] = b;
            }
        }
    }

    juce::Image result (juce::Image::ARGB, ow, oh, false);
    const juce::Image::BitmapData outData (result, juce::Image::BitmapData::writeOnly);

    // Rounds to the nearest value and clamps to 0..255.
    const auto toByte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) (v + 0.5f)); };

    for (int y = 0; y < oh; ++y)
    {
        const auto& tap = yTaps[(size_t) y];

        for (int x = 0; x < ow; ++x)
        {
            float acc[4] {};

            for (int k = 0; k < tap.count; ++k)
            {
                const float* src = rows.data() + ((size_t) (tap.first + k) * (size_t) ow + (size_t) x) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += tap.weights[k] * src[c];
            }

            const auto alpha = toByte (acc[0]);
            auto* p = reinterpret_cast<juce::PixelARGB*> (outData.getPixelPointer (x, y));
            // Premultiplied components never exceed alpha.
            p->setARGB (alpha, juce::jmin (alpha, toByte (acc[1])), juce::jmin (alpha, toByte (acc[2])),
                        juce::jmin (alpha, toByte (acc[3])));
        }
    }

    return result;
}

juce::Image shrinkByHalving (const juce::Image& source, int targetWidth, int targetHeight)
{
    auto image = source;

    // Example: a 300-pixel frame with a target of 57 halves to 150, then 75, and stops because 38
    // would fall below 57. The draw then shrinks 75 to 57. The last condition ends the loop at 1 x
    // 1, where (1 + 1) / 2 would still meet a target of 1.
    while (image.isValid()
           && (image.getWidth() + 1) / 2 >= juce::jmax (1, targetWidth)
           && (image.getHeight() + 1) / 2 >= juce::jmax (1, targetHeight)
           && (image.getWidth() > 1 || image.getHeight() > 1))
    {
        image = halveImage (image);
    }

    return image;
}

void drawImageShrunk (juce::Graphics& g, const juce::Image& source,
                      juce::Rectangle<float> dest, float opacity)
{
    if (source.isNull() || dest.isEmpty())
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The targets are the destination's physical size, rounded up.
    const auto shrunk = shrinkByHalving (source,
                                         (int) std::ceil (dest.getWidth() * scale),
                                         (int) std::ceil (dest.getHeight() * scale));

    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
    // High quality is set only for the remaining step, which shrinks by less than two.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (shrunk, dest, juce::RectanglePlacement::stretchToFit);
}

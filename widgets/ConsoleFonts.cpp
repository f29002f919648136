/*
 * Loads the font files embedded among the plug-in's resources once, on first request, and builds
 * fonts from them, falling back to the framework's default font when none loaded. The loaded pair
 * lives in a function-local static store shared by every caller; the fitting helpers measure
 * laid-out text and either scale the height once or step it down until the text fits.
 */
#include "widgets/ConsoleFonts.h"

#include "widgets/EmbeddedResources.h"

namespace
{
    struct TypefaceStore
    {
        EmbeddedTypefaces faces;
        bool loaded = false;
    };

    TypefaceStore& typefaceStore()
    {
        // Built on first call and never locked, so it relies on use from the message thread only.
        static TypefaceStore store;
        return store;
    }
}

EmbeddedTypefaces loadEmbeddedTypefaces (const char* const* resourceNames, int count)
{
    EmbeddedTypefaces faces;

    for (int i = 0; i < count; ++i)
    {
        const char* fileNameUtf8 = getNamedResourceFileName (resourceNames[i]);

        if (fileNameUtf8 == nullptr)
            continue;

        const auto fileName = juce::String (juce::CharPointer_UTF8 (fileNameUtf8));

        if (! (fileName.endsWithIgnoreCase (".otf") || fileName.endsWithIgnoreCase (".ttf")))
            continue;

        int size = 0;
        const char* data = getNamedResource (resourceNames[i], size);

        if (data == nullptr)
            continue;

        auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

        if (fileName.containsIgnoreCase ("bold"))
            faces.bold = typeface;
        else
            faces.regular = typeface;
    }

    if (faces.bold == nullptr)
        faces.bold = faces.regular;

    if (faces.regular == nullptr)
        faces.regular = faces.bold;

    return faces;
}

juce::Typeface::Ptr getEmbeddedTypeface (bool bold)
{
    auto& store = typefaceStore();

    if (! store.loaded)
    {
        // Set before loading, so a load that finds no font is not retried on later calls.
        store.loaded = true;
        store.faces = loadEmbeddedTypefaces (embeddedResourceNames, embeddedResourceCount);
    }

    return bold ? store.faces.bold : store.faces.regular;
}

juce::Font makeFont (float height, bool bold)
{
    if (auto typeface = getEmbeddedTypeface (bold))
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

float measureTextWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::Font makeFittedFont (const juce::String& text, float maxWidth, float height, bool bold)
{
    const auto font = makeFont (height, bold);
    const auto width = measureTextWidth (font, text);

    // Scales height by maxWidth / width, e.g. height 15 with text 90 px wide for a 60 px limit
    // gives 10; the new font is not measured again. The width > 1 test avoids dividing by a
    // near-zero width.
    if (width > maxWidth && width > 1.0f)
        return makeFont (juce::jmax (6.0f, maxWidth * height / width), bold);

    return font;
}

juce::Font shrinkFontToFit (const juce::Font& font, const juce::String& text, float maxWidth, bool bold)
{
    auto fitted = font;

    // Each step remeasures the text at the new height.
    while (fitted.getHeight() > 8.0f && measureTextWidth (fitted, text) > maxWidth)
        fitted = makeFont (fitted.getHeight() - 0.5f, bold);

    return fitted;
}

#include "widgets/Filmstrip.h"

void Filmstrip::load (const char* fileName)
{
    auto loaded = getCachedEmbeddedImage (*cache, juce::String (juce::CharPointer_UTF8 (fileName)));

    frames.clear();
    frameCount = stripFrameCount;
    frameHeight = loaded.isValid() ? loaded.getHeight() / stripFrameCount : 0;
    image = loaded;
}

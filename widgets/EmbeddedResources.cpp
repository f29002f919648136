#include "widgets/EmbeddedResources.h"

#include "BinaryData.h"

#include <cstring>

static_assert (BinaryData::namedResourceListSize == embeddedResourceCount,
               "resources/CMakeLists.txt must list exactly the embedded resources");

const char* const* const embeddedResourceNames = BinaryData::namedResourceList;

const char* getNamedResource (const char* resourceName, int& size)
{
    // The generated lookup hashes the bytes as signed chars (h = h * 31 + byte, wrapping at
    // 32 bits) and answers null with size 0 for a null or empty name or any unknown hash.
    return BinaryData::getNamedResource (resourceName, size);
}

const char* getNamedResourceFileName (const char* resourceName)
{
    // The generated function would pass a null name straight to strcmp.
    if (resourceName == nullptr)
        return nullptr;

    for (int i = 0; i < embeddedResourceCount; ++i)
        if (std::strcmp (embeddedResourceNames[i], resourceName) == 0)
            return BinaryData::originalFilenames[i];

    return nullptr;
}

const char* findEmbeddedResource (const juce::String& fileName, int& size)
{
    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        if (const char* name = getNamedResourceFileName (embeddedResourceNames[i]))
        {
            if (fileName == juce::String (juce::CharPointer_UTF8 (name)))
                return getNamedResource (embeddedResourceNames[i], size);
        }
    }

    size = 0;
    return nullptr;
}

// libFuzzer target for the user preset reader: the structural check, the framework's XML parser
// and the clean tree that replaces the state. Besides crashes, leaks and runaway allocation, it
// stops on any input where
// - the check passes but the parser's tree has more open levels than the check allows (an element
//   that closes itself inside the deepest allowed level is not one more),
// - a load that is applied yields anything but the plug-in's own small tree,
// - the reader's verdict disagrees with the check,
// - the check passes text that is not strict UTF-8 (the parser would read other characters).

#include "editor/presets/PresetReader.h"
#include "plugin/StateBlob.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "preset fuzz: %s\n", what);
        std::abort();
    }
}

// Open element levels of a parsed document, the root being level 1, counted without recursion,
// as the check counts them. An element holding no nodes may have closed itself ("<a/>") and then
// opened no level of its own; one holding an element or text was opened by a start tag. Text
// nodes are not elements and add no level.
int openDepthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, element->getFirstChildElement() != nullptr ? depth : depth - 1);

        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.push_back ({ child, depth + 1 });
    }

    return deepest;
}

ParameterValues currentValues()
{
    ParameterValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.25f * (float) i - 3.0f;
    return values;
}

void checkCleanTree (const juce::ValueTree& tree, const ParameterValues& current)
{
    require (tree.hasType ("PARAMS"), "clean tree has another type");
    require (tree.getNumProperties() == 0, "clean tree keeps root properties");
    require (tree.getNumChildren() == ParamIds::numTreeParameters, "clean tree has another child count");

    for (int i = 0; i < ParamIds::numTreeParameters; ++i)
    {
        const auto child = tree.getChild (i);
        require (child.hasType ("PARAM"), "clean child has another type");
        require (child.getNumProperties() == 2, "clean child has other properties");
        require (child.getNumChildren() == 0, "clean child has children");
        require (child.getProperty ("id").toString() == ParamIds::treeOrder[i], "clean child has another id");

        const auto& value = child.getProperty ("value");
        require (value.isDouble() && std::isfinite ((double) value), "clean value is not a finite number");

        if (isPresetExemptParameter (ParamIds::treeOrder[i]))
            require ((double) value == (double) current[(size_t) i], "an exempt parameter takes the file's value");
    }

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    require (out.getDataSize() < 4096, "clean tree writes a large blob");
    require (validateStateBlob (out.getData(), (juce::int64) out.getDataSize()), "clean tree fails the state check");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The raw bytes, as a check on its own (out-of-bounds reads show under the sanitizer).
    isPresetXmlSafe (reinterpret_cast<const char*> (data), size);

    // The text as the list reads a file.
    const auto text = decodePresetText (data, size);
    const char* bytes = text.toRawUTF8();
    const size_t numBytes = std::strlen (bytes);
    const bool safe = isPresetXmlSafe (bytes, numBytes);
    const auto current = currentValues();
    const auto result = readPresetText (text, current);

    using Status = PresetReadResult::Status;

    if (text.isEmpty())
    {
        require (result.status == Status::empty, "empty text not reported as empty");
        return 0;
    }

    require ((result.status == Status::rejected) == ! safe, "reader and check disagree");

    if (! safe)
        return 0;

    // What passes is strict UTF-8, so the parser's characters are the check's bytes.
    require (isStrictUtf8 (bytes, numBytes), "the check passes text that is not strict UTF-8");

    const auto parsed = juce::parseXML (text);
    require ((parsed != nullptr) == (result.status == Status::applied), "reader and parser disagree");

    if (parsed != nullptr)
    {
        require (openDepthOf (*parsed) <= PresetLimits::maxDepth, "parser opens more levels than the check allows");
        checkCleanTree (result.tree, current);
    }

    return 0;
}

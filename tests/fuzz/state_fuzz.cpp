// libFuzzer target for the state restore path: the structural walk, the framework's reader and
// the clean-tree rebuild. Besides crashes, leaks and runaway allocation (which the sanitizer and
// libFuzzer's limits catch), it stops on any input where
// - the walk and the restore disagree about accepting it,
// - the framework's reader, on an accepted blob, stops elsewhere than the walk or finds another
//   number of nodes,
// - the rebuilt tree is not the plug-in's own small form.

#include "engine/ParameterIds.h"
#include "plugin/StateBlob.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzz: %s\n", what);
        std::abort();
    }
}

int countNodes (const juce::ValueTree& tree)
{
    int n = 1;

    for (const auto& child : tree)
        n += countNodes (child);

    return n;
}

void checkCleanTree (const RestoredState& restored)
{
    const auto& tree = restored.tree;
    require (tree.hasType ("PARAMS"), "clean tree has another type");
    require (tree.getNumChildren() == ParamIds::numTreeParameters, "clean tree has another child count");
    require (tree.getNumProperties() <= 3, "clean tree keeps foreign root properties");
    require (restored.uiScalePct >= 100 && restored.uiScalePct <= 200, "uiScalePct out of range");

    for (int i = 0; i < ParamIds::numTreeParameters; ++i)
    {
        const auto child = tree.getChild (i);
        require (child.hasType ("PARAM"), "clean child has another type");
        require (child.getProperty ("id").toString() == ParamIds::treeOrder[i], "clean child has another id");
        require (child.getNumChildren() == 0, "clean child has children");

        if (child.hasProperty ("value"))
            require (std::isfinite ((double) child.getProperty ("value")), "clean value is not finite");
    }

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    require (out.getDataSize() < 8192, "clean tree writes a large blob");
    require (validateStateBlob (out.getData(), (juce::int64) out.getDataSize()), "clean tree fails the check");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto walk = walkStateBlob (data, (juce::int64) size);
    const auto restored = readStateBlob (data, (juce::int64) size);

    require (walk.accepted == restored.accepted, "walk and restore disagree");

    if (! walk.accepted)
        return 0;

    juce::MemoryInputStream in (data, size, false);
    const auto tree = juce::ValueTree::readFromStream (in);

    require (tree.isValid(), "accepted blob holds no tree");
    require (in.getPosition() == walk.bytesRead, "the reader stops elsewhere than the walk");
    require (countNodes (tree) == walk.nodes, "the reader finds another number of nodes");

    checkCleanTree (restored);
    return 0;
}

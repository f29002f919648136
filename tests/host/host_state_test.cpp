// The saved state as a DAW stores it in a project and hands it back to a new instance.
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// Every instance in this file is created and prepared at this rate and block size, so a restored
// instance runs in the same configuration as the one that was saved.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A legal value away from the default for every tree parameter.
Host::Settings everyParameterChanged()
{
    // Entries go in table order, one per tree parameter.
    Host::Settings settings;

    for (int i = 0; i < HostTable::numTreeParameters; ++i)
    {
        const auto& p = HostTable::params[i];
        float plain = 0.0f;

        switch (p.kind)
        {
            // A toggle flips: a default of 0 gives 1, and a default of 1 gives 0.
            case HostTable::Kind::toggle: plain = 1.0f - p.defaultPlain; break;
            // A choice moves to the next index and wraps past the end: with end 3, a default of 1
            // gives 2, and a default of 3 gives fmod (4, 4) = 0.
            case HostTable::Kind::choice: plain = std::fmod (p.defaultPlain + 1.0f, p.end + 1.0f); break;
            case HostTable::Kind::floating:
            {
                // A float takes the value at 37 % of its normalised range; if that lies within one
                // interval of the default, it takes the value at 71 % instead.
                plain = HostTable::denormalise (p, 0.37f);

                if (std::abs (plain - p.defaultPlain) < p.interval)
                    plain = HostTable::denormalise (p, 0.71f);

                break;
            }
        }

        settings.push_back ({ p.id, plain });
    }

    return settings;
}

// The block is cleared before each call because processBlock writes its output into it, so every
// call sees silence on two channels.
void runBlocks (juce::AudioPluginInstance& instance, int count)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < count; ++i)
    {
        block.clear();
        instance.processBlock (block, midi);
    }
}

// Reads the normalised values of the first numTreeParameters entries by index, so later
// comparisons line up with HostTable rows.
std::vector<float> treeValues (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;

    for (int i = 0; i < HostTable::numTreeParameters; ++i)
        values.push_back (instance.getParameters()[i]->getValue());

    return values;
}

// The plug-in's own blob inside the host's saved XML.
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    // The result is an empty block when the host XML does not parse or has no IComponent child;
    // the tests assert a non-zero size to catch that case.
    juce::MemoryBlock blob;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            blob.fromBase64Encoding (component->getAllSubText());

    return blob;
}

// Root properties and each PARAM's value by id; the order of the children is not part of it.
std::map<juce::String, juce::String> contentOf (const juce::ValueTree& tree)
{
    // The type is stored under "<type>". Each child is keyed by "type/id", so a PARAM with id
    // "mfFreq" becomes "PARAM/mfFreq", and children with the same id collapse into one entry.
    std::map<juce::String, juce::String> content;
    content["<type>"] = tree.getType().toString();

    for (int i = 0; i < tree.getNumProperties(); ++i)
        content[tree.getPropertyName (i).toString()] = tree[tree.getPropertyName (i)].toString();

    for (const auto& child : tree)
        content[child.getType().toString() + "/" + child["id"].toString()] = child["value"].toString();

    return content;
}

// Puts the given blob, base64-encoded, in place of the IComponent text and keeps the rest of the
// host XML. The result is empty if the XML does not parse, and without an IComponent child the XML
// is copied unchanged.
juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob)
{
    juce::MemoryBlock result;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            // The old text is removed first; otherwise getAllSubText would return the old and new
            // encodings joined together.
            component->deleteAllTextElements();
            component->addTextElement (blob.toBase64Encoding());
        }

        juce::AudioProcessor::copyXmlToBinary (*xml, result);
    }

    return result;
}
} // namespace

TEST (HostState, RoundTripRestoresEveryParameterInANewInstance)
{
    const auto settings = everyParameterChanged();

    auto source = Host::createInstance (rate, blockSize);
    ASSERT_NE (source, nullptr);
    // The settings are applied before prepareToPlay, and values are read only after blocks have
    // run and Host::pump has run, the same order the restored instances follow.
    Host::apply (*source, settings);
    source->prepareToPlay (rate, blockSize);
    runBlocks (*source, 4);
    Host::pump (50);

    // Each tree parameter must be more than 1e-4 away from its default in normalised terms;
    // otherwise a restore that fell back to defaults would look like a success.
    const auto saved = treeValues (*source);
    for (int i = 0; i < HostTable::numTreeParameters; ++i)
        ASSERT_GT (std::abs (saved[(size_t) i] - HostTable::normalise (HostTable::params[i], HostTable::params[i].defaultPlain)), 1.0e-4f)
            << HostTable::params[i].id << " was not moved away from its default";

    juce::MemoryBlock hostState;
    source->getStateInformation (hostState);
    source->releaseResources();

    // The plug-in's blob: the parameter tree with one "PARAM" per tree parameter and the two view
    // properties, read by the framework's value-tree reader (the wrapper's trailer follows it).
    const auto blob = componentState (hostState);
    ASSERT_GT (blob.getSize(), 0u);
    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (tree.hasType ("PARAMS"));
    // Exactly two root properties, so any extra property written into the tree fails here.
    EXPECT_EQ (tree.getNumProperties(), 2);
    EXPECT_TRUE (tree.hasProperty ("compactView"));
    EXPECT_TRUE (tree.hasProperty ("uiScalePct"));
    EXPECT_EQ (tree.getNumChildren(), HostTable::numTreeParameters);

    std::set<juce::String> ids;
    for (const auto& child : tree)
    {
        EXPECT_TRUE (child.hasType ("PARAM"));
        EXPECT_TRUE (child.hasProperty ("value"));
        ids.insert (child["id"].toString());
    }

    for (int i = 0; i < HostTable::numTreeParameters; ++i)
        EXPECT_EQ (ids.count (HostTable::params[i].id), 1u) << HostTable::params[i].id;

    // The meter is in the host's parameter list but must not appear in the saved tree.
    EXPECT_EQ (ids.count ("compGrMeter"), 0u) << "the meter parameter is never saved";

    // Restored into a new instance, before and after preparation, as hosts do both.
    for (bool prepareFirst : { false, true })
    {
        SCOPED_TRACE (prepareFirst ? "restored after prepareToPlay" : "restored before prepareToPlay");
        auto restored = Host::createInstance (rate, blockSize);
        ASSERT_NE (restored, nullptr);

        if (prepareFirst)
            restored->prepareToPlay (rate, blockSize);

        // The whole host XML is handed back, as a DAW does when it reopens a project.
        restored->setStateInformation (hostState.getData(), (int) hostState.getSize());

        if (! prepareFirst)
            restored->prepareToPlay (rate, blockSize);

        runBlocks (*restored, 2);
        Host::pump (50);

        const auto values = treeValues (*restored);
        for (int i = 0; i < HostTable::numTreeParameters; ++i)
            EXPECT_NEAR (values[(size_t) i], saved[(size_t) i], 1.0e-6f) << HostTable::params[i].id;

        // Saving the restored instance gives the same tree again.
        juce::MemoryBlock again;
        restored->getStateInformation (again);
        const auto blobAgain = componentState (again);
        const auto treeAgain = juce::ValueTree::readFromData (blobAgain.getData(), blobAgain.getSize());
        // The comparison goes through contentOf, so children saved in a different order still
        // match, while any changed value, property or type does not.
        EXPECT_EQ (contentOf (treeAgain), contentOf (tree));
        restored->releaseResources();
    }
}

// Each bad blob goes into a fresh instance moved away from its defaults, so a failed read that
// reset the values would show up as a difference.
TEST (HostState, ARejectedBlobLeavesTheCurrentValuesInForce)
{
    auto source = Host::createInstance (rate, blockSize);
    ASSERT_NE (source, nullptr);
    juce::MemoryBlock hostState;
    source->getStateInformation (hostState);
    ASSERT_GT (componentState (hostState).getSize(), 0u);

    // An empty type name, and a tree cut off inside its children.
    const juce::MemoryBlock junk ("\0\x05\x01junk", 7);
    juce::MemoryBlock truncated (componentState (hostState));
    // Cutting the valid blob to a third of its size leaves the tree unfinished partway through.
    truncated.setSize (truncated.getSize() / 3);

    const std::vector<const juce::MemoryBlock*> blobs { &junk, &truncated };

    for (const auto* blob : blobs)
    {
        auto target = Host::createInstance (rate, blockSize);
        ASSERT_NE (target, nullptr);
        Host::apply (*target, everyParameterChanged());
        target->prepareToPlay (rate, blockSize);
        runBlocks (*target, 2);
        Host::pump (50);
        const auto before = treeValues (*target);

        // Only the plug-in's part inside the host XML is replaced, so the outer XML stays well
        // formed and only the blob is bad.
        const auto state = withComponentState (hostState, *blob);
        target->setStateInformation (state.getData(), (int) state.getSize());
        runBlocks (*target, 2);
        Host::pump (50);

        const auto after = treeValues (*target);
        for (int i = 0; i < HostTable::numTreeParameters; ++i)
            EXPECT_NEAR (after[(size_t) i], before[(size_t) i], 1.0e-6f) << HostTable::params[i].id;

        target->releaseResources();
    }
}

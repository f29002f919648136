// Writes the fuzz target's seed corpus: valid state blobs of the plug-in's own form and of other
// forms the reader accepts. Usage: make_seed_corpus SEED_DIR [WORK_DIR]
// (the work directory, where the fuzzer keeps what it finds, is created empty if missing).

#include "engine/ParameterIds.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdio>

namespace
{
// Builds a tree in the plug-in's own form: a PARAMS root with an optional preset name, compactView
// and uiScalePct, then one PARAM child per id in ParamIds::treeOrder. With alphabetical set, the
// ids are sorted case-sensitively, so the same children come in an order other than the tree
// order.
juce::ValueTree pluginState (double valueOffset, bool compactView, int uiScalePct, const char* presetName,
                             bool alphabetical)
{
    juce::ValueTree root ("PARAMS");

    if (presetName != nullptr)
        root.setProperty ("tolvaPresetName", presetName, nullptr);

    root.setProperty ("compactView", compactView, nullptr);
    root.setProperty ("uiScalePct", uiScalePct, nullptr);

    juce::StringArray ids;
    for (auto* id : ParamIds::treeOrder)
        ids.add (id);

    if (alphabetical)
        ids.sort (false);

    for (int i = 0; i < ids.size(); ++i)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", ids[i], nullptr);
        // The value is rounded through float and stored as a double, so it holds exactly a float's
        // value. For example, offset 1.0 and i = 3 give 2.5.
        param.setProperty ("value", (double) (float) (valueOffset + 0.5 * i), nullptr);
        root.appendChild (param, nullptr);
    }

    return root;
}

// Builds a tree whose root type is not PARAMS and whose properties cover integers, a 64-bit
// integer, a double, a boolean, text, binary data and a nested list. Below the root it adds a
// six-deep chain of children, each taking an id from the first six entries of ParamIds::treeOrder.
juce::ValueTree foreignState()
{
    juce::ValueTree root ("OtherPlugin");
    root.setProperty ("int", 42, nullptr);
    root.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("double", -3.25, nullptr);
    root.setProperty ("flag", true, nullptr);
    root.setProperty ("text", "hello", nullptr);
    root.setProperty ("blob", juce::var (juce::MemoryBlock ("\x01\x02\x03\x04", 4)), nullptr);
    // The list holds an array inside an array and ends with a void var.
    root.setProperty ("list", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, false }, juce::var() }, nullptr);

    auto parent = root;
    for (int level = 0; level < 6; ++level)
    {
        juce::ValueTree child ("Level" + juce::String (level));
        child.setProperty ("id", ParamIds::treeOrder[level], nullptr);
        child.setProperty ("value", level * 1.5, nullptr);
        parent.appendChild (child, nullptr);
        // Each new child becomes the parent of the next one, so the levels nest instead of sitting
        // side by side.
        parent = child;
    }

    return root;
}

// Builds a PARAMS root with `children` empty children of type "c" and no properties; main asks for
// 200.
juce::ValueTree wideState (int children)
{
    juce::ValueTree root ("PARAMS");

    for (int i = 0; i < children; ++i)
        root.appendChild (juce::ValueTree ("c"), nullptr);

    return root;
}

// A blob whose every count and value size is written in the reader's longest form (four bytes),
// so that a single mutated byte turns it into a huge or negative one.
juce::MemoryBlock longFormBlob()
{
    juce::MemoryOutputStream out;
    auto longInt = [&] (int value) {
        out.writeByte (4);
        out.writeInt (value);
    };

    // Each name is written with its terminating null, hence seven bytes for the six letters of
    // "PARAMS". Each property is its name, a long-form size, a one-byte marker, then the data.
    out.write ("PARAMS", 7);
    longInt (4);                                                   // properties
    // A size of 5 covers the marker byte plus four data bytes. The string's size of 4 is the
    // marker plus "ab" and its null.
    out.write ("bin", 4);   longInt (5);  out.writeByte (8); out.write ("\x01\x02\x03\x04", 4);
    out.write ("str", 4);   longInt (4);  out.writeByte (5); out.write ("ab", 3);
    out.write ("arr", 4);   longInt (1);  out.writeByte (7); longInt (2);
    longInt (5); out.writeByte (1); out.writeInt (7);             // element: int
    longInt (1); out.writeByte (7); longInt (1);                  // element: array of one
    longInt (9); out.writeByte (4); out.writeDouble (0.5);        // its element: double
    // A size of 9 is the marker byte plus an eight-byte double.
    out.write ("value", 6); longInt (9);  out.writeByte (4); out.writeDouble (1.5);
    longInt (1);                                                   // children
    // The single child has zero properties and zero children, both written in the long form.
    out.write ("PARAM", 6); longInt (0); longInt (0);
    return out.getMemoryBlock();
}

// Replaces any existing file of that name and returns false if the write fails.
bool writeSeed (const juce::File& dir, const juce::String& name, const juce::MemoryBlock& block)
{
    return dir.getChildFile (name).replaceWithData (block.getData(), block.getSize());
}

// The tree's binary stream form, the same form the state blobs use.
juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

int main (int argc, char** argv)
{
    // Without a seed directory the program exits with 2, a different code from a write failure.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: make_seed_corpus SEED_DIR [WORK_DIR]\n");
        return 2;
    }

    // A relative argument resolves against the working directory; an absolute one is used as it
    // is.
    const juce::File seeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // The result of createDirectory is not checked here; a directory that cannot be made shows up
    // as a failed seed write.
    seeds.createDirectory();

    if (argc > 2)
        juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).createDirectory();

    // A complete tree followed by 15 bytes of text, so the reader meets data after the tree has
    // ended.
    auto withTrailingBytes = blobOf (pluginState (0.0, false, 100, nullptr, true));
    withTrailingBytes.append ("JUCEPrivateData", 15);

    // The && chain stops at the first failed write, so later seeds are skipped and main reports
    // the failure.
    const bool ok = writeSeed (seeds, "plugin-defaults.bin", blobOf (pluginState (0.0, false, 100, nullptr, true)))
                 && writeSeed (seeds, "plugin-preset.bin", blobOf (pluginState (1.0, true, 175, "Vocal Warm", false)))
                 && writeSeed (seeds, "plugin-trailing.bin", withTrailingBytes)
                 && writeSeed (seeds, "foreign.bin", blobOf (foreignState()))
                 && writeSeed (seeds, "wide.bin", blobOf (wideState (200)))
                 && writeSeed (seeds, "long-form.bin", longFormBlob())
                 && writeSeed (seeds, "minimal.bin", juce::MemoryBlock ("A", 1));

    // Any failed write exits with 1 and names the seed directory as given on the command line.
    if (! ok)
    {
        std::fprintf (stderr, "make_seed_corpus: cannot write to %s\n", argv[1]);
        return 1;
    }

    return 0;
}

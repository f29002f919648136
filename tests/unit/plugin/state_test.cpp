/*
 * Builds, edits and hand-crafts saved-state blobs and feeds them to the processor's state restore,
 * checking both the processor and the blob walker (walkStateBlob, readStateBlob,
 * validateStateBlob). Blobs come from three places: a real save via saveState, a value tree
 * serialised by treeBlob (often one built by paramsTree), or raw bytes laid out by BlobBuilder.
 * Each restore is judged one of two ways. An accepted blob leaves no log line, sane parameters and
 * a next save that is the plug-in's own small tree. A refused one logs exactly rejectionLine and
 * leaves the Snapshot taken before it unchanged.
 */
#include "plugin/MeridanChannelProcessor.h"
#include "engine/ParameterIds.h"
#include "plugin/StateBlob.h"
#include "tests/support/CapturedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
// The one log line a refused blob must produce; the rejection checks compare it exactly, so any
// change to the processor's message has to be made here too.
const juce::String rejectionLine = "MeridanChannel: Session state rejected: malformed or unsafe plugin state.";


// Byte-level writer for hand-made blobs in the framework's value-tree stream form.
class BlobBuilder
{
public:
    // Writes the characters and then a zero byte, the terminated form the tree reader expects for
    // type and property names; text("") therefore writes just the zero byte.
    BlobBuilder& text (const char* s)
    {
        out.write (s, std::strlen (s));
        out.writeByte (0);
        return *this;
    }

    // Writes the framework's compressed integer: a length byte (with its top bit set for a
    // negative value) followed by the significant bytes, so 0 takes one byte, 1 or 3 take two and
    // 4096 takes three.
    BlobBuilder& count (int n)
    {
        out.writeCompressedInt (n);
        return *this;
    }

    // Each int is written as a single raw byte, with no length or marker, so callers lay out
    // markers and payloads by hand.
    BlobBuilder& bytes (std::initializer_list<int> values)
    {
        for (auto v : values)
            out.writeByte ((char) v);
        return *this;
    }

    // The start of an array value: its size field (which the reader ignores), the marker and
    // the element count; the elements follow.
    BlobBuilder& array (int elements)
    {
        // count(1) gives a one-byte size field; the marker byte and count(elements) follow, so
        // array(1) adds five bytes in all.
        return count (1).bytes ({ 0x07 }).count (elements);
    }

    // Unlike count and bytes, this goes through the framework's own var writer, which adds the
    // size field and type marker itself; it is used where a blob must hold values exactly as the
    // framework writes them.
    BlobBuilder& value (const juce::var& v)
    {
        v.writeToStream (out);
        return *this;
    }

    BlobBuilder& append (const juce::MemoryBlock& block)
    {
        out.write (block.getData(), block.getSize());
        return *this;
    }

    // Appends fill bytes until the stream reaches size; a stream already at or past size is left
    // as it is.
    BlobBuilder& padTo (size_t size, char fill = 0x5a)
    {
        while (out.getDataSize() < size)
            out.writeByte (fill);
        return *this;
    }

    // Copies out everything written so far; the builder can keep writing afterwards.
    juce::MemoryBlock block() const { return out.getMemoryBlock(); }

private:
    juce::MemoryOutputStream out;
};

// The bytes a tree writes of itself, which setStateInformation reads like any saved blob, so
// edited trees can be restored without a real save.
juce::MemoryBlock treeBlob (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// The jassert only stops debug builds; an id that is not in the tree fails the test there rather
// than returning a null reference.
juce::RangedAudioParameter& param (MeridanChannelProcessor& p, const char* id)
{
    auto* result = p.apvts.getParameter (id);
    jassert (result != nullptr);
    return *result;
}

// Converts the normalised value back through the parameter's range into plain units, the form the
// expected values in these tests use (for example 150 for stWidth, -12.5 for compThresh).
float plainValue (MeridanChannelProcessor& p, const char* id)
{
    auto& prm = param (p, id);
    return prm.convertFrom0to1 (prm.getValue());
}

float defaultPlainValue (MeridanChannelProcessor& p, const char* id)
{
    auto& prm = param (p, id);
    return prm.convertFrom0to1 (prm.getDefaultValue());
}

// Moves every tree parameter away from its default (another choice entry, the other switch
// position, another point of a float range), and the view settings too.
void setEverythingAwayFromDefaults (MeridanChannelProcessor& p)
{
    // A default below 0.5 gets 0.8 and any other gets 0.2, so every normalised value ends at least
    // 0.3 from its default.
    for (auto* id : ParamIds::treeOrder)
    {
        auto& prm = param (p, id);
        prm.setValueNotifyingHost (prm.getDefaultValue() < 0.5f ? 0.8f : 0.2f);
    }

    p.compactView = true;
    p.uiScalePct = 150;
    p.setPresetName ("Vocal Warm");
}

// A second set of values, distinct from the first, for the blob that gets restored.
void setSavedValues (MeridanChannelProcessor& p)
{
    // The first call sets the view settings and preset name, which are then overwritten below; the
    // parameters end at 0.6 or 0.4 (normalised), against 0.8 or 0.2 from the first set.
    setEverythingAwayFromDefaults (p);

    for (auto* id : ParamIds::treeOrder)
    {
        auto& prm = param (p, id);
        prm.setValueNotifyingHost (prm.getDefaultValue() < 0.5f ? 0.6f : 0.4f);
    }

    p.compactView = false;
    p.uiScalePct = 180;
    p.setPresetName ("Drum Bus");
}

// Everything a restore is expected to carry: each tree parameter in plain units in treeOrder, the
// two view settings and the preset name.
struct Snapshot
{
    std::vector<float> values;
    bool compactView = false;
    int uiScalePct = 0;
    juce::var presetName;

    // An absent preset name is held as a void var, so a restore that drops the name compares
    // unequal to one that keeps any name.
    explicit Snapshot (MeridanChannelProcessor& p)
        : compactView (p.compactView.load()),
          uiScalePct (p.uiScalePct.load()),
          presetName (p.getPresetName() ? juce::var (*p.getPresetName()) : juce::var())
    {
        for (auto* id : ParamIds::treeOrder)
            values.push_back (plainValue (p, id));
    }
};

void expectSameState (const Snapshot& expected, MeridanChannelProcessor& p, const std::string& context)
{
    const Snapshot now (p);

    // The tolerance is relative above 1 and absolute below it: an expected 20000 allows 2.0, an
    // expected 0.5 allows 1e-4.
    for (int i = 0; i < ParamIds::numTreeParameters; ++i)
        EXPECT_NEAR (now.values[(size_t) i], expected.values[(size_t) i],
                     1.0e-4f * juce::jmax (1.0f, std::abs (expected.values[(size_t) i])))
            << context << ": " << ParamIds::treeOrder[i];

    EXPECT_EQ (now.compactView, expected.compactView) << context;
    EXPECT_EQ (now.uiScalePct, expected.uiScalePct) << context;
    EXPECT_EQ (now.presetName, expected.presetName) << context;
}

// Every parameter holds a finite value inside its range.
void expectSaneParameters (MeridanChannelProcessor& p, const std::string& context)
{
    // Checks the normalised value, not the plain one, so the same test of 0 to 1 covers every
    // parameter whatever its range.
    for (auto* id : ParamIds::treeOrder)
    {
        auto& prm = param (p, id);
        const float v = prm.getValue();
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << context << ": " << id;
    }

    // 100 to 200 is the range the restore clamps the UI scale into (see
    // ViewSettingsAreReadAsNumbersAndClamped).
    EXPECT_GE (p.uiScalePct.load(), 100) << context;
    EXPECT_LE (p.uiScalePct.load(), 200) << context;
}

// Starts from an empty block because getStateInformation appends to what the block already holds
// (SavingAppendsAfterExistingBytes).
juce::MemoryBlock saveState (MeridanChannelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The size is narrowed to int, the type setStateInformation takes; blobs over 2 GiB cannot be
// passed through here.
void restoreState (MeridanChannelProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Where the framework's own reader stops on these bytes.
juce::int64 frameworkReadLength (const juce::MemoryBlock& block)
{
    // The stream reads the block in place without copying it; the position after one tree read is
    // where the framework stops, which the tests compare with the walker's bytesRead.
    juce::MemoryInputStream in (block, false);
    juce::ValueTree::readFromStream (in);
    return in.getPosition();
}

// A tree of the plug-in's own form holding the given "value" for one id and defaults elsewhere.
juce::ValueTree paramsTree (const char* id, const juce::var& value)
{
    // Children whose id is not the given one carry no "value" at all, so after a restore they take
    // their defaults (as ForeignTreeIsRebuiltIntoTheParameterTree shows).
    juce::ValueTree root ("PARAMS");

    for (auto* each : ParamIds::treeOrder)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", juce::String (each), nullptr);

        // Only the matching child gets a "value"; an id that is in no tree parameter yields a tree
        // without any value.
        if (juce::String (each) == id)
            child.setProperty ("value", value, nullptr);

        root.appendChild (child, nullptr);
    }

    return root;
}
} // namespace

// Saves a state whose every field differs from the defaults and restores it into a fresh instance,
// so a field the restore skipped would show as a default.
TEST (StateRoundTrip, SavedStateRestoresEverythingIntoAFreshInstance)
{
    MeridanChannelProcessor source;
    setEverythingAwayFromDefaults (source);
    const Snapshot saved (source);

    const auto blob = saveState (source);

    // The blob is the bare tree: 34 "PARAM" children and the root properties, nothing else.
    const auto walk = walkStateBlob (blob.getData(), (juce::int64) blob.getSize());
    // accepted and bytesRead equal to the size show the walker reads the whole blob; 35 nodes is
    // the root plus its 34 children.
    EXPECT_TRUE (walk.accepted);
    EXPECT_EQ (walk.bytesRead, (juce::int64) blob.getSize());
    EXPECT_EQ (walk.nodes, 35);

    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    ASSERT_TRUE (tree.hasType ("PARAMS"));
    EXPECT_TRUE (tree.getProperty ("compactView").isBool());
    EXPECT_TRUE ((bool) tree.getProperty ("compactView"));
    EXPECT_TRUE (tree.getProperty ("uiScalePct").isInt());
    EXPECT_EQ ((int) tree.getProperty ("uiScalePct"), 150);
    EXPECT_EQ (tree.getProperty ("tolvaPresetName").toString(), "Vocal Warm");
    ASSERT_EQ (tree.getNumChildren(), ParamIds::numTreeParameters);

    for (auto* id : ParamIds::treeOrder)
    {
        const auto child = tree.getChildWithProperty ("id", juce::String (id));
        EXPECT_TRUE (child.hasType ("PARAM")) << id;
        EXPECT_TRUE (child.hasProperty ("value")) << id;
    }

    // The gain-reduction meter is left out of the tree, which is why the tree holds
    // numTreeParameters children and not all parameters.
    EXPECT_FALSE (tree.getChildWithProperty ("id", ParamIds::compGrMeter).isValid());

    MeridanChannelProcessor destination;
    // The parameter at index 34 lies beyond the 34 that the tree holds; it is set to 0.3 before
    // the restore and must still read 0.3 after it.
    auto* compGr = destination.getParameters()[34];
    compGr->setValueNotifyingHost (0.3f);

    // An accepted restore logs nothing; the capture catches any line, not only the rejection line.
    CapturedLog log;
    restoreState (destination, blob);

    EXPECT_TRUE (log.lines.isEmpty());
    expectSameState (saved, destination, "restored");
    EXPECT_NEAR (compGr->getValue(), 0.3f, 1.0e-6f);

}

// The state is appended, not written over: a block that already holds "host" keeps those four
// bytes, followed by exactly what a save into an empty block produces.
TEST (StateRoundTrip, SavingAppendsAfterExistingBytes)
{
    MeridanChannelProcessor p;
    setEverythingAwayFromDefaults (p);
    const auto alone = saveState (p);

    juce::MemoryBlock block ("host", 4);
    p.getStateInformation (block);

    ASSERT_EQ (block.getSize(), 4 + alone.getSize());
    EXPECT_EQ (std::memcmp (block.getData(), "host", 4), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (block.getData()) + 4, alone.getData(), alone.getSize()), 0);
}

// Each case edits one view property in an otherwise genuine save. The restore keeps a number,
// clamped to 100–200, and a bool. Anything else falls back: a missing or non-numeric scale, or
// NaN, gives 100, and a compactView that is not a bool gives false.
TEST (StateRoundTrip, ViewSettingsAreReadAsNumbersAndClamped)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> edit;
        bool compactView;
        int uiScalePct;
    };

    // Worked cases: 250 and +infinity clamp to 200; 50, the most negative int64 and NaN go to 100;
    // "150" as text is not read as a number and gives 100 too.
    const Case cases[] = {
        { "250 clamps to 200", [] (auto& t) { t.setProperty ("uiScalePct", 250, nullptr); }, true, 200 },
        { "50 clamps to 100", [] (auto& t) { t.setProperty ("uiScalePct", 50, nullptr); }, true, 100 },
        { "in range kept", [] (auto& t) { t.setProperty ("uiScalePct", 175, nullptr); }, true, 175 },
        { "both missing", [] (auto& t) { t.removeProperty ("uiScalePct", nullptr); t.removeProperty ("compactView", nullptr); }, false, 100 },
        { "huge double", [] (auto& t) { t.setProperty ("uiScalePct", 1.0e300, nullptr); }, true, 200 },
        { "huge negative int64", [] (auto& t) { t.setProperty ("uiScalePct", std::numeric_limits<juce::int64>::min(), nullptr); }, true, 100 },
        { "NaN", [] (auto& t) { t.setProperty ("uiScalePct", std::numeric_limits<double>::quiet_NaN(), nullptr); }, true, 100 },
        { "infinity", [] (auto& t) { t.setProperty ("uiScalePct", std::numeric_limits<double>::infinity(), nullptr); }, true, 200 },
        { "a text is not a number", [] (auto& t) { t.setProperty ("uiScalePct", "150", nullptr); }, true, 100 },
        { "compactView as integer 0", [] (auto& t) { t.setProperty ("compactView", 0, nullptr); }, false, 150 },
        { "compactView as a text", [] (auto& t) { t.setProperty ("compactView", "true", nullptr); }, false, 150 },
    };

    // The source has compactView true and scale 150, so any case expecting those values shows the
    // edited property left the other one alone.
    for (const auto& c : cases)
    {
        MeridanChannelProcessor source;
        setEverythingAwayFromDefaults (source);
        const auto saved = saveState (source);
        auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        c.edit (tree);

        MeridanChannelProcessor p;
        // 130 is neither a clamp end nor the saved 150, so a restore that kept the old scale
        // instead of falling back to 100 would show.
        p.uiScalePct = 130;
        CapturedLog log;
        restoreState (p, treeBlob (tree));

        EXPECT_TRUE (log.lines.isEmpty()) << c.name;
        EXPECT_EQ (p.compactView.load(), c.compactView) << c.name;
        EXPECT_EQ (p.uiScalePct.load(), c.uiScalePct) << c.name;
        // Editing the view properties must not disturb parameter values, checked on one parameter
        // against the source.
        EXPECT_FLOAT_EQ (plainValue (p, ParamIds::stWidth), plainValue (source, ParamIds::stWidth)) << c.name;
    }
}

// A tree of another type, with extra properties, extra children, unknown ids and a wrong child
// type, is not refused. Only PARAM children with known ids apply, the rest of the parameters
// return to their defaults, and the known view and name properties are kept.
TEST (StateRoundTrip, ForeignTreeIsRebuiltIntoTheParameterTree)
{
    juce::ValueTree foreign ("SOMETHING_ELSE");
    foreign.setProperty ("tolvaPresetName", "Bass DI", nullptr);
    foreign.setProperty ("vendorBlob", juce::var (juce::MemoryBlock (2000, true)), nullptr);
    foreign.setProperty ("uiScalePct", 120, nullptr);

    juce::ValueTree known ("PARAM");
    known.setProperty ("id", "inputGain", nullptr).setProperty ("value", 6.0, nullptr).setProperty ("extra", 1, nullptr);
    known.appendChild (juce::ValueTree ("NESTED"), nullptr);
    foreign.appendChild (known, nullptr);

    juce::ValueTree unknownId ("PARAM");
    unknownId.setProperty ("id", "notAParameter", nullptr).setProperty ("value", 3.0, nullptr);
    foreign.appendChild (unknownId, nullptr);

    juce::ValueTree otherType ("WIDGET");
    otherType.setProperty ("id", "outputGain", nullptr).setProperty ("value", -20.0, nullptr);
    foreign.appendChild (otherType, nullptr);

    // A value stored as an integer is a number too.
    juce::ValueTree asInt ("PARAM");
    asInt.setProperty ("id", "stWidth", nullptr).setProperty ("value", 150, nullptr);
    foreign.appendChild (asInt, nullptr);

    // Of two children with one id, the last counts.
    juce::ValueTree first ("PARAM"), second ("PARAM");
    first.setProperty ("id", "mfGain", nullptr).setProperty ("value", 3.0, nullptr);
    second.setProperty ("id", "mfGain", nullptr).setProperty ("value", -4.0, nullptr);
    foreign.appendChild (first, nullptr);
    foreign.appendChild (second, nullptr);

    MeridanChannelProcessor p;
    setEverythingAwayFromDefaults (p);
    CapturedLog log;
    restoreState (p, treeBlob (foreign));
    EXPECT_TRUE (log.lines.isEmpty());

    for (auto* id : ParamIds::treeOrder)
    {
        float expected = defaultPlainValue (p, id);

        if (juce::String (id) == "inputGain")
            expected = 6.0f;
        else if (juce::String (id) == "stWidth")
            expected = 150.0f;
        else if (juce::String (id) == "mfGain")
            expected = -4.0f;

        EXPECT_NEAR (plainValue (p, id), expected, 1.0e-3f) << id;
    }

    // 120 comes from the foreign root; compactView was absent there, so it is false even though
    // setEverythingAwayFromDefaults had set it true.
    EXPECT_EQ (p.uiScalePct.load(), 120);
    EXPECT_FALSE (p.compactView.load());

    // Nothing foreign survives into the next save.
    const auto nextBlob = saveState (p);
    const auto next = juce::ValueTree::readFromData (nextBlob.getData(), nextBlob.getSize());
    EXPECT_TRUE (next.hasType ("PARAMS"));
    // The three root properties are compactView, uiScalePct and tolvaPresetName; vendorBlob and
    // any other foreign property are gone, and each child keeps only its id and value.
    EXPECT_EQ (next.getNumProperties(), 3);
    EXPECT_EQ (next.getProperty ("tolvaPresetName").toString(), "Bass DI");
    ASSERT_EQ (next.getNumChildren(), ParamIds::numTreeParameters);

    for (const auto& child : next)
    {
        EXPECT_TRUE (child.hasType ("PARAM"));
        EXPECT_EQ (child.getNumProperties(), 2);
        EXPECT_EQ (child.getNumChildren(), 0);
    }
}

// A preset name longer than maxPresetNameBytes is removed from the tree but does not refuse the
// blob; one of exactly the limit is kept.
TEST (StateRoundTrip, OverlongPresetNameIsDropped)
{
    auto tree = paramsTree ("inputGain", 3.0);
    tree.setProperty ("tolvaPresetName", juce::String::repeatedString ("x", StateLimits::maxPresetNameBytes + 1), nullptr);

    const auto longName = treeBlob (tree);
    const auto restored = readStateBlob (longName.getData(), (juce::int64) longName.getSize());
    ASSERT_TRUE (restored.accepted);
    EXPECT_FALSE (restored.tree.hasProperty ("tolvaPresetName"));

    tree.setProperty ("tolvaPresetName", juce::String::repeatedString ("x", StateLimits::maxPresetNameBytes), nullptr);
    const auto limitName = treeBlob (tree);
    const auto kept = readStateBlob (limitName.getData(), (juce::int64) limitName.getSize());
    EXPECT_TRUE (kept.tree.hasProperty ("tolvaPresetName"));
}

// Runs every case in one loop. An accepted blob must restore cleanly and match the framework
// reader's stopping point. A refused one must log the rejection line once and change nothing.
TEST (StateRejection, TableOfBlobs)
{
    MeridanChannelProcessor reference;
    setSavedValues (reference);
    const auto saved = saveState (reference);

    // Offsets inside the saved blob: the end of the root's type name and property count, and
    // the start of its first child.
    const auto savedTree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    // The type name plus its zero byte: 7 bytes for "PARAMS".
    const size_t rootTypeEnd = std::strlen ("PARAMS") + 1;
    // The children are the last bytes of the blob, so subtracting their serialised length from the
    // total gives the offset just after the root's child count.
    const size_t firstChildStart = saved.getSize() - [&] {
        juce::MemoryOutputStream children;
        for (const auto& child : savedTree)
            child.writeToStream (children);
        return children.getDataSize();
    }();

    // Each level is a node "n" with no properties and one child, the last with none, so chain(64)
    // is 64 nodes nested 64 deep.
    auto chain = [] (int levels) {
        BlobBuilder b;
        for (int i = 1; i < levels; ++i)
            b.text ("n").count (0).count (1);
        return b.text ("n").count (0).count (0).block();
    };

    // The root plus the given number of empty children, so wideRoot(4095) has 4096 nodes.
    auto wideRoot = [] (int children) {
        BlobBuilder b;
        b.text ("R").count (0).count (children);
        for (int i = 0; i < children; ++i)
            b.text ("c").count (0).count (0);
        return b.block();
    };

    // Each property named p0, p1, … holds just a zero size field for its value; the root then gets
    // a child count of 0.
    auto manyProperties = [] (int properties) {
        BlobBuilder b;
        b.text ("R").count (properties);
        for (int i = 0; i < properties; ++i)
            b.text (("p" + juce::String (i)).toRawUTF8()).count (0);
        return b.count (0).block();
    };

    // One property "p" holding arrays nested this deep, each with one element, the innermost 0.
    auto nestedArrays = [] (int depth) {
        BlobBuilder b;
        b.text ("R").count (1).text ("p");
        for (int i = 0; i < depth; ++i)
            b.array (1);
        return b.bytes ({ 0x00 }).count (0).block();
    };

    const int oneMiB = 1048576;
    std::vector<char> oversized ((size_t) oneMiB + 1, 0x41);

    // When data is set, data and size go to setStateInformation as they are; otherwise the blob is
    // passed, except that an empty blob also passes data and size (the null-pointer case).
    struct Case
    {
        std::string name;
        juce::MemoryBlock blob;
        bool accepted;
        std::function<void (MeridanChannelProcessor&)> check {};
        const void* data = nullptr;  // when set, passed with size instead of the blob
        int size = 0;
    };

    // The limits the cases pin down: at most 1 MiB, 4096 nodes, 4096 properties and 64 levels of
    // nesting, each with one case at the limit and one past it. Trailing bytes after a complete
    // tree are accepted; the read stops where the tree ends. A numeric value that is not finite,
    // or text that is not a plain decimal, leaves the parameter where the case's check expects. A
    // finite value outside the range is clamped to its end (1e9 gives stWidth 200).
    std::vector<Case> cases = {
        { "null pointer", {}, false, {}, nullptr, 10 },
        { "size 0", saved, false, {}, saved.getData(), 0 },
        { "negative size", saved, false, {}, saved.getData(), -1 },
        { "most negative size", saved, false, {}, saved.getData(), std::numeric_limits<int>::min() },
        { "1 MiB + 1 bytes", {}, false, {}, oversized.data(), oneMiB + 1 },
        { "1 MiB: saved state plus trailing bytes", BlobBuilder().append (saved).padTo ((size_t) oneMiB).block(), true,
          [&] (auto& p) { expectSameState (Snapshot (reference), p, "1 MiB"); } },
        { "saved state plus trailing junk", BlobBuilder().append (saved).bytes ({ 0xff, 0x00, 0x07, 0x84 }).block(), true,
          [&] (auto& p) { expectSameState (Snapshot (reference), p, "junk"); } },
        { "single byte", BlobBuilder().bytes ({ 'A' }).block(), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "silkTexture"), 30.0f); } },

        { "4096 nodes", wideRoot (4095), true },
        { "4097 nodes", wideRoot (4096), false },
        { "4096 properties", manyProperties (4096), true },
        { "4097 properties", manyProperties (4097), false },
        { "child count 4097", BlobBuilder().text ("R").count (0).count (4097).append (wideRoot (1)).block(), false },
        { "64 levels", chain (64), true },
        { "65 levels", chain (65), false },

        { "truncated before the first child", BlobBuilder().bytes ({}).block(), false },
        { "truncated after the root's property count", BlobBuilder().bytes ({}).block(), false },
        { "truncated where the last child count starts", BlobBuilder().bytes ({}).block(), true },
        { "truncated inside the root's type name", BlobBuilder().bytes ({ 'P', 'A' }).block(), true },

        { "negative property count", BlobBuilder().text ("R").count (-1).count (0).block(), false },
        { "negative child count", BlobBuilder().text ("R").count (0).count (-1).block(), false },
        { "empty root type", BlobBuilder().text ("").count (0).count (0).block(), false },
        { "empty child type", BlobBuilder().text ("R").count (0).count (1).text ("").count (0).count (0).block(), false },
        { "child missing", BlobBuilder().text ("R").count (0).count (2).text ("c").count (0).count (0).block(), false },
        { "property missing", BlobBuilder().text ("R").count (2).text ("a").count (0).block(), false },

        { "NaN value", treeBlob (paramsTree ("compThresh", std::numeric_limits<double>::quiet_NaN())), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "compThresh"), 20.0f); } },
        { "infinite value", treeBlob (paramsTree ("inputGain", -std::numeric_limits<double>::infinity())), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "inputGain"), 0.0f); } },
        { "value beyond float range", treeBlob (paramsTree ("outputGain", 1.0e300)), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "outputGain"), 0.0f); } },
        { "value as text", treeBlob (paramsTree ("stWidth", "150")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 150.0f); } },
        { "value as text with spaces and exponent", treeBlob (paramsTree ("stWidth", " 1.5e2 ")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 150.0f); } },
        { "value as negative text", treeBlob (paramsTree ("compThresh", "-12.5")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "compThresh"), -12.5f); } },
        { "value as text with a unit", treeBlob (paramsTree ("stWidth", "150 %")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 100.0f); } },
        { "value as text \"nan\"", treeBlob (paramsTree ("stWidth", "nan")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 100.0f); } },
        { "value as text \"inf\"", treeBlob (paramsTree ("stWidth", "-inf")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 100.0f); } },
        { "value as text beyond float range", treeBlob (paramsTree ("stWidth", "1e999")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 100.0f); } },
        { "value as hexadecimal text", treeBlob (paramsTree ("stWidth", "0x96")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 100.0f); } },
        { "value as empty text", treeBlob (paramsTree ("stWidth", "")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 100.0f); } },
        { "value as a lone sign and point", treeBlob (paramsTree ("stWidth", "-.e5")), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 100.0f); } },
        { "value out of range", treeBlob (paramsTree ("stWidth", 1.0e9)), true,
          [] (auto& p) { EXPECT_FLOAT_EQ (plainValue (p, "stWidth"), 200.0f); } },

        // Blobs that make the framework's reader allocate gigabytes, write through a failed
        // allocation or recurse without end.
        { "binary value claiming 2 GiB", BlobBuilder().text ("R").count (1).text ("p").count (0x7fffffff).bytes ({ 0x08, 1, 2, 3 }).count (0).block(), false },
        { "binary value claiming more than is left", BlobBuilder().text ("R").count (1).text ("p").count (10).bytes ({ 0x08, 1, 2, 3 }).block(), false },
        { "binary value that fits", BlobBuilder().text ("R").count (1).text ("p").count (4).bytes ({ 0x08, 1, 2, 3 }).count (0).block(), true },
        { "array claiming 2^31 elements", BlobBuilder().text ("R").count (1).text ("p").array (0x7fffffff).bytes ({ 0, 0, 0, 0 }).block(), false },
        { "array claiming more elements than bytes", BlobBuilder().text ("R").count (1).text ("p").array (8).bytes ({ 0, 0, 0, 0 }).count (0).block(), false },
        { "values of every kind written by the framework", BlobBuilder().text ("R").count (7).text ("i").value (7).text ("l").value ((juce::int64) 1 << 40)
              .text ("d").value (2.5).text ("b").value (true).text ("s").value ("text").text ("m").value (juce::MemoryBlock (16, true))
              .text ("a").value (juce::Array<juce::var> { 1, "x", juce::Array<juce::var> { 2.0, false }, juce::var() }).count (0).block(), true },
        { "array with negative count", BlobBuilder().text ("R").count (1).text ("p").array (-5).count (0).block(), true },
        { "array cut short at the end", BlobBuilder().text ("R").count (1).text ("p").array (2).bytes ({ 0x03, 0x05, 'a', 'b' }).block(), false },
        { "arrays nested 64 deep", nestedArrays (64), true },
        { "arrays nested 65 deep", nestedArrays (65), false },
        { "arrays nested through 1 MiB", nestedArrays ((oneMiB - 8) / 5), false },
        { "tree children claiming 2^31", BlobBuilder().text ("R").count (0).count (0x7fffffff).block(), false },
        // The reader skips the value of an unnamed property and takes its bytes for the child
        // count and a child.
        { "empty property name", BlobBuilder().text ("R").count (1).text ("").value (true).count (0).block(), false },
        { "compressed integer longer than 4 bytes", BlobBuilder().text ("R").bytes ({ 0x05, 1, 0, 0, 0, 0 }).count (0).block(), false },
        { "negated most negative integer as a value size", BlobBuilder().text ("R").count (1).text ("p").bytes ({ 0x84, 0, 0, 0, 0x80, 0x05 }).count (0).block(), false },
        { "negative value size reads as nothing", BlobBuilder().text ("R").count (1).text ("p").count (-3).count (0).block(), true },
        { "string claiming more than is left", BlobBuilder().text ("R").count (1).text ("p").count (1000).bytes ({ 0x05, 'a', 'b' }).block(), true },
        { "value size ignored for fixed-size values", BlobBuilder().text ("R").count (1).text ("p").count (100).bytes ({ 0x01, 1, 2, 3, 4 }).count (0).block(), true },
        { "unknown value marker skipped by its size", BlobBuilder().text ("R").count (1).text ("p").count (3).bytes ({ 0x63, 0, 0 }).count (0).block(), true },
    };

    // The truncations need the saved blob's offsets.
    for (auto& c : cases)
    {
        // Cases are matched by their exact name, so renaming one of these three cases leaves its
        // blob empty and changes what it tests.
        if (c.name == "truncated before the first child")
            c.blob = juce::MemoryBlock (saved.getData(), firstChildStart);
        else if (c.name == "truncated after the root's property count")
            c.blob = juce::MemoryBlock (saved.getData(), rootTypeEnd + 2);  // count 3 takes two bytes
        else if (c.name == "truncated where the last child count starts")
            c.blob = juce::MemoryBlock (saved.getData(), saved.getSize() - 1);
    }

    for (const auto& c : cases)
    {
        // Examples: "size 0" passes the saved blob's pointer with size 0, "null pointer" passes
        // nullptr with size 10, and "1 MiB + 1 bytes" passes the vector's buffer.
        const void* data = c.data != nullptr || c.blob.isEmpty() ? c.data : c.blob.getData();
        const int size = c.data != nullptr || c.blob.isEmpty() ? c.size : (int) c.blob.getSize();

        MeridanChannelProcessor p;
        setEverythingAwayFromDefaults (p);
        // Taken after the values are moved away from their defaults, so a refused blob that reset
        // anything to its default would show as a difference.
        const Snapshot before (p);

        CapturedLog log;
        p.setStateInformation (data, size);

        if (c.accepted)
        {
            EXPECT_TRUE (log.lines.isEmpty()) << c.name;
            expectSaneParameters (p, c.name);

            // The walk stops where the framework's reader stops.
            const auto walk = walkStateBlob (data, size);
            EXPECT_TRUE (walk.accepted) << c.name;
            // Measured on c.blob; no accepted case sets data, so the walk and the framework reader
            // see the same bytes.
            EXPECT_EQ (walk.bytesRead, frameworkReadLength (c.blob)) << c.name;

            // Whatever came in, the next save is the plug-in's own small tree.
            const auto next = saveState (p);
            EXPECT_TRUE (validateStateBlob (next.getData(), (juce::int64) next.getSize())) << c.name;
            // Even the 1 MiB accepted case saves as a small tree, since only the plug-in's own
            // properties and children are written.
            EXPECT_LT (next.getSize(), 4096u) << c.name;

            if (c.check)
                c.check (p);
        }
        else
        {
            // Exactly one line: a refusal is logged once, and nothing else is logged on the way.
            EXPECT_EQ (log.lines.size(), 1) << c.name;
            EXPECT_EQ (log.lines[0], rejectionLine) << c.name;
            expectSameState (before, p, c.name);
        }
    }
}

// A preset is loaded by replacing the tree with one read from XML, where every value is a text;
// the next save carries those texts, and reopening the session must restore them.
TEST (StateRoundTrip, TreeFromXmlSurvivesSaveAndRestore)
{
    // The preset path through XML stores every value as text. Restoring the save of such a tree
    // relies on the same text-to-number reading as the "value as text" cases above.
    MeridanChannelProcessor source;
    setSavedValues (source);
    const auto xml = source.apvts.copyState().createXml();
    ASSERT_NE (xml, nullptr);

    MeridanChannelProcessor loaded;
    // The tree is replaced directly, without setStateInformation, the same way a preset load is
    // described above.
    loaded.apvts.replaceState (juce::ValueTree::fromXml (*xml));
    const auto saved = saveState (loaded);

    MeridanChannelProcessor reopened;
    restoreState (reopened, saved);

    for (auto* id : ParamIds::treeOrder)
        EXPECT_FLOAT_EQ (plainValue (reopened, id), plainValue (source, id)) << id;
}

// The framework's tree keeps a number that differs from the one written over it by less than its
// comparison tolerance (about 2e-16), so a restored value just outside a range could outlive
// the parameter's own clamp in every later save. Whatever came in, every saved value is the
// parameter's own and lies inside its range exactly: a value beyond an end saves as that end, one
// closer to a value than the parameter can hold (1e-300 against 0) as that value.
TEST (StateRoundTrip, SavedValuesLieInsideTheirRangesExactly)
{
    // Used with std::nextafter to get the double just below or just above a range end.
    const double below = -std::numeric_limits<double>::infinity();
    const double above = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* id;
        double restored;
        double saved;
    };

    // Each kind of parameter: ranges from 0 and from 1, a negative start, skewed ranges, a
    // switch and choices.
    const Case cases[] = {
        { "silkTexture", -1.0e-300, 0.0 },
        { "silkTexture", -1.0e-17, 0.0 },
        { "silkTexture", -0.0, 0.0 },
        { "silkTexture", 1.0e-300, 0.0 },
        { "silkTexture", std::nextafter (100.0, above), 100.0 },
        { "silkTexture", 0.0, 0.0 },
        { "silkTexture", 100.0, 100.0 },
        { "stWidth", -4.9e-324, 0.0 },
        { "compScHpf", -1.0e-300, 0.0 },
        { "tmtChannel", std::nextafter (1.0, below), 1.0 },
        { "tmtChannel", std::nextafter (72.0, above), 72.0 },
        { "tmtChannel", 1.0, 1.0 },
        { "compThresh", std::nextafter (-50.0, below), -50.0 },
        { "compThresh", std::nextafter (20.0, above), 20.0 },
        { "outputGain", -60.0, -60.0 },
        { "hpfFreq", std::nextafter (20.0, below), 20.0 },
        { "hpfFreq", 250.0, 250.0 },
        { "lpfFreq", std::nextafter (20000.0, above), 20000.0 },
        { "compRelease", std::nextafter (50.0, below), 50.0 },
        { "compRelease", 560.0, 560.0 },
        { "polarity", -1.0e-300, 0.0 },
        { "polarity", std::nextafter (1.0, above), 1.0 },
        { "bloomMode", -1.0e-300, 0.0 },
        { "bloomMode", std::nextafter (2.0, above), 2.0 },
        { "compLookAhead", -1.0e-300, 0.0 },
        { "osOffline", 4.0, 4.0 },
    };

    for (const auto& c : cases)
    {
        // %.17g prints enough digits to tell neighbouring doubles apart, so a failure names the
        // exact value that was restored.
        const auto context = std::string (c.id) + " restored as " + juce::String::formatted ("%.17g", c.restored).toStdString();
        MeridanChannelProcessor p;
        CapturedLog log;
        restoreState (p, treeBlob (paramsTree (c.id, c.restored)));
        ASSERT_TRUE (log.lines.isEmpty()) << context;

        // The next save, and a save after that one has been restored into a fresh instance.
        MeridanChannelProcessor reopened;
        // The first pass checks this blob; each pass then restores the blob into reopened and
        // saves it again, so the second pass checks a save of a save.
        auto blob = saveState (p);

        for (const auto* which : { "saved", "saved again" })
        {
            const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());

            for (const auto& child : tree)
            {
                const auto& value = child.getProperty ("value");
                // The ranges are looked up on p; every instance has the same parameters and
                // ranges.
                auto& prm = param (p, child.getProperty ("id").toString().toRawUTF8());
                const auto& r = prm.getNormalisableRange();
                // Each saved value must be a double, not a text or an int, even when the restored
                // value was an int or a text.
                ASSERT_TRUE (value.isDouble()) << context << ", " << which << ": " << prm.paramID;
                EXPECT_TRUE ((double) value >= (double) r.start && (double) value <= (double) r.end)
                    << context << ", " << which << ": " << prm.paramID << " = " << (double) value;
            }

            const auto& value = tree.getChildWithProperty ("id", juce::String (c.id)).getProperty ("value");
            // An out-of-range value must save as the range end itself: nextafter(100, +inf) must
            // save as 100.0, not a neighbour within the tree's tolerance.
            EXPECT_EQ ((double) value, c.saved) << context << ", " << which;
            // == treats -0.0 and 0.0 as equal, so the sign bit is checked as well; restoring -0.0
            // must save as +0.0.
            EXPECT_EQ (std::signbit ((double) value), std::signbit (c.saved)) << context << ", " << which;

            restoreState (reopened, blob);
            blob = saveState (reopened);
        }
    }
}

// Many distinct property names make the framework's reader slow (it interns every name); the
// check caps the properties of the whole blob.
TEST (StateRejection, TotalPropertiesAreCapped)
{
    // A distinct three-character name for every index (printable characters, no zero byte).
    auto name3 = [] (int index)
    {
        // Three base-94 digits starting at '!' give 94^3 = 830584 distinct names of three
        // printable characters each.
        char n[4] = { (char) (33 + index % 94), (char) (33 + (index / 94) % 94), (char) (33 + (index / 8836) % 94), 0 };
        return std::string (n);
    };

    // 51 nodes of 4096 distinct property names each: just under 1 MiB, every node within its limits.
    auto crafted = [&] (int nodes, int propertiesPerNode, int nameBase)
    {
        // Each property is a four-byte name and a one-byte zero value size, five bytes in all. 51
        // nodes × 4096 properties make 1044480 bytes, about 1045000 with headers. That stays under
        // the 1048576 checked below, while every node stays within its own limit of 4096.
        BlobBuilder b;
        b.text ("PARAMS").count (propertiesPerNode);
        int name = nameBase;
        for (int i = 0; i < propertiesPerNode; ++i)
            b.text (name3 (name++).c_str()).count (0);
        // The name counter runs on across all nodes, so no property name repeats anywhere in the
        // blob.
        b.count (nodes - 1);
        for (int n = 1; n < nodes; ++n)
        {
            b.text ("PARAM").count (propertiesPerNode);
            for (int i = 0; i < propertiesPerNode; ++i)
                b.text (name3 (name++).c_str()).count (0);
            b.count (0);
        }
        return b.block();
    };

    // 51 × 4096 = 208896 properties in total, far beyond the 4096 allowed for the whole blob.
    const auto big = crafted (51, 4096, 0);
    ASSERT_LE (big.getSize(), 1048576u);

    MeridanChannelProcessor p;
    setEverythingAwayFromDefaults (p);
    const Snapshot before (p);
    {
        // Refused by the structural walk, before the framework's reader sees a byte (the time
        // this takes is measured in bench/bench_state.cpp).
        CapturedLog log;
        restoreState (p, big);
        EXPECT_EQ (log.lines.size(), 1);
        expectSameState (before, p, "crafted");
        EXPECT_FALSE (validateStateBlob (big.getData(), (juce::int64) big.getSize()));
    }

    // At the cap (4096 over the whole blob, split over nodes) a blob still restores; one more is refused.
    for (const auto& [nodes, perNode, accepted] : { std::tuple { 2, 2048, true }, std::tuple { 4, 1024, true },
                                                    std::tuple { 3, 1366, false } })
    {
        CapturedLog log;
        // Totals: 2 × 2048 and 4 × 1024 are 4096, within the cap; 3 × 1366 is 4098, past it. The
        // names start at 300000, beyond the 208896 used by the big blob, so no name is shared with
        // it.
        restoreState (p, crafted (nodes, perNode, 300000));
        EXPECT_EQ (log.lines.isEmpty(), accepted) << nodes << " x " << perNode;
    }
}

TEST (StateRejection, EveryPrefixOfASavedBlobIsRejectedOrClean)
{
    // Every length from 1 byte to the whole blob is restored into one instance. Each prefix is
    // either refused without changing anything, or accepted cleanly with all tree parameters, and
    // then read to the same point as the framework.
    MeridanChannelProcessor reference;
    setSavedValues (reference);
    const auto saved = saveState (reference);

    MeridanChannelProcessor p;

    for (size_t length = 1; length <= saved.getSize(); ++length)
    {
        setEverythingAwayFromDefaults (p);
        // 110 matches neither the saved 180 nor the defaults' 100, so a refused prefix that
        // changed the scale would show.
        p.uiScalePct = 110;
        const Snapshot before (p);
        const auto context = "prefix " + std::to_string (length);

        CapturedLog log;
        p.setStateInformation (saved.getData(), (int) length);

        if (log.lines.isEmpty())
        {
            expectSaneParameters (p, context);
            // An accepted prefix still leaves one child per tree parameter, those missing from the
            // prefix included.
            EXPECT_EQ (p.apvts.state.getNumChildren(), ParamIds::numTreeParameters) << context;
            EXPECT_EQ (walkStateBlob (saved.getData(), (juce::int64) length).bytesRead,
                       frameworkReadLength (juce::MemoryBlock (saved.getData(), length))) << context;
        }
        else
        {
            EXPECT_EQ (log.lines.size(), 1) << context;
            EXPECT_EQ (log.lines[0], rejectionLine) << context;
            expectSameState (before, p, context);
        }
    }

    // The whole blob brings the saved state back.
    expectSameState (Snapshot (reference), p, "whole blob");
}

TEST (NonFiniteParameters, BlockProcessingFallsBackToDefaults)
{
    // Prepared before any processing, so processBlock runs with 512-sample blocks at 48 kHz.
    MeridanChannelProcessor p;
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Refilled before each block because processBlock overwrites the buffer in place.
    auto fillSine = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.06f * (float) i));
    };

    // A misbehaving host sends NaN for every parameter.
    for (auto* id : ParamIds::treeOrder)
        param (p, id).setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    // Eight blocks give the smoothers time to move towards the NaN targets; every output sample of
    // every block must stay finite.
    for (int block = 0; block < 8; ++block)
    {
        fillSine();
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    // The defaults pass the signal: a NaN in a filter or smoother would have silenced it.
    EXPECT_GT (buffer.getRMSLevel (0, 0, 512), 0.05f);

    // Setting every parameter back to its default afterwards must bring back a signal above the
    // threshold: a sine of amplitude 0.25 has an RMS of about 0.177, well above 0.05.
    for (auto* id : ParamIds::treeOrder)
        param (p, id).setValueNotifyingHost (param (p, id).getDefaultValue());

    fillSine();
    p.processBlock (buffer, midi);
    EXPECT_GT (buffer.getRMSLevel (0, 0, 512), 0.05f);
}

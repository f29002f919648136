// Untrusted preset files through the structural check, the parser and the clean tree, and through
// a load: no crash, bounded time, only the expected parameters change, one log line per failure.
#include "plugin/StateBlob.h"
#include "tests/unit/editor/presets/PresetTestSupport.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

using namespace PresetTest;

namespace
{
juce::String repeated (const char* s, int n) { return juce::String::repeatedString (s, n); }

juce::String params (const juce::String& body) { return "<PARAMS>" + body + "</PARAMS>"; }

juce::String param (const char* id, const char* value)
{
    return "<PARAM id=\"" + juce::String (id) + "\" value=\"" + juce::String (value) + "\"/>";
}

// A valid file padded with a comment to exactly the given size in bytes.
juce::String paddedTo (size_t bytes)
{
    const auto head = "<PARAMS>" + param ("inputGain", "5") + "<!--";
    const juce::String tail ("--></PARAMS>");
    const auto used = head.getNumBytesAsUTF8() + tail.getNumBytesAsUTF8();
    return head + juce::String::repeatedString ("x", (int) (bytes - used)) + tail;
}

juce::String nested (int depth)
{
    // The root counts as the first level.
    return "<PARAMS>" + param ("inputGain", "5") + repeated ("<n>", depth - 1) + repeated ("</n>", depth - 1) + "</PARAMS>";
}

juce::MemoryBlock bytesOf (const char* s, size_t n) { return juce::MemoryBlock (s, n); }

// Three files that once passed the check because the parser read longer-than-needed UTF-8 forms
// as markup: "\xc1\x9d" is ']', "\xc0\xbc" is '<'.
juce::MemoryBlock parserLoopFile()  // a CDATA section closed only for the parser, then "<??>"
{
    return bytesOf ("<P><![CDATA[]\xc1\x9d><??>>", 21);
}

juce::MemoryBlock stackOverflowFile() // 40,000 nested elements for the parser, none for the bytes
{
    juce::MemoryOutputStream out;
    out << "<P>";
    for (int i = 0; i < 40000; ++i)
        out.write ("\xc0\xbc" "a>", 4);
    return out.getMemoryBlock();
}

juce::MemoryBlock overreadFile() // a reference cut off at the end, unseen by the byte scan
{
    return bytesOf ("<->\xc1\x9d\xc1\x9d\xc1\x9d&#x", 12);
}

juce::String manyAttributes (int n)
{
    juce::String s ("<PARAMS");
    for (int i = 0; i < n; ++i)
        s << " a" << i << "=\"" << i << "\"";
    return s + ">" + param ("inputGain", "5") + "</PARAMS>";
}
} // namespace

TEST (PresetReaderCheck, DepthSizeQuotesCommentsAndDeclarations)
{
    struct Case { const char* name; juce::String text; bool safe; };
    const Case cases[] = {
        { "empty", "", true },
        { "depth 64", nested (64), true },
        { "depth 65", nested (65), false },
        { "self-closing adds no depth", "<a>" + repeated ("<b/>", 200) + "</a>", true },
        { "self-closing inside 64 open levels", "<a>" + repeated ("<n>", 63) + "<b/>" + repeated ("</n>", 63) + "</a>", true },
        { "closing at depth 0", repeated ("</x>", 10) + nested (64), true },
        { "'>' in quotes", "<a x=\">\" y='>'>" + repeated ("<n>", 63) + "</a>", true },
        { "'<' in a quoted value", "<a x=\"" + repeated ("<n>", 70) + "\">", false },
        { "references", "<a x=\"&amp;&lt;&gt;&quot;&apos;&#53;&#x35;\">&amp; &#x10FFFF;</a>", true },
        { "unknown entity", "<a>&x<!--;" + repeated ("<n>", 70) + "--></a>", false },
        { "entity without semicolon", "<a>AT&T</a>", false },
        { "reference cut off", "<a>&#x", false },
        { "reference cut off in a value", "<a b=\"&#x", false },
        { "reference out of range", "<a>&#x110000;</a>", false },
        { "reference to nothing", "<a>&#0;</a>", false },
        { "attribute without '='", "<a b\"" + repeated ("<n>", 70) + "\"></a>", false },
        { "unquoted attribute", "<a b=1></a>", false },
        { "attributes without space", "<a b='1'c='2'></a>", false },
        { "comment inside a tag", "<a <!-- x --> b='1'></a>", false },
        { "name missing", "<a>< b/></a>", false },
        { "non-ASCII name", "<a\xc3\xa9/>", false },
        { "closing tag with junk", "<a></a b>", false },
        { "'<' in a comment", "<a><!--" + repeated ("<n>", 70) + "--></a>", true },
        { "'<' in CDATA", "<a><![CDATA[" + repeated ("<n>", 70) + "]]></a>", true },
        { "cut off in a tag", "<a x=\"", true },
        { "cut off in a comment", "<a><!-- <b>", true },
        { "1 MiB", paddedTo (1048576), true },
        { "1 MiB + 1", paddedTo (1048577), false },
        { "entity bomb", "<!DOCTYPE P [<!ENTITY a \"X&a;\">]><P x=\"&a;\"/>", false },
        { "DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE PARAMS><PARAMS/>", false },
        { "ENTITY alone", "<PARAMS><!ENTITY a \"b\"></PARAMS>", false },
        { "processing instruction", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMS/>", true },
        { "instruction inside an element", "<a><?x?>b</a>", false },
        { "declaration again inside", "<PARAMS>\r\n<?xml version=\"1.0\"?>\r\n x</PARAMS>", false },
        { "instruction after a self-closing root", "<a/><?x?>", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isPresetXmlSafe (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8()), c.safe) << c.name;

    EXPECT_EQ (juce::String ("<!DOCTYPE P [<!ENTITY a \"X&a;\">]><P x=\"&a;\"/>").getNumBytesAsUTF8(), 45u);
}

TEST (PresetReaderCheck, OnlyStrictUtf8)
{
    // Each case sits inside an element's text, where any valid character is allowed.
    struct Case { const char* name; std::string bytes; bool safe; };
    const Case cases[] = {
        { "accent", "\xc3\xa9", true },
        { "CJK", "\xe6\xb0\xb4\xe3\x81\xae\xe9\x9f\xb3", true },
        { "emoji", "\xf0\x9f\x8e\xb8", true },
        { "U+10FFFF", "\xf4\x8f\xbf\xbf", true },
        { "U+FFFD", "\xef\xbf\xbd", true },
        { "'<' in two bytes", "\xc0\xbc", false },
        { "'<' in three bytes", "\xe0\x80\xbc", false },
        { "'<' in four bytes", "\xf0\x80\x80\xbc", false },
        { "'>' in two bytes", "\xc0\xbe", false },
        { "'>' in three bytes", "\xe0\x80\xbe", false },
        { "']' in two bytes", "\xc1\x9d", false },
        { "']' in four bytes", "\xf0\x80\x81\x9d", false },
        { "'&' in two bytes", "\xc0\xa6", false },
        { "'&' in three bytes", "\xe0\x80\xa6", false },
        { "'/' in two bytes", "\xc0\xaf", false },
        { "'/' in three bytes", "\xe0\x80\xaf", false },
        { "U+07FF in three bytes", "\xe0\x9f\xbf", false },
        { "U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", false },
        { "first surrogate", "\xed\xa0\x80", false },
        { "last surrogate", "\xed\xbf\xbf", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "lead byte F5", "\xf5\x80\x80\x80", false },
        { "lead byte FF", "\xff", false },
        { "lone continuation byte", "\x80", false },
        { "two-byte sequence cut off", "\xc3", false },
        { "three-byte sequence cut off", "\xe6\xb0", false },
        { "four-byte sequence cut off", "\xf0\x9f\x8e", false },
        { "sequence broken by ASCII", "\xe6\xb0" "a", false },
    };

    for (const auto& c : cases)
    {
        const auto text = "<PARAMS>" + c.bytes + "</PARAMS>";
        EXPECT_EQ (isPresetXmlSafe (text.data(), text.size()), c.safe) << c.name;
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.safe) << c.name;
    }

    // A sequence cut off by the end of the text itself.
    const std::string cutAtEnd ("<PARAMS>\xe6\xb0");
    EXPECT_FALSE (isPresetXmlSafe (cutAtEnd.data(), cutAtEnd.size()));
}

TEST (PresetReaderCheck, ASequenceCutOffByTheLengthIsRefusedWithoutReadingPastIt)
{
    // Each sequence is a valid character; only its first `kept` bytes lie within the length.
    struct Case { const char* name; std::string whole; size_t kept; };
    const Case cases[] = {
        { "1 of 2", "\xc3\xa9", 1 },
        { "1 of 3", "\xe6\xb0\xb4", 1 },
        { "2 of 3", "\xe6\xb0\xb4", 2 },
        { "2 of 3 after E0", "\xe0\xa0\x80", 2 },
        { "2 of 3 after ED", "\xed\x9f\xbf", 2 },
        { "1 of 4", "\xf0\x9f\x8e\xb8", 1 },
        { "2 of 4", "\xf0\x9f\x8e\xb8", 2 },
        { "3 of 4", "\xf0\x9f\x8e\xb8", 3 },
        { "3 of 4 after F0", "\xf0\x90\x80\x80", 3 },
        { "3 of 4 after F4", "\xf4\x8f\xbf\xbf", 3 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (isStrictUtf8 (c.whole.data(), c.whole.size())) << c.name;

        for (const std::string head : { "", "a", "<PARAMS>" })
        {
            const auto whole = head + c.whole;
            const auto length = head.size() + c.kept;

            // A heap block of exactly that length, with nothing after it: a read past the end
            // shows under AddressSanitizer.
            std::unique_ptr<char[]> exact (new char[length]);
            std::memcpy (exact.get(), whole.data(), length);
            EXPECT_FALSE (isStrictUtf8 (exact.get(), length)) << c.name << " after \"" << head << "\"";

            // The rest of the character right after the length: a check that reads past the
            // length finds a whole character there and passes it.
            EXPECT_FALSE (isStrictUtf8 (whole.data(), length)) << c.name << " after \"" << head << "\"";

            if (! head.empty() && head[0] == '<')
            {
                EXPECT_FALSE (isPresetXmlSafe (exact.get(), length)) << c.name;
                EXPECT_FALSE (isPresetXmlSafe (whole.data(), length)) << c.name;
            }
        }
    }
}

TEST (PresetReaderCheck, FilesThatDecodeToMarkupAreRejectedInBoundedTime)
{
    const juce::MemoryBlock files[] = { parserLoopFile(), stackOverflowFile(), overreadFile() };
    const ParameterValues current {};

    for (const auto& file : files)
    {
        // As the list reads a file; the check sees the same bytes the parser would decode.
        const auto text = decodePresetText (file.getData(), file.getSize());
        ASSERT_EQ (std::strlen (text.toRawUTF8()), file.getSize());
        EXPECT_EQ (readPresetText (text, current).status, PresetReadResult::Status::rejected) << file.getSize();
    }
}

TEST (PresetReaderCheck, Utf16FilesKeepCharactersOutsideTheBasicPlane)
{
    // "<PARAMS><PARAM id="inputGain" value="5"/><!--🎸--></PARAMS>" in UTF-16 with each mark.
    const auto xml = juce::String ("<PARAMS>") + param ("inputGain", "5") + "<!--"
                     + juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb8")) + "--></PARAMS>";
    const auto utf16 = xml.toUTF16();
    const auto* unit = utf16.getAddress();
    const size_t units = utf16.sizeInBytes() / 2 - 1;

    for (const bool bigEndian : { false, true })
    {
        juce::MemoryOutputStream out;
        out.writeByte (bigEndian ? (char) 0xfe : (char) 0xff);
        out.writeByte (bigEndian ? (char) 0xff : (char) 0xfe);
        for (size_t k = 0; k < units; ++k)
            bigEndian ? out.writeShortBigEndian ((short) unit[k]) : out.writeShort ((short) unit[k]);

        const auto text = decodePresetText (out.getData(), out.getDataSize());
        EXPECT_EQ (text, xml) << bigEndian;

        ParameterValues current {};
        const auto result = readPresetText (text, current);
        ASSERT_EQ (result.status, PresetReadResult::Status::applied) << bigEndian;
        EXPECT_EQ ((double) result.tree.getChildWithProperty ("id", "inputGain").getProperty ("value"), 5.0);
    }

    // A lone surrogate reads as U+FFFD, which is a character like any other.
    const unsigned char lone[] = { 0xff, 0xfe, '<', 0, 'a', 0, '>', 0, 0x00, 0xd8, '<', 0, '/', 0, 'a', 0, '>', 0 };
    const auto text = decodePresetText (lone, sizeof (lone));
    EXPECT_EQ (text, juce::String (juce::CharPointer_UTF8 ("<a>\xef\xbf\xbd</a>")));
}

TEST (PresetReaderCheck, FiniteNumbersOnly)
{
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {
        { "5", true, 5 }, { "-12.5", true, -12.5 }, { " 0.25 ", true, 0.25 }, { "1e3", true, 1000 }, { "+.5", true, 0.5 },
        { "nan", false, 0 }, { "NaN", false, 0 }, { "inf", false, 0 }, { "-inf", false, 0 }, { "1e999", false, 0 },
        { "abc", false, 0 }, { "", false, 0 }, { "5abc", false, 0 }, { "0x10", false, 0 }, { "1e", false, 0 }, { ".", false, 0 },
    };

    for (const auto& c : cases)
    {
        double value = -99.0;
        EXPECT_EQ (parseFiniteNumber (c.text, value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ (value, c.value) << c.text;
        }
    }
}

TEST (PresetLoad, MaliciousAndBrokenFiles)
{
    enum class Outcome { applied, rejected, failed };
    struct Case
    {
        juce::String name;
        juce::MemoryBlock bytes;
        Outcome outcome;
        std::map<juce::String, float> changes; // parameters that must change, to these plain values
    };

    auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };

    // Written to one stream and copied once: appending element by element to a juce::String
    // copies the whole text each time.
    std::ostringstream junk;
    for (int i = 0; i < 10000; ++i)
        junk << "<JUNK id=\"j" << i << "\" value=\"" << i << "\"><x/></JUNK>";
    const juce::String extraElements (junk.str());

    const std::vector<Case> cases = {
        { "entity", text ("<!DOCTYPE P [<!ENTITY a \"X&a;\">]><P x=\"&a;\"/>"), Outcome::rejected, {} },
        { "instruction then text", text ("<PARAMS>" + param ("inputGain", "5") + "<?x?>b</PARAMS>"), Outcome::rejected, {} },
        { "exactly 1 MiB", text (paddedTo (1048576)), Outcome::applied, { { "inputGain", 5.0f } } },
        { "1 MiB and 1", text (paddedTo (1048577)), Outcome::rejected, {} },
        { "depth 64", text (nested (64)), Outcome::applied, { { "inputGain", 5.0f } } },
        { "depth 65", text (nested (65)), Outcome::rejected, {} },
        { "quoted gt", text (params ("<PARAM id=\"inputGain\" value=\"5\" note=\"a>b\"/>")), Outcome::applied, { { "inputGain", 5.0f } } },
        { "comment and cdata", text (params ("<!-- <<<< --><![CDATA[<<<<]]>" + param ("inputGain", "5"))), Outcome::applied,
          { { "inputGain", 5.0f } } },
        { "nan", text (params (param ("inputGain", "nan") + param ("hpfFreq", "100"))), Outcome::applied, { { "hpfFreq", 100.0f } } },
        { "inf", text (params (param ("inputGain", "inf") + param ("hpfFreq", "100"))), Outcome::applied, { { "hpfFreq", 100.0f } } },
        { "1e999", text (params (param ("inputGain", "1e999") + param ("hpfFreq", "100"))), Outcome::applied, { { "hpfFreq", 100.0f } } },
        { "abc", text (params (param ("inputGain", "abc") + param ("hpfFreq", "100"))), Outcome::applied, { { "hpfFreq", 100.0f } } },
        { "last of two wins", text (params (param ("inputGain", "3") + param ("inputGain", "5"))), Outcome::applied,
          { { "inputGain", 5.0f } } },
        { "10000 extra elements", text (params (extraElements + param ("inputGain", "5"))), Outcome::applied, { { "inputGain", 5.0f } } },
        { "5000 root attributes", text (manyAttributes (5000)), Outcome::applied, { { "inputGain", 5.0f } } },
        { "foreign root", text ("<SOMETHING><PARAM id=\"inputGain\" value=\"5\"/></SOMETHING>"), Outcome::applied,
          { { "inputGain", 5.0f } } },
        { "bypass on", text (params (param ("bypass", "1") + param ("inputGain", "5"))), Outcome::applied, { { "inputGain", 5.0f } } },
        { "exempt values", text (params (param ("osRealtime", "3") + param ("osPhase", "1") + param ("compLookAhead", "3")
                                         + param ("osOffline", "4"))), Outcome::applied, {} },
        { "no osPhase", text (params (param ("stWidth", "150"))), Outcome::applied, { { "stWidth", 150.0f } } },
        { "out of range", text (params (param ("stWidth", "1e30"))), Outcome::applied, { { "stWidth", 200.0f } } },
        { "empty", juce::MemoryBlock(), Outcome::failed, {} },
        { "byte-order mark only", juce::MemoryBlock ("\xef\xbb\xbf", 3), Outcome::failed, {} },
        { "byte-order mark first", text (juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf")) + params (param ("inputGain", "5"))), Outcome::applied,
          { { "inputGain", 5.0f } } },
        { "unparsable", text ("this is not XML at all"), Outcome::failed, {} },
        { "unclosed", text ("<PARAMS><PARAM id=\"inputGain\" value=\"5\"/>"), Outcome::failed, {} },
        { "binary", juce::MemoryBlock ("\x00\xff\xfe<\x01>\x00", 7), Outcome::failed, {} },
        { "parser loop", parserLoopFile(), Outcome::rejected, {} },
        { "stack overflow", stackOverflowFile(), Outcome::rejected, {} },
        { "read past the end", overreadFile(), Outcome::rejected, {} },
        { juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe6\xb0\xb4\xe3\x81\xae\xe9\x9f\xb3 \xf0\x9f\x8e\xb8")),
          text (juce::String (juce::CharPointer_UTF8 ("<!-- \xc3\xa9\xe6\xb0\xb4\xf0\x9f\x8e\xb8 -->")) + params (param ("inputGain", "5"))),
          Outcome::applied, { { "inputGain", 5.0f } } },
    };

    PresetRig rig;
    for (const auto& c : cases)
        rig.presetFolder.writeFile (c.name, c.bytes);

    rig.buildToolbar();
    ASSERT_EQ (rig.manager().getPresets().size(), 31 + cases.size());

    auto runCase = [&] (const juce::String& name, Outcome outcome, const std::map<juce::String, float>& changes) {
        auto& p = rig.processor;
        rig.manager().resetToInit();
        moveEverythingOffDefaults (p);
        const auto before = snapshot (p);
        rig.problems.clear();
        GestureRecorder recorder (p);
        CapturedLog log;

        const auto start = std::chrono::steady_clock::now();
        rig.manager().loadPreset (rig.indexOf (name, true));
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        EXPECT_LT (seconds, 0.5) << name;
        // Only an applied file becomes current; a refused one leaves "Init" current.
        EXPECT_EQ (rig.manager().getCurrentPresetName(), outcome == Outcome::applied ? name : juce::String ("Init")) << name;
        EXPECT_EQ (recorder.totalBegins(), 0) << name;

        for (const auto& [id, value] : snapshot (p))
        {
            const auto changed = changes.find (id);
            const float expected = changed != changes.end() ? changed->second : before.at (id);
            EXPECT_NEAR (value, expected, 1.0e-4f * juce::jmax (1.0f, std::abs (expected))) << name << ": " << id;
        }

        switch (outcome)
        {
            case Outcome::applied:
                EXPECT_TRUE (log.lines.isEmpty()) << name << ": " << log.lines.joinIntoString ("|");
                EXPECT_TRUE (rig.problems.isEmpty()) << name;
                break;
            case Outcome::rejected:
                ASSERT_EQ (log.lines.size(), 1) << name;
                EXPECT_EQ (log.lines[0], "TolvaToolbar: rejected \"" + name
                                             + "\" -- Preset file rejected: malformed or unsafe content.");
                EXPECT_EQ (rig.problems.size(), 1) << name;
                break;
            case Outcome::failed:
                ASSERT_EQ (log.lines.size(), 1) << name;
                EXPECT_TRUE (log.lines[0].startsWith ("TolvaToolbar: could not load \"" + name + "\" -- ")) << log.lines[0];
                ASSERT_EQ (rig.problems.size(), 1) << name;
                EXPECT_TRUE (rig.problems[0].startsWith (name + ".mdanpreset: ")) << rig.problems[0];
                break;
        }

        // The live state stays the plug-in's own small form, and the next session save restores.
        const auto state = p.apvts.copyState();
        EXPECT_EQ (state.getNumChildren(), ParamIds::numTreeParameters) << name;
        for (const auto& child : state)
            EXPECT_TRUE (child.hasType ("PARAM")) << name;

        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        EXPECT_TRUE (validateStateBlob (blob.getData(), (juce::int64) blob.getSize())) << name;
        EXPECT_LT (blob.getSize(), 4096u) << name;
    };

    for (const auto& c : cases)
        runCase (c.name, c.outcome, c.changes);
}

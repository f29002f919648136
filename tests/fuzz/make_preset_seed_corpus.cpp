// Writes the preset fuzz target's seed corpus: the factory presets as user preset files (the
// framework's XML form with CR LF line ends), and a few other forms the reader accepts.
// Usage: make_preset_seed_corpus SEED_DIR [WORK_DIR]

#include "editor/presets/FactoryPresets.h"
#include "engine/ParameterIds.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdio>
#include <map>

namespace
{
juce::String presetFile (const FactoryPreset& preset)
{
    std::map<juce::String, float> values;
    for (const auto& [id, value] : preset.values)
        values[id] = value;

    juce::ValueTree tree ("PARAMS");
    for (auto* id : ParamIds::treeOrder)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", values.count (id) != 0 ? (double) values[id] : 0.0, nullptr);
        tree.appendChild (param, nullptr);
    }

    return tree.createXml()->toString().replace ("\r\n", "\n").replace ("\n", "\r\n");
}

bool writeSeed (const juce::File& dir, const juce::String& name, const juce::String& text)
{
    const auto file = dir.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && out.writeText (text, false, false, nullptr);
}

bool writeBytes (const juce::File& dir, const juce::String& name, const void* bytes, size_t size)
{
    return dir.getChildFile (name).replaceWithData (bytes, size);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: make_preset_seed_corpus SEED_DIR [WORK_DIR]\n");
        return 2;
    }

    const auto seeds = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    seeds.createDirectory();

    if (argc > 2)
        juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).createDirectory();

    bool ok = true;
    int index = 0;

    for (const auto& preset : makeFactoryPresets())
        ok = ok && writeSeed (seeds, "factory-" + juce::String (index++) + ".mdanpreset", presetFile (preset));

    ok = ok
      && writeSeed (seeds, "comment-cdata.mdanpreset",
                    "<PARAMS><!-- <a> --><![CDATA[<b>]]><PARAM id=\"inputGain\" value=\"5\" note='a>b'/></PARAMS>")
      && writeSeed (seeds, "nested.mdanpreset", "<PARAMS><PARAM id=\"stWidth\" value=\"150\"/><a><b><c/></b></a></PARAMS>")
      // 64 open levels, the most the reader allows, and inside the innermost an element that
      // closes itself: the parser's tree is 65 elements deep, the open levels are 64.
      && writeSeed (seeds, "self-closing-at-64.mdanpreset",
                    "<PARAMS>" + juce::String::repeatedString ("<n>", 63) + "<PARAM id=\"inputGain\" value=\"5\"/>"
                        + juce::String::repeatedString ("</n>", 63) + "</PARAMS>")
      && writeSeed (seeds, "foreign-root.mdanpreset", "<?xml version=\"1.0\"?>\n<X a=\"1\"><PARAM id=\"hpfFreq\" value=\"1e2\"/></X>")
      && writeSeed (seeds, "entities.mdanpreset", "<PARAMS><PARAM id=\"&#105;nputGain\" value=\"&#x35;\"/></PARAMS>")
      // Markup in longer-than-needed UTF-8 forms ("\xc1\x9d" is ']', "\xc0\xbc" is '<'), and
      // valid multi-byte characters.
      && writeBytes (seeds, "overlong-cdata.mdanpreset", "<P><![CDATA[]\xc1\x9d><??>>", 21)
      && writeBytes (seeds, "overlong-nesting.mdanpreset", "<P>\xc0\xbc" "a>\xc0\xbc" "a>\xc0\xbc" "a>", 15)
      && writeBytes (seeds, "overlong-reference.mdanpreset", "<->\xc1\x9d\xc1\x9d\xc1\x9d&#x", 12)
      && writeBytes (seeds, "multibyte.mdanpreset",
                     "<PARAMS><!-- \xc3\xa9\xe6\xb0\xb4\xf0\x9f\x8e\xb8 --><PARAM id=\"inputGain\" value=\"5\"/></PARAMS>", 68);

    if (! ok)
    {
        std::fprintf (stderr, "make_preset_seed_corpus: cannot write to %s\n", argv[1]);
        return 1;
    }

    return 0;
}

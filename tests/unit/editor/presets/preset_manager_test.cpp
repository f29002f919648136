// The preset list, navigation, the PRESET menu, saving and the name editor, and the preset name in
// the saved state.
#include "plugin/StateBlob.h"
#include "tests/unit/editor/presets/PresetTestSupport.h"

#include <atomic>
#include <set>
#include <thread>

using namespace PresetTest;

namespace
{
// Builds the text a saved preset is expected to match. It takes a copy of the live parameter tree,
// drops the preset-name property that a preset file must not carry, and serialises the rest as
// XML.
juce::String presetText (MeridanChannelProcessor& p)
{
    auto copy = p.apvts.copyState();
    // Only the copy loses the property; the live tree keeps its name.
    copy.removeProperty ("tolvaPresetName", nullptr);
    return copy.createXml()->toString();
}

// A copy of one popup item's id, text and tick state, so the results stay usable after the menu
// built inside presetMenuItems is gone.
struct MenuItem { int id; juce::String text; bool ticked; };

// Items of the PRESET menu with the submenu they sit in.
std::vector<std::pair<juce::String, MenuItem>> presetMenuItems (TolvaToolbar& toolbar, juce::StringArray& topLevel)
{
    // Each pair is the heading of the submenu the item sits in, followed by the item itself.
    std::vector<std::pair<juce::String, MenuItem>> items;
    const auto menu = toolbar.buildPresetMenu();

    // Walks only the top level of the menu. Each heading goes into topLevel, with separators
    // written as "--", so one joined string can check the whole heading row.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        topLevel.add (item.isSeparator ? juce::String ("--") : item.text);

        // Only headings that own a submenu add items. Any plain top-level item would appear in
        // topLevel alone.
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                items.push_back ({ item.text, { sub.getItem().itemID, sub.getItem().text, sub.getItem().isTicked } });
    }

    return items;
}
} // namespace

TEST (PresetList, ThreeUserFilesNavigationWrapsAndTheMenuGroupsByCategory)
{
    PresetRig rig;
    // Directory order is arbitrary; the list sorts by name without regard to case.
    rig.presetFolder.writeFile ("beta", presetText (rig.processor));
    // Written in non-alphabetical order, with a lower-case name, to show the list does its own
    // case-blind sort.
    rig.presetFolder.writeFile ("Alpha", presetText (rig.processor));
    rig.presetFolder.writeFile ("Gamma", presetText (rig.processor));
    // The dot-prefixed file and the .txt file are both expected to stay out of the list, which is
    // why the count below is 34 and not 36.
    rig.presetFolder.writeFile (".Alpha_temp1a2b", presetText (rig.processor)); // hidden: left by a crash
    rig.presetFolder.folder().getChildFile ("notes.txt").replaceWithText ("not a preset");
    // The toolbar is built only after the files exist, so its first scan of the folder sees them.
    rig.buildToolbar();
    auto& manager = rig.manager();

    const auto& presets = manager.getPresets();
    // 31 factory entries plus the three user files.
    ASSERT_EQ (presets.size(), 34u);
    // User entries follow the factory rows at 31 to 33. "beta" falls between "Alpha" and "Gamma"
    // only because case is ignored.
    EXPECT_EQ (presets[31].name, "Alpha");
    EXPECT_EQ (presets[32].name, "beta");
    EXPECT_EQ (presets[33].name, "Gamma");
    EXPECT_EQ (presets[33].category, "User");

    // No current entry: next and previous both load "Init".
    manager.loadNextPreset();
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);
    // Clears the current entry again, so "previous" is also tested from the no-current state.
    manager.resetToInit();
    manager.loadPreviousPreset();
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);

    // From index 0, "previous" wraps round to the last entry, 33.
    manager.loadPreviousPreset();
    EXPECT_EQ (manager.getCurrentPresetIndex(), 33);
    EXPECT_EQ (rig.toolbar->getPresetButton().getButtonText(), "Gamma");
    // And "next" from 33 wraps back to 0.
    manager.loadNextPreset();
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);

    juce::StringArray topLevel;
    const auto items = presetMenuItems (*rig.toolbar, topLevel);
    // Nine factory categories come first, then one separator, then the user heading.
    EXPECT_EQ (topLevel.joinIntoString (","), "Basic,Vocals,Drums,Bass,Guitar,Keys,Bus,Utility,FX,--,User");
    // Every list entry appears exactly once in some submenu.
    ASSERT_EQ (items.size(), 34u);

    std::set<int> ids;
    for (const auto& [category, item] : items)
    {
        ids.insert (item.id);
        // The user flag follows the heading, because a name such as "Kick" can exist both as a
        // factory preset and as a user preset.
        const int index = rig.indexOf (item.text, category == "User");
        ASSERT_GE (index, 0) << item.text;
        EXPECT_EQ (presets[(size_t) index].category, category) << item.text;
    }
    // With 34 items, the ids checked here run from 1 up to 34.
    EXPECT_EQ (*ids.begin(), 1);
    EXPECT_EQ (*ids.rbegin(), 34);

    // "Vocals" lists rows 3 to 6 and then 22 and 23, in list order.
    juce::StringArray vocals;
    for (const auto& [category, item] : items)
        if (category == "Vocals")
            vocals.add (item.text);
    EXPECT_EQ (vocals.joinIntoString (","), "Lead Vocal,Vocal Sparkle,Male Vocal Body,Rap Vocal,Backing Vocals,Spoken Word");

    // Choosing an item loads its entry; out-of-range or dismissed results are ignored.
    const auto gammaId = std::find_if (items.begin(), items.end(), [] (auto& i) { return i.second.text == "Gamma"; })->second.id;
    // Loads Gamma through the same path a chosen menu item takes.
    rig.toolbar->handlePresetMenuResult (gammaId);
    EXPECT_EQ (manager.getCurrentPresetName(), "Gamma");

    // 0 stands for a dismissed menu, -1 lies below the ids, and 35 is one past the highest id.
    // None of them may change the entry loaded above.
    for (int id : { 0, -1, 35, 1000 })
        rig.toolbar->handlePresetMenuResult (id);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 33);

    // A result after the toolbar is gone does nothing.
    auto callback = rig.toolbar->makePresetMenuCallback();
    rig.toolbar.reset();
    // Running it after the toolbar is destroyed must neither crash nor load anything.
    callback (1);
}

TEST (PresetList, FactoryAndUserKickAreBothTickedAndANewToolbarPicksTheFactoryOne)
{
    PresetRig rig;
    rig.buildToolbar();
    // Saving "Kick" creates a user entry with the same name as a factory preset.
    ASSERT_TRUE (rig.manager().savePreset ("Kick"));

    const int user = rig.indexOf ("Kick", true);
    // It is the only user file, so it takes the first user slot.
    ASSERT_EQ (user, 31);
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), user);

    juce::StringArray topLevel;
    int ticked = 0;
    for (const auto& [category, item] : presetMenuItems (*rig.toolbar, topLevel))
    {
        // Ticks follow the current name, so both "Kick" items are ticked, not just the entry at
        // the current index.
        if (item.ticked)
        {
            ++ticked;
            EXPECT_EQ (item.text, "Kick");
        }
    }
    EXPECT_EQ (ticked, 2);

    rig.toolbar.reset();
    // A fresh toolbar finds the current entry by name alone, and the factory "Kick" comes first in
    // the list.
    rig.buildToolbar();
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), rig.indexOf ("Kick", false));
    EXPECT_EQ (rig.toolbar->getPresetButton().getButtonText(), "Kick");
}

TEST (PresetFiles, SaveWritesTheFrameworkXmlWithCrLfAndALoadRestoresEveryValue)
{
    PresetRig rig;
    rig.buildToolbar();
    auto& p = rig.processor;

    // Moves every value off its default, so a value that was not restored cannot pass by chance.
    moveEverythingOffDefaults (p);
    // A view setting that must not reach the file; the root is checked below to have no
    // attributes.
    p.compactView = true;
    const auto saved = snapshot (p);
    ASSERT_TRUE (rig.manager().savePreset ("Round Trip"));

    const auto file = rig.presetFolder.folder().getChildFile ("Round Trip.mdanpreset");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // Decoded with an explicit length, because the loaded bytes are not null-terminated.
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (bytes.getData())), bytes.getSize());

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS>\r\n"));
    // 0xEF would be the first byte of a UTF-8 byte-order mark.
    EXPECT_NE ((unsigned char) bytes[0], 0xef) << "no byte-order mark";
    EXPECT_FALSE (text.contains ("tolvaPresetName"));
    // Once every CR LF pair is removed, no lone LF may be left, and the next check requires the
    // same for a lone CR.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends in CR LF";
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1);
    // Apart from line endings, the file matches the expected preset text exactly.
    EXPECT_EQ (text.replace ("\r\n", "\n"), presetText (p).replace ("\r\n", "\n"));
    EXPECT_TRUE (text.endsWith ("</PARAMS>\r\n"));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumAttributes(), 0);
    // Exactly one PARAM child per tree parameter, and the set check below shows the ids are
    // exactly those in treeOrder.
    EXPECT_EQ (root->getNumChildElements(), ParamIds::numTreeParameters);
    std::set<juce::String> ids;
    for (auto* child : root->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.insert (child->getStringAttribute ("id"));
    }
    EXPECT_EQ (ids, std::set<juce::String> (std::begin (ParamIds::treeOrder), std::end (ParamIds::treeOrder)));

    // Everything elsewhere, then the file back: every value but the exempt five returns exactly.
    rig.manager().resetToInit();
    // Exempt values are set away from their saved values, so the check can tell whether the load
    // kept them or overwrote them.
    for (auto* id : { "osRealtime", "osOffline", "osPhase", "compLookAhead" })
        ranged (p, id)->setValueNotifyingHost (0.6f);
    const auto beforeLoad = snapshot (p);

    // Counts change gestures. The load must set values without opening any.
    GestureRecorder recorder (p);
    rig.manager().loadPreset (rig.indexOf ("Round Trip", true));

    for (const auto& [id, value] : snapshot (p))
    {
        // Appears in the snapshot but not in the saved tree, so it has nothing to compare.
        if (id == "compGrMeter")
            continue; // not part of the tree
        EXPECT_EQ (value, isPresetExemptParameter (id) ? beforeLoad.at (id) : saved.at (id)) << id;
    }

    EXPECT_EQ (recorder.totalBegins(), 0);
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Round Trip");
    EXPECT_TRUE (rig.problems.isEmpty());
}

TEST (PresetNameEditor, SaveFlowsAndTrimmedNames)
{
    PresetRig rig;
    rig.buildToolbar();
    auto& toolbar = *rig.toolbar;
    auto& manager = rig.manager();
    const auto folder = rig.presetFolder.folder();

    // A factory preset current: SAVE asks for a name, pre-filled.
    manager.loadPreset (rig.indexOf ("Kick", false));
    toolbar.saveOrAskName();
    ASSERT_TRUE (toolbar.isNameEditorOpen());
    EXPECT_EQ (toolbar.getNameEditor().getText(), "Kick");

    // Surrounding spaces are trimmed, so the file is saved as "x".
    toolbar.getNameEditor().setText ("  x  ");
    toolbar.confirmNameEditor();
    EXPECT_FALSE (toolbar.isNameEditorOpen());
    EXPECT_TRUE (folder.getChildFile ("x.mdanpreset").existsAsFile());
    EXPECT_EQ (manager.getCurrentPresetName(), "x");

    // A user preset current: SAVE overwrites it without asking, and the file holds exactly the new
    // document, however long the old one was.
    const auto existing = folder.getChildFile ("x.mdanpreset");
    // Makes the old file longer than the new one, so any tail left behind by an overwrite that
    // does not truncate would show.
    ASSERT_TRUE (existing.appendText ("<!-- an older, longer document -->\r\n" + juce::String::repeatedString ("x", 4096)));
    ranged (rig.processor, "inputGain")->setValueNotifyingHost (0.9f);
    toolbar.saveOrAskName();
    EXPECT_FALSE (toolbar.isNameEditorOpen());
    const auto overwritten = existing.loadFileAsString();
    EXPECT_EQ (overwritten.replace ("\r\n", "\n"), presetText (rig.processor).replace ("\r\n", "\n"));
    EXPECT_TRUE (overwritten.endsWith ("</PARAMS>\r\n"));
    // The file holds the parameter's plain value, not its normalised one.
    EXPECT_TRUE (overwritten.contains ("id=\"inputGain\" value=\"" + juce::String (PresetTest::plain (rig.processor, "inputGain"))));

    // Spaces only: nothing saved, the editor closes.
    const auto before = filesBelow (rig.presetFolder.root);
    // Opens the editor directly, because SAVE would overwrite the current user preset without
    // asking.
    toolbar.openNameEditor();
    toolbar.getNameEditor().setText ("    ");
    toolbar.confirmNameEditor();
    EXPECT_FALSE (toolbar.isNameEditorOpen());
    EXPECT_EQ (filesBelow (rig.presetFolder.root), before);
    EXPECT_EQ (manager.getCurrentPresetName(), "x");
    EXPECT_TRUE (rig.problems.isEmpty());
}

TEST (PresetNameEditor, RefusedNamesWriteNothingAnywhere)
{
    PresetRig rig;
    rig.buildToolbar();
    auto& manager = rig.manager();
    // Gives a current user preset, which every refused save must leave current.
    ASSERT_TRUE (manager.savePreset ("Keep"));
    const auto before = filesBelow (rig.presetFolder.root);
    // The parent of the root is where a name like "../x" would try to write.
    const auto outside = rig.presetFolder.root.getParentDirectory();

    // The names cover path traversal, absolute paths, a leading "~", both kinds of separator, a
    // leading dot (the form of the hidden files skipped by the list), control characters, 201
    // ASCII bytes, and 101 two-byte characters, which make 202 bytes.
    const juce::String refused[] = {
        "../x", "..", ".", "/abs/x", rig.presetFolder.root.getChildFile ("abs").getFullPathName(), "~x", "a/b",
        "a\\b", ".hidden", "tab\there", juce::String ("nul") + juce::String::charToString (1),
        juce::String::repeatedString ("n", 201), juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 101),
    };

    for (const auto& name : refused)
    {
        // Cleared on each round, so every name must add exactly one problem and one log line.
        rig.problems.clear();
        CapturedLog log;
        EXPECT_FALSE (manager.savePreset (name)) << name;
        EXPECT_EQ (filesBelow (rig.presetFolder.root), before) << name;
        EXPECT_EQ (manager.getCurrentPresetName(), "Keep") << name;
        EXPECT_EQ (rig.problems.size(), 1) << name;
        ASSERT_EQ (log.lines.size(), 1) << name;
        EXPECT_TRUE (log.lines[0].startsWith ("TolvaToolbar: could not save \"" + name + "\" -- ")) << log.lines[0];
    }

    EXPECT_FALSE (outside.getChildFile ("x.mdanpreset").exists());

    // 200 bytes is the longest name that is written.
    EXPECT_TRUE (manager.savePreset (juce::String::repeatedString ("n", 200)));
}

TEST (PresetNameEditor, ASaveThatFailsReportsAndKeepsTheCurrentPreset)
{
    PresetRig rig;
    // The folder's path is taken by a regular file.
    rig.presetFolder.folder().getParentDirectory().createDirectory();
    rig.presetFolder.folder().replaceWithText ("in the way");
    rig.buildToolbar();
    auto& manager = rig.manager();
    manager.loadPreset (rig.indexOf ("Snare", false));

    CapturedLog log;
    EXPECT_FALSE (manager.savePreset ("Mine"));
    EXPECT_EQ (manager.getCurrentPresetName(), "Snare");
    EXPECT_EQ (manager.getCurrentPresetIndex(), rig.indexOf ("Snare", false));
    EXPECT_EQ (rig.toolbar->getPresetButton().getButtonText(), "Snare");
    // The failed save does not replace the file that is in the way.
    EXPECT_EQ (rig.presetFolder.folder().loadFileAsString(), "in the way");
    EXPECT_EQ (rig.problems.size(), 1);
    // The reported problem starts with the file name the save tried to write.
    EXPECT_TRUE (rig.problems[0].startsWith ("Mine.mdanpreset: ")) << rig.problems[0];
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].startsWith ("TolvaToolbar: could not save \"Mine\" -- "));
}

TEST (PresetNameEditor, NoBaseFolderMeansNoUserEntriesAndASaveSaysSo)
{
    // With neither argument set there is no folder.
    EXPECT_EQ (PresetStore::folderFor ({}, {}), juce::File());
    // A relative first argument is ignored. With no second argument there is nothing left to fall
    // back on.
    EXPECT_EQ (PresetStore::folderFor ("relative/dir", ""), juce::File());
    // Falling back, the path is built under ".config" beneath the second argument.
    EXPECT_EQ (PresetStore::folderFor ("relative", "/home/u").getFullPathName(),
               "/home/u/.config/Tolva Audio/Meridan Channel/Presets");
    // An absolute first argument is used as it is.
    EXPECT_EQ (PresetStore::folderFor ("/xdg", "/home/u").getFullPathName(), "/xdg/Tolva Audio/Meridan Channel/Presets");

    PresetRig rig;
    rig.buildToolbar();
    // Clears the folder and rescans, so only the 31 factory entries remain.
    rig.manager().folder = juce::File();
    rig.manager().rebuildPresetList();
    EXPECT_EQ (rig.manager().getPresets().size(), 31u);

    CapturedLog log;
    EXPECT_FALSE (rig.manager().savePreset ("Anything"));
    EXPECT_EQ (rig.problems.size(), 1);
    EXPECT_EQ (log.lines.size(), 1);
}

//==============================================================================
TEST (PresetNameInState, PresentAndEmptyAfterTheFirstToolbarAndCarriedThroughTheHost)
{
    TemporaryPresetFolder presetFolder;
    // Reads a state blob back as a ValueTree, so the test can inspect its root properties.
    auto savedTree = [] (MeridanChannelProcessor& p) {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    };

    MeridanChannelProcessor p;
    // Before any toolbar exists, the saved state has no preset-name property at all.
    EXPECT_FALSE (savedTree (p).hasProperty ("tolvaPresetName"));

    juce::MemoryBlock blob;
    {
        // Constructing a toolbar is enough to add the property, with an empty value.
        TolvaToolbar toolbar (p.apvts, p, p.meterState);
        const auto tree = savedTree (p);
        ASSERT_TRUE (tree.hasProperty ("tolvaPresetName"));
        EXPECT_EQ (tree.getProperty ("tolvaPresetName").toString(), "");
        // Root properties in the order a fresh instance writes them.
        EXPECT_EQ (tree.getPropertyName (0).toString(), "tolvaPresetName");
        EXPECT_EQ (tree.getPropertyName (1).toString(), "compactView");
        EXPECT_EQ (tree.getPropertyName (2).toString(), "uiScalePct");

        // Index 6 is the factory "Kick", as the restored index below shows.
        toolbar.getPresetManager().loadPreset (6);
        p.getStateInformation (blob);
        EXPECT_TRUE (validateStateBlob (blob.getData(), (juce::int64) blob.getSize()));
    }

    MeridanChannelProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    // The restored processor reports the name before any toolbar exists.
    EXPECT_EQ (restored.getPresetName().value_or ("?"), "Kick");

    TolvaToolbar toolbar (restored.apvts, restored, restored.meterState);
    EXPECT_EQ (toolbar.getCurrentPresetName(), "Kick");
    // A toolbar built on the restored state turns the name back into the factory index.
    EXPECT_EQ (toolbar.getPresetManager().getCurrentPresetIndex(), 6);
    EXPECT_EQ (savedTree (restored).getProperty ("tolvaPresetName").toString(), "Kick");
}

TEST (PresetNameInState, HostSavesWhileNamesArePublished)
{
    PresetRig rig;
    rig.buildToolbar();
    auto& p = rig.processor;

    // Shared between the host thread and the loop that publishes names.
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    std::atomic<int> badNames { 0 };

    std::thread host ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
            const auto name = tree.getProperty ("tolvaPresetName").toString();
            // The names published here are "Kick", "Snare" and "Init", and the property may also
            // be empty. Any other value means a save read a half-written name.
            if (name != "Kick" && name != "Snare" && name != "Init" && name.isNotEmpty())
                ++badNames;
            ++saves;
        }
    });

    // Names keep being published until the host has saved a few times meanwhile, so the two
    // always overlap.
    for (int i = 0; i < 200 || saves.load() < 20; ++i)
    {
        // Alternates the two factory presets at indexes 6 and 7, with a reset to Init after each
        // load.
        rig.manager().loadPreset (i % 2 == 0 ? 6 : 7);
        rig.manager().resetToInit();
    }

    // The host thread is joined before badNames is read, so every one of its saves is counted.
    stop = true;
    host.join();
    EXPECT_EQ (badNames.load(), 0);
}

// Saving over a user preset when the disk takes only part of the file: the save fails and says
// so, the old file stays byte for byte, and no temporary file is left behind.
#include "tests/unit/editor/presets/PresetTestSupport.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PresetTest;

namespace
{
// Runs `body` in a child process whose files may grow to at most `limitBytes` (writes past the
// limit come back short, then fail with EFBIG; the signal that would end the process is
// ignored). Returns the child's exit status, or -1 when it did not exit normally.
template <typename Body>
int runWithFileSizeLimit (rlim_t limitBytes, Body&& body)
{
    const pid_t child = ::fork();

    if (child == 0)
    {
        ::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { limitBytes, limitBytes };
        if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
            ::_exit (100);
        ::_exit (body());
    }

    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return -1;

    return WEXITSTATUS (status);
}
} // namespace

TEST (PresetSave, AShortWriteFailsAndLeavesTheOldFileByteForByte)
{
    PresetRig rig;
    rig.buildToolbar();
    auto& manager = rig.manager();

    // An old "Keep" of more than 1 KiB, then other settings to save over it.
    ASSERT_TRUE (manager.savePreset ("Keep"));
    const auto keep = rig.presetFolder.folder().getChildFile ("Keep.mdanpreset");
    juce::MemoryBlock before;
    ASSERT_TRUE (keep.loadFileAsData (before));
    ASSERT_GT (before.getSize(), 1024u);
    manager.loadPreset (rig.indexOf ("Snare", false));

    enum : int { returnedFalse = 1, problemShown = 2, currentKept = 4 };

    const int outcome = runWithFileSizeLimit (1024, [&] {
        const bool saved = manager.savePreset ("Keep");
        return (saved ? 0 : (int) returnedFalse) | (rig.problems.size() == 1 ? (int) problemShown : 0)
             | (manager.getCurrentPresetName() == "Snare" ? (int) currentKept : 0);
    });

    EXPECT_EQ (outcome, returnedFalse | problemShown | currentKept);

    juce::MemoryBlock after;
    ASSERT_TRUE (keep.loadFileAsData (after));
    EXPECT_TRUE (after == before) << "the old file changed: " << after.getSize() << " bytes";
    EXPECT_EQ (filesBelow (rig.presetFolder.folder()), juce::StringArray ("Keep.mdanpreset"));

    // Without the limit the same save goes through.
    EXPECT_TRUE (manager.savePreset ("Keep"));
    EXPECT_EQ (manager.getCurrentPresetName(), "Keep");
}

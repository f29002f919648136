// Entries of the user preset folder that are not regular files: a FIFO (or a link to one) would
// block the message thread in open() for as long as nobody writes to it, a device may never end,
// a link to nothing cannot be read. None is listed or read; building the toolbar stays quick.
#include "tests/unit/editor/presets/PresetTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace PresetTest;

namespace
{
// Opens the write end of each FIFO once `patience` has passed, so that a reader stuck in open()
// comes back (and the test fails on the time it took rather than hanging).
class FifoWatchdog
{
public:
    FifoWatchdog (std::vector<juce::File> fifosIn, std::chrono::seconds patience)
        : fifos (std::move (fifosIn)),
          thread ([this, patience] {
              const auto until = std::chrono::steady_clock::now() + patience;

              while (! done && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));

              while (! done)
              {
                  for (const auto& fifo : fifos)
                  {
                      const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                      if (fd >= 0)
                          ::close (fd);
                  }

                  std::this_thread::sleep_for (std::chrono::milliseconds (10));
              }
          })
    {
    }

    ~FifoWatchdog()
    {
        done = true;
        thread.join();
    }

private:
    std::vector<juce::File> fifos;
    std::atomic<bool> done { false };
    std::thread thread;
};

bool makeSocket (const juce::File& path, int& fd)
{
    fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto name = path.getFullPathName();

    if (fd < 0 || name.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;

    std::strcpy (address.sun_path, name.toRawUTF8());
    return ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
}
} // namespace

TEST (PresetFolder, OnlyRegularFilesAreListedAndNothingBlocks)
{
    PresetRig rig;
    const auto preset = juce::String ("<PARAMS><PARAM id=\"inputGain\" value=\"5\"/></PARAMS>");
    rig.presetFolder.writeFile ("Real", preset);
    const auto folder = rig.presetFolder.folder();
    const auto outside = rig.presetFolder.root;

    const auto fifo = folder.getChildFile ("Fifo.mdanpreset");
    const auto outsideFifo = outside.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mkfifo (outsideFifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (outsideFifo.createSymbolicLink (folder.getChildFile ("Link to a FIFO.mdanpreset"), true));
    ASSERT_TRUE (outside.getChildFile ("missing").createSymbolicLink (folder.getChildFile ("Dangling.mdanpreset"), true));
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("Device.mdanpreset"), true));
    ASSERT_TRUE (folder.getChildFile ("Folder.mdanpreset").createDirectory());
    int socketFd = -1;
    ASSERT_TRUE (makeSocket (folder.getChildFile ("Socket.mdanpreset"), socketFd));
    // A link to a regular file is that file.
    ASSERT_TRUE (outside.getChildFile ("elsewhere.xml").replaceWithText (preset));
    ASSERT_TRUE (outside.getChildFile ("elsewhere.xml").createSymbolicLink (folder.getChildFile ("Linked.mdanpreset"), true));

    double seconds = 0.0;
    {
        FifoWatchdog watchdog ({ fifo, outsideFifo }, std::chrono::seconds (10));
        const auto start = std::chrono::steady_clock::now();
        rig.buildToolbar();
        seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        // Read directly, as a list built before the FIFO took a file's place would.
        juce::String text;
        EXPECT_EQ (PresetStore::readText (fifo, text), PresetStore::ReadStatus::unreadable);
        EXPECT_EQ (PresetStore::readText (folder.getChildFile ("Device.mdanpreset"), text), PresetStore::ReadStatus::unreadable);
    }

    ::close (socketFd);
    EXPECT_LT (seconds, 5.0) << "building the toolbar waited on a folder entry";

    juce::StringArray userEntries;
    for (const auto& entry : rig.manager().getPresets())
        if (entry.isUser)
            userEntries.add (entry.name);

    EXPECT_EQ (userEntries, juce::StringArray ({ "Linked", "Real" }));

    rig.manager().loadPreset (rig.indexOf ("Linked", true));
    EXPECT_EQ (plain (rig.processor, "inputGain"), 5.0f);
}

#include "editor/presets/PresetStore.h"
#include "editor/presets/PresetReader.h"

#include <algorithm>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace PresetStore
{
juce::File folderFor (const juce::String& xdgConfigHome, const juce::String& home)
{
    juce::String base;

    if (juce::File::isAbsolutePath (xdgConfigHome))
        base = xdgConfigHome;
    else if (juce::File::isAbsolutePath (home))
        base = juce::File (home).getChildFile (".config").getFullPathName();

    if (base.isEmpty())
        return {};

    return juce::File (base).getChildFile ("Tolva Audio").getChildFile ("Meridan Channel").getChildFile ("Presets");
}

juce::File getUserPresetFolder()
{
    return folderFor (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}),
                      juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

bool isValidPresetName (const juce::String& name)
{
    if (name.isEmpty() || name.getNumBytesAsUTF8() > maxNameBytes)
        return false;

    if (name.startsWithChar ('.') || name.startsWithChar ('~'))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    }

    return true;
}

namespace
{
// A regular file after following any links, and its size. FIFOs, sockets and devices (which
// block or never end when read) and links to nothing are not.
bool isRegularFile (const juce::File& file, juce::int64& size)
{
   #if JUCE_WINDOWS
    size = file.getSize();
    return file.existsAsFile();
   #else
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    size = (juce::int64) info.st_size;
    return true;
   #endif
}
} // namespace

std::vector<UserFile> listUserFiles (const juce::File& folder)
{
    std::vector<UserFile> files;

    if (folder == juce::File() || ! folder.isDirectory())
        return files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + fileExtension,
                                                            juce::File::findFiles))
    {
        if (entry.isHidden() || entry.getFile().getFileName().startsWithChar ('.'))
            continue;

        juce::int64 size = 0;

        if (! isRegularFile (entry.getFile(), size))
            continue;

        files.push_back ({ entry.getFile(), entry.getFile().getFileNameWithoutExtension(), size });
    }

    std::sort (files.begin(), files.end(), [] (const UserFile& a, const UserFile& b) {
        const auto byCase = a.name.compareIgnoreCase (b.name);
        return byCase != 0 ? byCase < 0 : a.name.compare (b.name) < 0;
    });

    return files;
}

ReadStatus readText (const juce::File& file, juce::String& text)
{
    text.clear();
    juce::MemoryBlock block;

   #if JUCE_WINDOWS
    if (file.getSize() > PresetLimits::maxFileBytes)
        return ReadStatus::tooLarge;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return ReadStatus::unreadable;

    // Bounded even if the file grew since its size was taken.
    const auto read = in.readIntoMemoryBlock (block, PresetLimits::maxFileBytes + 1);

    if (read > (size_t) PresetLimits::maxFileBytes)
        return ReadStatus::tooLarge;

    if (in.getStatus().failed())
        return ReadStatus::unreadable;
   #else
    // Opened without blocking (a FIFO put in the file's place since the list was made would
    // wait for a writer forever), then read only when what was opened is a regular file.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return ReadStatus::unreadable;

    const auto status = [&] {
        struct stat info {};

        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            return ReadStatus::unreadable;

        if (info.st_size > PresetLimits::maxFileBytes)
            return ReadStatus::tooLarge;

        // Bounded even if the file grew since its size was taken.
        block.setSize ((size_t) PresetLimits::maxFileBytes + 1);
        size_t filled = 0;

        while (filled < block.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (block.getData()) + filled, block.getSize() - filled);

            if (got == 0)
                break;

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;

                return ReadStatus::unreadable;
            }

            filled += (size_t) got;
        }

        if (filled > (size_t) PresetLimits::maxFileBytes)
            return ReadStatus::tooLarge;

        block.setSize (filled);
        return ReadStatus::ok;
    }();

    ::close (fd);

    if (status != ReadStatus::ok)
        return status;
   #endif

    text = decodePresetText (block.getData(), block.getSize());
    return ReadStatus::ok;
}

juce::String writePreset (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    if (folder == juce::File())
        return "There is no user preset folder (neither XDG_CONFIG_HOME nor HOME is set).";

    if (! isValidPresetName (name))
        return "The name cannot be used as a file name.";

    const auto target = folder.getChildFile (name + fileExtension);

    if (target.getParentDirectory() != folder)
        return "The name cannot be used as a file name.";

    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();

        if (created.failed() || ! folder.isDirectory())
            return "The preset folder could not be created: " + folder.getFullPathName();
    }

    if (target.isDirectory())
        return "A folder of that name is in the way.";

    // The exact bytes meant for the file.
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, "\r\n");

    // Deletes the temporary file when it goes out of scope, unless it became the target.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return "The file could not be written: " + out.getStatus().getErrorMessage();

        const bool written = out.write (bytes.getData(), bytes.getDataSize());
        out.flush();

        if (! written || out.getStatus().failed())
            return "The file could not be written: " + out.getStatus().getErrorMessage();
    }

    // The stream's flush drops a short write without a word (a full disk, a file-size limit), so
    // the old preset is replaced only by a file that holds every byte.
    if (temporary.getFile().getSize() != (juce::int64) bytes.getDataSize())
        return "The file could not be written completely (is the disk full?).";

    if (! temporary.overwriteTargetFileWithTemporary())
        return "The file could not be replaced.";

    return {};
}
} // namespace PresetStore

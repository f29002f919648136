// Renders the whole console editor from a real processor with program levels in its meters.
//
//   meridan_editor_render [output-prefix]
//
// writes <prefix>_<full|compact>_<mono|stereo>_<100|200>.png. Painted with the software renderer
// into images; no window or display is needed.

#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/ProcessorSettings.h"
#include "widgets/FilmstripCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
// A drum-like stereo programme through the processor, so the meters, the
// gain-reduction history and the spectra have something to show.
void runProgramme (MeridanChannelProcessor& p, int channels, int blocks, int& position)
{
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    // A fixed seed makes the noise, and so the images, the same on every run.
    juce::Random random (3);

    for (int block = 0; block < blocks; ++block, ++position)
    {
        for (int i = 0; i < 512; ++i)
        {
            // `position` carries over between calls, so the programme continues without
            // restarting. For example, at position 100 and i = 0, n = 51200 and t is about 1.067
            // s.
            const int n = position * 512 + i;
            const double t = n / 48000.0;
            // A hit every half second (the fmod), decaying with a time constant of 1/12 s.
            const double beat = std::exp (-12.0 * std::fmod (t, 0.5));
            const float s = (float) (0.55 * beat * std::sin (2.0 * juce::MathConstants<double>::pi * 62.0 * t)
                                     + 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)
                                     + 0.05 * (random.nextFloat() - 0.5f));
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, ch == 0 ? s : 0.9f * s);
        }
        p.processBlock (buffer, midi);
    }
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream appends to an existing file, so an old image is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String prefix = argc > 1 ? juce::String (argv[1]) : juce::String ("editor");
    const auto images = getSharedFilmstripCache();
    int failures = 0;

    for (const int channels : { 1, 2 })
    {
        MeridanChannelProcessor p;
        p.setPlayConfigDetails (channels, channels, 48000.0, 512);
        // Parameters are set before prepareToPlay and before any audio passes through.
        ProcessorSettings::setPlain (p, "compOn", 1.0f);
        ProcessorSettings::setPlain (p, "compThresh", -24.0f);
        ProcessorSettings::setPlain (p, "lfGain", 3.0f);
        ProcessorSettings::setPlain (p, "mfGain", -2.5f);
        ProcessorSettings::setPlain (p, "hfGain", 4.0f);
        ProcessorSettings::setPlain (p, "hpfFreq", 60.0f);
        ProcessorSettings::setPlain (p, "bloomMode", 1.0f);
        ProcessorSettings::setPlain (p, "silkTexture", 35.0f);
        p.prepareToPlay (48000.0, 512);
        int position = 0;
        // 100 blocks of 512 samples at 48 kHz, about 1.07 s, so the meters and spectra are filled
        // before the first editor is built.
        runProgramme (p, channels, 100, position);

        for (const bool compact : { false, true })
            for (const int scale : { 100, 200 })
            {
                // A new editor for each mode and scale, while the processor and its programme
                // position carry on.
                MeridanChannelEditor editor (p);
                editor.setCompact (compact);
                editor.setScale (scale);
                // No message loop runs, so the timers are called by hand. Each of the 20 rounds
                // first feeds 3 blocks (1536 samples, 32 ms), so the meters and the gain-reduction
                // history advance as they would on screen.
                for (int i = 0; i < 20; ++i)
                {
                    runProgramme (p, channels, 3, position);
                    editor.timerCallback();
                    editor.getPage().eqCurve.timerCallback();
                    editor.getPage().grHistory.timerCallback();
                }

                const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
                // For example, prefix "editor", compact, stereo and 200 give
                // editor_compact_stereo_200.png in the working directory.
                const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (
                    prefix + (compact ? "_compact" : "_full") + (channels == 2 ? "_stereo_" : "_mono_") + juce::String (scale) + ".png");

                if (writePng (image, file))
                    std::cout << file.getFullPathName() << "\n";
                else
                {
                    std::cerr << "could not write " << file.getFullPathName() << "\n";
                    ++failures;
                }
            }
    }

    // Eight images are written in all; any failed write makes the exit code 1.
    return failures == 0 ? 0 : 1;
}

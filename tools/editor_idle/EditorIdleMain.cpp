// Measures what the open editor costs the message thread while the host plays.
//
//   meridan_editor_idle [seconds] [silence|programme] [scale-percent] [mono|stereo]
//
// Opens the console editor in a window at the given UI scale (100 to 200, default 100) for a
// mono or stereo instance (default stereo), lets an audio thread feed the processor in real time,
// runs the message loop for the given time (10 s) and prints the message thread's CPU time as a
// percentage of one core, how many paints the window served, and the first-open time: from the
// editor's construction to the end of its first full paint. Run it under xvfb-run (the screen
// must hold the window: -s "-screen 0 3200x1600x24" for 200 %).

#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
double threadCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
           + 1.0e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Counts the window's paints without drawing anything itself.
struct PaintCounter : public juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

void usage()
{
    std::cerr << "usage: meridan_editor_idle [seconds] [silence|programme] [scale-percent] [mono|stereo]\n";
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    const juce::String signal = argc > 2 ? juce::String (argv[2]) : juce::String ("silence");
    const int scale = argc > 3 ? std::atoi (argv[3]) : 100;
    const juce::String layout = argc > 4 ? juce::String (argv[4]) : juce::String ("stereo");

    if (! (seconds > 0.0) || (signal != "silence" && signal != "programme") || scale < 100 || scale > 200
        || (layout != "mono" && layout != "stereo"))
    {
        usage();
        return 2;
    }

    const bool programme = signal == "programme";
    const int channels = layout == "mono" ? 1 : 2;

    auto* atoms = internWindowManagerAtoms();
    if (atoms == nullptr)
    {
        std::cerr << "no display: run under xvfb-run\n";
        return 1;
    }

    double percent = 0.0, firstOpenMs = 0.0;
    int paints = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        MeridanChannelProcessor processor;
        processor.setPlayConfigDetails (channels, channels, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        processor.uiScalePct.store (scale);

        std::atomic<bool> running { true };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (channels, 512);
            juce::MidiBuffer midi;
            juce::Random random (5);
            auto next = std::chrono::steady_clock::now();
            for (long long block = 0; running.load(); ++block)
            {
                for (int i = 0; i < 512; ++i)
                {
                    const double t = (double) (block * 512 + i) / 48000.0;
                    const float s = programme ? (float) (0.5 * std::exp (-10.0 * std::fmod (t, 0.5)) * std::sin (6.2831853 * 70.0 * t)
                                                         + 0.1 * std::sin (6.2831853 * 660.0 * t) + 0.03 * (random.nextFloat() - 0.5f))
                                              : 0.0f;
                    for (int ch = 0; ch < channels; ++ch)
                        buffer.setSample (ch, i, ch == 0 ? s : 0.8f * s);
                }
                processor.processBlock (buffer, midi);
                next += std::chrono::microseconds (10667);
                std::this_thread::sleep_until (next);
            }
        });

        {
            const double openStart = juce::Time::getMillisecondCounterHiRes();
            MeridanChannelEditor editor (processor);
            editor.addToDesktop (0);
            editor.setVisible (true);
            if (auto* peer = editor.getPeer())
                peer->performAnyPendingRepaintsNow();
            firstOpenMs = juce::Time::getMillisecondCounterHiRes() - openStart;

            // Sits on top of the editor, so every repaint of the window paints it too.
            PaintCounter counter;
            editor.addAndMakeVisible (counter);
            counter.setBounds (editor.getLocalBounds());

            // Settle the first paints, then measure.
            const auto settleUntil = juce::Time::getMillisecondCounterHiRes() + 1000.0;
            while (juce::Time::getMillisecondCounterHiRes() < settleUntil)
                juce::dispatchNextMessageOnSystemQueue (false);

            counter.paints = 0;
            const double cpuStart = threadCpuSeconds();
            const double start = juce::Time::getMillisecondCounterHiRes();
            while (juce::Time::getMillisecondCounterHiRes() < start + 1000.0 * seconds)
                juce::dispatchNextMessageOnSystemQueue (false);
            const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            percent = 100.0 * (threadCpuSeconds() - cpuStart) / elapsed;
            paints = counter.paints;
            editor.removeChildComponent (&counter);
        }

        running = false;
        audio.join();
    }

    XCloseDisplay (atoms);
    std::cout << "editor open, " << scale << " %, " << layout << ", " << signal << ": message thread "
              << juce::String (percent, 2) << " % of one core, " << paints << " paints, first open "
              << juce::String (firstOpenMs, 1) << " ms\n";
    return 0;
}

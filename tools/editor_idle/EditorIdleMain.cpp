// Measures what the open editor costs the message thread while the host plays.
//
//   meridan_editor_idle [seconds] [silence|programme]
//
// Opens the console editor in a window (run it under xvfb-run without a desktop), lets an audio
// thread feed the processor in real time, runs the message loop for the given time (10 s) and
// prints the message thread's CPU time as a percentage of one core.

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
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    const bool programme = argc > 2 && juce::String (argv[2]) == "programme";

    auto* atoms = internWindowManagerAtoms();
    if (atoms == nullptr)
    {
        std::cerr << "no display: run under xvfb-run\n";
        return 1;
    }

    double percent = 0.0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        MeridanChannelProcessor processor;
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        std::atomic<bool> running { true };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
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
                    buffer.setSample (0, i, s);
                    buffer.setSample (1, i, 0.8f * s);
                }
                processor.processBlock (buffer, midi);
                next += std::chrono::microseconds (10667);
                std::this_thread::sleep_until (next);
            }
        });

        {
            MeridanChannelEditor editor (processor);
            editor.addToDesktop (0);
            editor.setVisible (true);

            // Settle the first paints, then measure.
            const auto settleUntil = juce::Time::getMillisecondCounterHiRes() + 1000.0;
            while (juce::Time::getMillisecondCounterHiRes() < settleUntil)
                juce::dispatchNextMessageOnSystemQueue (false);

            const double cpuStart = threadCpuSeconds();
            const double start = juce::Time::getMillisecondCounterHiRes();
            while (juce::Time::getMillisecondCounterHiRes() < start + 1000.0 * seconds)
                juce::dispatchNextMessageOnSystemQueue (false);
            const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            percent = 100.0 * (threadCpuSeconds() - cpuStart) / elapsed;
        }

        running = false;
        audio.join();
    }

    XCloseDisplay (atoms);
    std::cout << "editor open, " << (programme ? "programme" : "silence") << ": message thread "
              << juce::String (percent, 2) << " % of one core\n";
    return 0;
}

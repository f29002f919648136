// The built bundle's editor opened through the framework's VST3 hosting, as a DAW opens it. Needs
// a display: CTest runs these under xvfb-run (HostEditorOnDisplay) and they skip without one.
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0';
}
} // namespace

TEST (HostEditor, OpensAtItsDesignSizeAndClosesWhileProcessing)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";

    auto instance = Host::createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        Host::pump (100);

        EXPECT_EQ (editor->getWidth(), 1524);
        EXPECT_EQ (editor->getHeight(), 680);

        // Audio keeps running while the editor is open.
        const auto out = Host::process (*instance, Signal::sine (2, 4096, 1000.0, 48000.0));
        EXPECT_GT (Signal::rms (out, 0, 2048), 0.1);

        // As a DAW closes it: the plug-in's view is detached before the host window goes.
        editor.reset();
        Host::pump (50);
    }
}

#pragma once

// A host's window for the real-window tests: a bare container (`Frame`) holding the editor as its
// only child, as the plug-in wrappers do, on the desktop at the screen's top left corner; the
// processor behind it prepared as a host prepares it, the user preset folder a temporary one.

#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/RealInput.h"
#include "tests/support/TemporaryPresetFolder.h"

#include <memory>

template <typename Frame = juce::Component>
struct DesktopEditorWindow
{
    explicit DesktopEditorWindow (int channels = 2) { prepare (channels); }

    ~DesktopEditorWindow()
    {
        close();
        window.removeFromDesktop();
    }

    void prepare (int channels)
    {
        processor.setPlayConfigDetails (channels, channels, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    // A new editor in the window, on screen and painted.
    void open()
    {
        editor = std::make_unique<MeridanChannelEditor> (processor);
        editor->timerCallback();
        window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        if (! window.isOnDesktop())
            window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (true);
        RealInput::pumpFor (400);
    }

    void close()
    {
        if (editor != nullptr)
            window.removeChildComponent (editor.get());
        editor.reset();
        RealInput::pumpFor (200);
    }

    TemporaryPresetFolder presetFolder;
    MeridanChannelProcessor processor;
    Frame window;
    std::unique_ptr<MeridanChannelEditor> editor;
};

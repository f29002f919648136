#pragma once

#include <juce_core/juce_core.h>

// Collects every line written through the framework's logger while it is in scope.
class CapturedLog : private juce::Logger
{
public:
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
};

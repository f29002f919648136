#pragma once

#include <juce_graphics/juce_graphics.h>

// The console's colours, shared by the look-and-feel, every widget, the page and the toolbar.
struct ConsolePalette
{
    static inline const juce::Colour shadow    { 0xff08090b }; // ink of the knobs' soft shadow
    static inline const juce::Colour white     { 0xffffffff }; // highlights
    static inline const juce::Colour black     { 0xff000000 }; // shadows, embossed text
    static inline const juce::Colour panel     { 0xff181a1f }; // panel, button and list backgrounds
    static inline const juce::Colour grey      { 0xff9098a4 }; // neutral grey
    static inline const juce::Colour text      { 0xffe2e4e8 }; // primary text, pointers, values
    static inline const juce::Colour blue      { 0xff5b7e9c }; // frequency knobs
    static inline const juce::Colour line      { 0xff2a2d34 }; // outlines, tracks, separators
    static inline const juce::Colour dim       { 0xff80858e }; // secondary text, captions, ticks
    static inline const juce::Colour amber     { 0xffe0a23c }; // warm highlight
    static inline const juce::Colour brass     { 0xffb98a4e }; // gain knobs
    static inline const juce::Colour green     { 0xff5fa07a }; // remaining knobs
    static inline const juce::Colour accent    { 0xff4fae78 }; // switched-on state, selection, value bars
    static inline const juce::Colour steelBlue { 0xff5a83b0 }; // equaliser display
    static inline const juce::Colour red       { 0xffd9554a }; // gain-reduction trace
};

// Item colours of the Bloom mode selector.
inline const juce::Colour bloomOffColour  = ConsolePalette::grey;
inline const juce::Colour bloomAirColour  = ConsolePalette::red;
inline const juce::Colour bloomBodyColour = ConsolePalette::steelBlue;

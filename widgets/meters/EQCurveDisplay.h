#pragma once

#include "engine/MeterState.h"
#include "widgets/meters/DisplayBackdrop.h"
#include "widgets/meters/EqCurveDesign.h"
#include "widgets/meters/RepaintAreas.h"
#include "widgets/meters/ScopeAnalyser.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The equaliser display: on a dark panel with a logarithmic frequency grid (20 Hz to 20 kHz) and a
// decibel grid (-12 to +12 dB) it draws the live spectra of the output and of what the Bloom stage
// adds (from the MeterState rings, on its own 33 ms timer), the response of the filters and the
// equaliser as the signal path has it at 48 kHz, and, while "eqOn" is on, three band handles the
// mouse drags (gain, and frequency for MF) and a double-click resets to 0 dB.
//
// Raw parameter values that are not finite read as the parameter's default. A plot of zero width
// or height has no handles and takes no drag. Message thread only.
class EQCurveDisplay : public juce::Component, public juce::Timer
{
public:
    EQCurveDisplay (juce::AudioProcessorValueTreeState& tree, std::shared_ptr<MeterState> meterState);
    ~EQCurveDisplay() override;

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // The displayed response in dB at a frequency (redesigns first when an input changed).
    float getResponseDb (float frequencyHz);

    // The band handle under a point: 0 none, 1 LF, 2 MF, 3 HF.
    int32_t hitTestBand (juce::Point<float> position);

    // Ends the change gestures a drag holds.
    void endDragGestures();

    // Plot geometry for the current size.
    float getPlotWidth() const noexcept;
    float getPlotHeight() const noexcept;
    float xForFrequency (float hz) const noexcept;
    float frequencyForX (float x) const noexcept;
    float yForCurveDb (float db) const noexcept;
    float yForSpectrumDb (float db) const noexcept;

    // The spectrum bin a plot column at x shows, placed by MeterState's sample rate.
    int binForX (float x) const noexcept;

    // Position of a band's handle (1 LF, 2 MF, 3 HF).
    juce::Point<float> getHandlePosition (int band);

    const float* getOutputSpectrumDb() const noexcept { return outputSpectrum.getSpectrumDb(); }
    const float* getBloomSpectrumDb() const noexcept { return bloomSpectrum.getSpectrumDb(); }
    bool hasSpectrumYet() const noexcept { return hasSpectrum; }
    int32_t getDragBand() const noexcept { return dragBand; }
    uint64_t getDesignCount() const noexcept { return design.getDesignCount(); }

    // What assistive tools read: the three bands' gains and frequencies, or that the EQ is off.
    juce::String getAccessibleValueText() const;

    static constexpr int timerIntervalMs = 33;

    // Paints so far (for tests).
    int getPaintCount() const noexcept { return paintCount; }

    // The window, page and rack frame around the display, drawn by the display itself.
    DisplayBackdrop backdrop;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    struct Source
    {
        juce::RangedAudioParameter* parameter = nullptr;
        const std::atomic<float>* raw = nullptr;
        float read() const noexcept;
    };

    EqCurveInputs readInputs() const noexcept;
    void updateDesign() noexcept;
    float nyquist() const noexcept;

    void paintStaticLayer (juce::Graphics&);
    void paintSpectrum (juce::Graphics&, const float* spectrumDb, juce::Colour colour, int fillAlpha, int strokeAlpha,
                        float thickness);
    void paintCurve (juce::Graphics&);
    void paintHandles (juce::Graphics&);

    EqCurveDesign design;
    juce::AudioProcessorValueTreeState& tree;
    std::shared_ptr<MeterState> meterState;
    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;
    ScopeAnalyser outputSpectrum;
    ScopeAnalyser bloomSpectrum;
    bool hasSpectrum = false;
    int32_t dragBand = 0;
    juce::RangedAudioParameter* dragParameters[2] { nullptr, nullptr };
    // Where the drag started and the plain values the dragged parameters had then: a drag moves
    // them by the pointer's travel, so the handle keeps its offset to the pointer.
    juce::Point<float> dragStart;
    float dragStartValues[2] { 0.0f, 0.0f };

    Source lfGain, mfFreq, mfGain, hfGain, hpfFreq, lpfFreq, tmtChannel, eqOn, lfFreqHi, hfFreqHi;

    // Grid lines and labels laid out once per size: lines as whole-pixel rectangles, texts as
    // kept glyph runs.
    void layOutStaticParts();
    juce::RectangleList<int> gridLines, zeroLine;
    juce::GlyphArrangement gridLabels, dbLabels, titleText;
    juce::Rectangle<int> gridLabelsInk, dbLabelsInk, titleInk;
    juce::Path panelOutline;
    bool staticPartsValid = false;

    // The curve's fill and stroke outline, rebuilt when the design or the size changes.
    juce::Path curveFill, curveStroke;
    uint64_t curvePathDesign = 0;
    bool curvePathValid = false;

    // Spectrum bin of every plot column, rebuilt when the width or the sample rate changes.
    std::vector<int> columnBins;
    float columnBinsNyquist = 0.0f;

    // Work space of the spectrum paths, kept between paints.
    std::vector<float> spectrumY;
    juce::Path spectrumFill, spectrumLine, spectrumStroke;

    // What the display shows once the repaints it asked for are served: the design, the spectrum
    // columns (in 1/256 device pixels at the scale of the last paint) and that scale. A tick
    // repaints nothing when nothing would be drawn differently, the strips of the plot where a
    // spectrum moved when only the spectra changed, and the whole display otherwise.
    void repaintChanges();
    void updateColumnBins();
    juce::Rectangle<int> plotArea() const noexcept;
    uint64_t shownDesign = 0;
    bool shownEqOn = false, shownSpectrum = false, shownValid = false;
    float shownNyquist = 0.0f, shownAtScale = 0.0f;
    float paintedScale = 1.0f;
    std::vector<int32_t> shownY[2], wouldY[2];
    std::vector<float> oldTrace, newTrace;
    RepaintAreas changedAreas;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQCurveDisplay)
};

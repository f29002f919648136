// Placeholder; replaced by the real compressor.
#include "engine/ConsoleCompressor.h"
#include "engine/CompressorStage.h"

void ConsoleCompressor::prepare (double newSampleRate) { sampleRate = newSampleRate; }
void ConsoleCompressor::updateTimeConstants() {}
void ConsoleCompressor::updateBlockCoefficients() {}
void ConsoleCompressor::process (const juce::dsp::AudioBlock<float>&, const juce::dsp::AudioBlock<float>*) {}

void CompressorStage::prepare (double, int, int) {}
void CompressorStage::setLookAhead (int, double) noexcept {}
void CompressorStage::process (bool, int, int, juce::AudioBuffer<float>&, const juce::dsp::AudioBlock<float>&) {}

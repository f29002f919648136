#pragma once

// The engine's small tables of fixed constants. They are stored encoded; these accessors are
// the only readers.
enum class ConstantTable
{
    compressor,       // 3 floats: knee width (dB), attack time (ms), RMS averaging time (ms)
    toleranceScales,  // 5 floats: frequency, gain, threshold (dB), time, output (dB)
    bloomEngine       // 20 floats
};

// Writes `count` 32-bit values of the table, element i into destination[i].
void loadConstantTable (ConstantTable table, float* destination, int count);

inline constexpr int numStageConstants = 57;

// Writes the 57 Bloom stage constants.
void loadStageConstants (double* destination);

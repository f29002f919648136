#pragma once

// The six sample-rate classes the equaliser tables are made for (index 0..5).
inline constexpr double sampleRateClasses[6] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// The class nearest to the rate on a logarithmic scale (the earlier class wins a tie);
// class 1 (48 kHz) for a rate of 0 or below.
int rateClassForSampleRate (double sampleRate) noexcept;

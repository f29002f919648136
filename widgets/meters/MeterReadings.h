#pragma once

#include <cmath>

// What the meters accept from the engine and the parameter tree. A single bad block (a NaN, or a
// level so large that its square overflows to infinity) must not stick in a meter's ballistics:
// infinity minus a fall rate is still infinity. Every reading passes through these first, so no
// meter member ever holds a value that is not finite.
namespace MeterReadings
{
// Loudest level the meters take, linear: +40 dBFS.
inline constexpr float maxLinearLevel = 100.0f;

// Largest gain reduction the meters take, in dB.
inline constexpr float maxGainReductionDb = 40.0f;

// A linear level: NaN and anything not above 0 read as silence, anything above +40 dBFS
// (infinity too) as +40 dBFS.
inline float level (float linear) noexcept
{
    if (! (linear > 0.0f))
        return 0.0f;

    return linear < maxLinearLevel ? linear : maxLinearLevel;
}

// A gain reduction in positive dB: NaN reads as 0, +infinity as 40 dB and -infinity as -40 dB;
// finite values pass unchanged.
inline float gainReduction (float db) noexcept
{
    if (std::isfinite (db))
        return db;

    if (db != db)
        return 0.0f;

    return db > 0.0f ? maxGainReductionDb : -maxGainReductionDb;
}

// A raw parameter value, or its default when it is not finite.
inline float parameter (float raw, float defaultValue) noexcept
{
    return std::isfinite (raw) ? raw : defaultValue;
}

// A raw choice value truncated to an integer, as the editor reads "vuSource" and
// "vuCalibration". The value is first limited to lo..hi (a range that holds every choice and
// one step beyond each end), so the truncation is defined for any float.
inline int truncatedChoice (float raw, float defaultValue, float lo, float hi) noexcept
{
    const auto v = parameter (raw, defaultValue);
    return (int) (v < lo ? lo : (v > hi ? hi : v));
}

// 20 log10 of a linear level, floored at floorDb; floorDb for silence and NaN.
inline float toDb (float linear, float floorDb) noexcept
{
    const auto x = level (linear);

    if (! (x > 0.0f))
        return floorDb;

    const auto db = 20.0f * std::log10 (x);
    return db > floorDb ? db : floorDb;
}
} // namespace MeterReadings

/*
 * Gives each analog channel fixed, repeatable deviations from its number. The number is clamped to
 * 1..72 and multiplied into a base value. Each field then runs a 32-bit xorshift on that base plus
 * its own offset, giving a value in -1..1 that is scaled by one of five scales. The scales are
 * loaded once from a constant table.
 */
#include "engine/ChannelTolerance.h"
#include "engine/ConstantTables.h"

#include <cstdint>
#include <mutex>

namespace
{
struct ToleranceScales
{
    float values[5] {};
};

const ToleranceScales& toleranceScales()
{
    static std::once_flag once;
    static ToleranceScales scales;
    // std::call_once loads the table only once, even when several threads ask for it first at the
    // same time.
    std::call_once (once, [] { loadConstantTable (ConstantTable::toleranceScales, scales.values, 5); });
    return scales;
}

// Deviation in -1..1 for one field: a 32-bit xorshift of the channel's base plus the field offset.
float deviation (uint32_t base, uint32_t offset)
{
    uint32_t x = base + offset;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const auto u = (float) ((double) x / 4294967295.0);
    // Maps u in 0..1 to -1..1: u = 0 gives -1, u = 0.5 gives 0.
    return (u + u) - 1.0f;
}
} // namespace

ChannelTolerance makeChannelTolerance (int channel)
{
    return makeChannelTolerance (channel, toleranceScales().values);
}

ChannelTolerance makeChannelTolerance (int channel, const float (&scales)[5])
{
    const int ch = channel < 1 ? 1 : (channel > 72 ? 72 : channel);
    const uint32_t base = (uint32_t) ch * 2654435761u;

    ChannelTolerance t;

    for (uint32_t i = 0; i < 4; ++i)
    {
        // Each slot's offset steps by 40503, so the four slots get separate deviations. For
        // example, scale 0.05 and deviation -1 give a factor of 0.95.
        t.freqFactor[i] = 1.0f + deviation (base, 4062645u + 40503u * i) * scales[0];
        t.gainFactor[i] = 1.0f + deviation (base, 8112945u + 40503u * i) * scales[1];
    }

    t.thresholdOffsetDb = deviation (base, 12163245u) * scales[2];
    t.timeFactor = 1.0f + deviation (base, 12203748u) * scales[3];
    t.outputOffsetDb = deviation (base, 16213545u) * scales[4];
    return t;
}

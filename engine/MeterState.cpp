#include "engine/MeterState.h"

#include <cstring>

std::shared_ptr<MeterState> makeMeterState()
{
    auto state = std::make_shared<MeterState>();

    for (auto& v : state->outputScope)
        v.store (0.0f);

    for (auto& v : state->bloomScope)
        v.store (0.0f);

    return state;
}

namespace MeterPairs
{
namespace
{
    uint32_t bitsOf (float v) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits;
    }

    float floatOf (uint32_t bits) noexcept
    {
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }
} // namespace

uint64_t pack (float lowValue, float highValue) noexcept
{
    return (uint64_t) bitsOf (lowValue) | ((uint64_t) bitsOf (highValue) << 32);
}

float low (uint64_t word) noexcept  { return floatOf ((uint32_t) (word & 0xffffffffu)); }
float high (uint64_t word) noexcept { return floatOf ((uint32_t) (word >> 32)); }
} // namespace MeterPairs

namespace MeterRing
{
void readLatest (const std::array<std::atomic<float>, MeterState::ringSize>& ring,
                 const std::atomic<int32_t>& index, float* destination, int count) noexcept
{
    if (count > MeterState::ringSize)
        count = MeterState::ringSize;

    const auto start = index.load (std::memory_order_relaxed) + MeterState::ringSize - count;

    for (int k = 0; k < count; ++k)
        destination[k] = ring[(size_t) ((start + k) & MeterState::ringMask)].load (std::memory_order_relaxed);
}
} // namespace MeterRing

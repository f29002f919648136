/*
 * Turns the stored tables back into floats and doubles. A 32-bit linear-congruential generator,
 * seeded with keySeed XOR a salt (1, 2 and 3 for the three float tables, 4 for the stage
 * constants), gives one mask per 32-bit value or two per 64-bit value. Each stored word is XORed
 * with its mask, and the bits are copied into the destination with memcpy, so no arithmetic
 * touches the value. Callers own the destination and must size it for count floats or
 * numStageConstants doubles.
 */
#include "engine/ConstantTables.h"

#include <cstdint>
#include <cstring>

// The tables are kept as their IEEE bit patterns mixed with a linear-congruential key stream,
// one stream per table; decoding runs the same stream again. Regenerate with tools/constants.

namespace
{
constexpr uint32_t keySeed = 0x6D61726Eu;

// One step of the generator; unsigned wraparound does the reduction modulo 2^32.
uint32_t nextKey (uint32_t k) noexcept { return k * 1664525u + 1013904223u; }

constexpr uint32_t compressorWords[3] = {
    0x8a10fd02u, 0xc22c9879u, 0x8d83e784u,
};

constexpr uint32_t toleranceWords[5] = {
    0xf6271dd1u, 0x019640f1u, 0x81c8c7c5u, 0x533a5aadu,
    0xf9f21af2u,
};

constexpr uint32_t bloomEngineWords[20] = {
    0xca9e30e8u, 0x6b4246bdu, 0x50aca2feu, 0x4a85bf7eu,
    0x4d5c5e9cu, 0x2b2e3e41u, 0x91eaae2eu, 0xa5f2d378u,
    0xc11ad17eu, 0xddd023afu, 0xefd33d42u, 0xf6e6664du,
    0xd9e191c4u, 0xa0677253u, 0x5d032e62u, 0x1ff4b930u,
    0xb73f3f38u, 0x34b29f51u, 0xcb5e78deu, 0xa699eb1bu,
};

constexpr uint64_t stageWords[numStageConstants] = {
    0xf5e86758976b50b6ull, 0x5fceb29b5b82c73eull, 0x7283c585d7cff920ull, 0xdcb8c06645ba86c8ull,
    0x37a0368971b14e54ull, 0x7238fc3a227a973cull, 0x92bb4c549e51e552ull, 0xf21b8987bb42693aull,
    0x44865462cd9b4b4full, 0x0f1a79ab6ef4430eull, 0x8202768ca220eceaull, 0x9e5d139682eb69b8ull,
    0xe044b11949ece7a4ull, 0xbf78b6e274511aceull, 0x03e6b15d8fb18318ull, 0x2fe04df1a5ba326cull,
    0x6da6bbe10a273bccull, 0x79971cbb7d53f2deull, 0xfbc2dac327f523a6ull, 0x4ec48e1f009a34f2ull,
    0xa03f9ba96b1414f4ull, 0x874a08f0834a9d75ull, 0x8d76ca0cac3b4913ull, 0x153521a7413c32daull,
    0xc0436471b004131cull, 0x69c913cba2fed6aeull, 0x03e72e350ec26a10ull, 0x0e6c851cb476def1ull,
    0x6ffa9239265bd644ull, 0x7358ecd395d10c16ull, 0x5103547ded790bb8ull, 0xeb2fdbb7a4af05aaull,
    0xdccc6098f18a67f6ull, 0x150666db8791ee7eull, 0xb1ca25a3d38d8406ull, 0xaf322ba6d3fa8308ull,
    0xa7e6e15077a0b20eull, 0x5e2721e3eb171de6ull, 0x0d8f1c0dfca18e08ull, 0x71e43fa180a7aa1cull,
    0x23a8f191f36bfdbcull, 0x588c8ed81ed9097dull, 0x962cfd5586f4aeb0ull, 0xe332824f541ebb62ull,
    0x4d96c359a66114e4ull, 0x5815bc9568ae85d0ull, 0x0484779d6593e458ull, 0xde3713d75741874aull,
    0xc30882ed60adddc1ull, 0x6bc7e21a838aae65ull, 0xc1325ae55f01cf00ull, 0xbf49765fede5d032ull,
    0xf6c471e9f3c89234ull, 0xcef31803f2a35d86ull, 0x0859dbe166d9c265ull, 0xf1ec61e76d3b361aull,
    0x68ca0eb1d688385cull,
};

// The mask for element i is the (i+1)-th step after keySeed XOR salt, so the seed itself never
// masks a word. Indices at or past available give zero bits, that is +0.0f, while the stream still
// advances.
void decode32 (const uint32_t* words, int available, uint32_t salt, float* destination, int count) noexcept
{
    uint32_t k = keySeed ^ salt;

    for (int i = 0; i < count; ++i)
    {
        k = nextKey (k);
        const uint32_t bits = i < available ? (words[i] ^ k) : 0u;
        std::memcpy (destination + i, &bits, sizeof (float));
    }
}
} // namespace

void loadConstantTable (ConstantTable table, float* destination, int count)
{
    if (destination == nullptr || count <= 0)
        return;

    // A value outside the three enumerators matches no case and leaves destination untouched.
    switch (table)
    {
        case ConstantTable::compressor:      decode32 (compressorWords, 3, 1u, destination, count); break;
        case ConstantTable::toleranceScales: decode32 (toleranceWords, 5, 2u, destination, count); break;
        case ConstantTable::bloomEngine:     decode32 (bloomEngineWords, 20, 3u, destination, count); break;
    }
}

void loadStageConstants (double* destination)
{
    if (destination == nullptr)
        return;

    uint32_t k = keySeed ^ 4u;

    for (int i = 0; i < numStageConstants; ++i)
    {
        // Each double takes two consecutive steps: the first fills the high 32 bits, the second
        // the low 32, and the second becomes the state for the next element.
        const uint32_t hi = nextKey (k);
        const uint32_t lo = nextKey (hi);
        k = lo;
        const uint64_t bits = stageWords[i] ^ (((uint64_t) hi << 32) | lo);
        std::memcpy (destination + i, &bits, sizeof (double));
    }
}

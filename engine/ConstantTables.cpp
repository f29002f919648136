#include "engine/ConstantTables.h"

#include <cstdint>
#include <cstring>

// The tables are kept as their IEEE bit patterns mixed with a linear-congruential key stream,
// one stream per table; decoding runs the same stream again. Regenerate with tools/constants.

namespace
{
constexpr uint32_t keySeed = 0x6D61726Eu;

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
    0xca51fec10ef2c92cull, 0x6036b29b5b82c73eull, 0x7283c585d7cff920ull, 0x636159ffdc231f52ull,
    0x77b4368971b14e54ull, 0x4dd965a3bbe30ea6ull, 0xad02d5cd07c87cc8ull, 0xb2dcf987bb42693aull,
    0x7b656751fea8787cull, 0x0f1a79ab6ef4430eull, 0xbdebef153bb97570ull, 0xa1948a0f1b72f022ull,
    0xe044b11949ece7a4ull, 0x00c60eb39fd40476ull, 0x4380315d8fb18318ull, 0x10062b97c3dc540aull,
    0x2d1533e10a273bccull, 0x392c44bb7d53f2deull, 0xc424bca5419345c0ull, 0x0e73fe1f009a34f2ull,
    0xe0fe0fa96b1414f4ull, 0xb8a13bc3b079ae46ull, 0xb2e2b0edeb955d68ull, 0xd56421a7413c32daull,
    0x800a6471b004131cull, 0xa9fd13cba2fed6aeull, 0x03e72e350ec26a10ull, 0xce20b62f8745edc2ull,
    0x2fa95239265bd644ull, 0xb31becd395d10c16ull, 0x5103547ded790bb8ull, 0xab37dbb7a4af05aaull,
    0xe32df9016813fe6cull, 0x555de6db8791ee7eull, 0x8e2c43c5b5ebe260ull, 0x90fbb23f4a631a92ull,
    0x184f78c9ee392b94ull, 0x5e2721e3eb171de6ull, 0x4dfb1c0dfca18e08ull, 0x4e0259c7e6c1cc7aull,
    0x23a8f191f36bfdbcull, 0x675fbdeb2dea3a4eull, 0x962cfd5586f4aeb0ull, 0xa3a5f24f541ebb62ull,
    0x0d398359a66114e4ull, 0x67f3daf30ec8e3b6ull, 0x4423079d6593e458ull, 0x9e849bd75741874aull,
    0xfce44e21ac61110cull, 0x545398fbc424ba1eull, 0x01625ae55f01cf00ull, 0xff00765fede5d032ull,
    0x36f071e9f3c89234ull, 0xcef31803f2a35d86ull, 0xc814172daa150ea8ull, 0xb1bfa1e76d3b361aull,
    0xa8890eb1d688385cull,
};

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
        const uint32_t hi = nextKey (k);
        const uint32_t lo = nextKey (hi);
        k = lo;
        const uint64_t bits = stageWords[i] ^ (((uint64_t) hi << 32) | lo);
        std::memcpy (destination + i, &bits, sizeof (double));
    }
}

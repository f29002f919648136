#pragma once

#include <cstdint>

// What one Bloom engine instance computes. Values below ironAir run the Satin path (off runs no
// stage at all); ironAir and above run the Iron path.
enum class BloomKernel : int32_t
{
    none = -1,
    satinAir = 1,
    satinBody = 2,
    off = 3,
    ironAir = 5,
    ironBody = 6
};

inline constexpr bool isIronKernel (BloomKernel k) noexcept { return (int32_t) k >= 4; }

inline constexpr bool isSatinKernel (BloomKernel k) noexcept
{
    return k == BloomKernel::satinAir || k == BloomKernel::satinBody;
}

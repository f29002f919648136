#pragma once

// Band-shape lookups of the equaliser: one table row gives the sections (frequency, Q, gain) of a
// band at one gain setting. The tables are constant data generated at build time by
// tools/eqtables and linked in as one binary blob (the generated EqTableData.cpp).

#include "engine/eq/BandShapeTables.h"

#include <cstdint>

// The sections of one band; sections a row does not hold are the absent section (1000 Hz, Q 1, 0 dB).
struct BandShape
{
    float frequencyHz[5];
    float q[5];
    float gainDb[5];
};

// One block of a table: its first float and the width of its rows (15 full, 9 reduced).
struct BandTableView
{
    const float* data = nullptr;
    int32_t floatsPerRow = 0;
};

// The six tables (layout in BandShapeTables.h).
extern const float mfTables[EqTableLayout::mfTablesSize] __asm__ ("meridan_eq_mfTables");
extern const float lfTables[EqTableLayout::lfTablesSize] __asm__ ("meridan_eq_lfTables");
extern const float hfTables[EqTableLayout::hfTablesSize] __asm__ ("meridan_eq_hfTables");
extern const float mfReducedTable[EqTableLayout::mfReducedTableSize] __asm__ ("meridan_eq_mfReducedTable");
extern const float lfReducedTable[EqTableLayout::lfReducedTableSize] __asm__ ("meridan_eq_lfReducedTable");
extern const float hfReducedTable[EqTableLayout::hfReducedTableSize] __asm__ ("meridan_eq_hfReducedTable");

// The row of `gainDb` (clamped to -12..12 dB, 0.1 dB per row; a gain that is not a number reads
// row 0). Pure, no allocation.
BandShape lookupBandShape (BandTableView table, float gainDb) noexcept;

// The mid band between 220 and 7000 Hz, interpolated between the two neighbouring frequency steps
// of the tables of `rateClass` (frequencies geometrically, Q and gain linearly, in single
// precision). Pure, no allocation.
BandShape lookupMidBandShape (float frequencyHz, float gainDb, int32_t rateClass) noexcept;

// The block of the LF or HF band for a sample-rate class and variant (0 or 1, "lfFreqHi" /
// "hfFreqHi"): the reduced tables in the 48 kHz class, else the full tables of the class.
BandTableView lowBandView (int32_t rateClass, int32_t variant) noexcept;
BandTableView highBandView (int32_t rateClass, int32_t variant) noexcept;

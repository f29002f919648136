#pragma once

// Layout of the equaliser's band-shape tables: which table holds which band, how its blocks
// and rows are arranged, and the filter type of every band section. This header is plain C++
// (no framework) because the table generator in tools/eqtables shares it with the engine.

#include <cstddef>
#include <cstdint>

// Filter shape of one band section (the cookbook shapes designBiquad makes).
enum class SectionType : int32_t
{
    lowShelf = 0,
    peak = 1,
    highShelf = 2
};

namespace EqTableLayout
{
inline constexpr int32_t maxSections = 5;
inline constexpr int32_t fullSections = 5;
inline constexpr int32_t reducedSections = 3;
inline constexpr int32_t fullFloatsPerRow = 3 * fullSections;       // 15
inline constexpr int32_t reducedFloatsPerRow = 3 * reducedSections; // 9

// Rows of one block: row r belongs to the band gain -12 + 0.1 r dB.
inline constexpr int32_t rowsPerBlock = 241;
inline constexpr int32_t zeroGainRow = 120;
inline constexpr float minGainDb = -12.0f;
inline constexpr float maxGainDb = 12.0f;
inline constexpr float gainStepDb = 0.1f;

// Mid band frequency steps: step k is 220 x (7000 / 220)^(k / 60) Hz.
inline constexpr int32_t midSteps = 61;
inline constexpr double midLowestHz = 220.0;
inline constexpr double midHighestHz = 7000.0;

// The full tables exist for five sample-rate classes, the reduced ones for the 48 kHz class.
inline constexpr int32_t fullTableCount = 5;
inline constexpr int32_t shelfVariants = 2;

// Nominal frequencies of the two shelf variants (index = variant).
inline constexpr double lowShelfNominalHz[shelfVariants] = { 60.0, 150.0 };
inline constexpr double highShelfNominalHz[shelfVariants] = { 8000.0, 16000.0 };

inline constexpr size_t mfTablesSize = (size_t) fullTableCount * midSteps * rowsPerBlock * fullFloatsPerRow;
inline constexpr size_t lfTablesSize = (size_t) fullTableCount * shelfVariants * rowsPerBlock * fullFloatsPerRow;
inline constexpr size_t hfTablesSize = lfTablesSize;
inline constexpr size_t mfReducedTableSize = (size_t) midSteps * rowsPerBlock * reducedFloatsPerRow;
inline constexpr size_t lfReducedTableSize = (size_t) shelfVariants * rowsPerBlock * reducedFloatsPerRow;
inline constexpr size_t hfReducedTableSize = lfReducedTableSize;

// The six tables are stored one after another in this order in the generated data.
inline constexpr size_t mfTablesOffset = 0;
inline constexpr size_t lfTablesOffset = mfTablesOffset + mfTablesSize;
inline constexpr size_t hfTablesOffset = lfTablesOffset + lfTablesSize;
inline constexpr size_t mfReducedTableOffset = hfTablesOffset + hfTablesSize;
inline constexpr size_t lfReducedTableOffset = mfReducedTableOffset + mfReducedTableSize;
inline constexpr size_t hfReducedTableOffset = lfReducedTableOffset + lfReducedTableSize;
inline constexpr size_t totalFloats = hfReducedTableOffset + hfReducedTableSize;

static_assert (mfTablesSize == 1102575 && lfTablesSize == 36150 && mfReducedTableSize == 132309
                   && lfReducedTableSize == 4338 && totalFloats == 1315860,
               "band-shape table layout");

// The absent section: designed at 0 dB it passes the signal unchanged.
inline constexpr float absentFrequencyHz = 1000.0f;
inline constexpr float absentQ = 1.0f;
inline constexpr float absentGainDb = 0.0f;

// Table bounds that every stored value respects.
inline constexpr float lowestFrequencyHz = 20.0f;
inline constexpr float highestFrequencyUpTo48k = 20900.0f;
inline constexpr float lowestQ = 0.05f;
inline constexpr float highestQ = 40.0f;
inline constexpr float fullGainLimitLowDb = -80.0f;
inline constexpr float fullGainLimitHighDb = 46.0f;
inline constexpr float reducedGainLimitLowDb = -15.4f;
inline constexpr float reducedGainLimitHighDb = 14.7f;
} // namespace EqTableLayout

// Section types per band and section index.
inline constexpr int32_t lfSectionTypes[5] = { 0, 1, 1, 1, 1 };
inline constexpr int32_t mfSectionTypes[5] = { 1, 1, 1, 1, 1 };
inline constexpr int32_t hfSectionTypes[5] = { 2, 1, 1, 1, 1 };

// Full-table index c per sample-rate class; -1 for the 48 kHz class, which uses the reduced tables.
inline constexpr int32_t rateClassTableIndex[6] = { 0, -1, 1, 2, 3, 4 };

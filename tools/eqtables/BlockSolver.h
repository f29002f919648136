#pragma once

// Fits one block of a band-shape table: the 241 gain rows of one band at one sample-rate class
// and one variant or frequency step.

#include "tools/eqtables/BandPrototype.h"
#include "tools/eqtables/ChainFitter.h"

#include <functional>

namespace EqFit
{
inline constexpr int rowsPerBlock = 241;
inline constexpr int zeroRow = 120;

inline double rowGainDb (int row) { return (row - zeroRow) / 10.0; }

struct BlockSolution
{
    ChainParams rows[rowsPerBlock] {};
    double maxErrorDb[rowsPerBlock] {};
};

using PrototypeForGain = std::function<BandPrototype::Response (double gainDb)>;

// The rows are swept outward from 0 dB (the first rows from `startBoost` / `startCut`), each
// starting near the rows before it so that sections keep their roles from one row to the next.
// For the mid band, `previous` is the block of the step below (null at the first step); each row
// then also follows its own row of that block, section 0 moving by `lnShift`, so that sections
// keep their roles from one step to the next. Helper sections (ChainSetup::helper) keep the
// frequency and Q of `startBoost` / `startCut`.
void solveBlock (ChainFitter& fitter, const PrototypeForGain& prototype, const ChainParams& startBoost,
                 const ChainParams& startCut, const BlockSolution* previous, double lnShift, BlockSolution& out);

// Writes a block in table form: per row, `storedSections` sections of (Hz, Q, dB) and the absent
// section for the rest of the row's `floatsPerRow`.
void writeBlock (const BlockSolution& solution, int storedSections, int floatsPerRow, const ChainSetup& setup,
                 float* block);
} // namespace EqFit

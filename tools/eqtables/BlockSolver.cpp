#include "tools/eqtables/BlockSolver.h"

#include <algorithm>
#include <cmath>

namespace EqFit
{
namespace
{
ChainParams extrapolate (const ChainParams& nearest, const ChainParams* next)
{
    if (next == nullptr)
        return nearest;

    ChainParams p;
    for (int s = 0; s < maxSections; ++s)
    {
        p[s].lnF = 2.0 * nearest[s].lnF - (*next)[s].lnF;
        p[s].lnQ = 2.0 * nearest[s].lnQ - (*next)[s].lnQ;
        p[s].gainDb = 2.0 * nearest[s].gainDb - (*next)[s].gainDb;
    }
    return p;
}

ChainParams midway (const ChainParams& a, const ChainParams& b)
{
    ChainParams p;
    for (int s = 0; s < maxSections; ++s)
    {
        p[s].lnF = 0.5 * (a[s].lnF + b[s].lnF);
        p[s].lnQ = 0.5 * (a[s].lnQ + b[s].lnQ);
        p[s].gainDb = 0.5 * (a[s].gainDb + b[s].gainDb);
    }
    return p;
}

void targetFor (const ChainFitter& fitter, const BandPrototype::Response& r, std::vector<double>& target)
{
    const auto& hz = fitter.grid().hz;
    target.resize (hz.size());
    for (size_t i = 0; i < hz.size(); ++i)
        target[i] = BandPrototype::responseDb (r, hz[i]);
}
} // namespace

void solveBlock (ChainFitter& fitter, const PrototypeForGain& prototype, const ChainParams& startBoost,
                 const ChainParams& startCut, const BlockSolution* previous, double lnShift, BlockSolution& out)
{
    std::vector<double> target;

    // Rows are swept outward from 0 dB. Without a previous step, each row starts from the linear
    // extrapolation of the two rows before it and is pulled toward it, which keeps sections on a
    // smooth course without holding back those that move steadily. With a previous step, each
    // row starts from its own row of that step (section 0 moved along by the step) and is pulled
    // toward the mean of that and the row before it in this step.
    auto sweep = [&] (int firstRow, int lastRow, int direction, const ChainParams& firstStart)
    {
        for (int row = firstRow; row != lastRow + direction; row += direction)
        {
            ChainParams start = firstStart, anchor = firstStart;

            if (row != firstRow)
            {
                const bool twoRows = previous == nullptr && row - direction != firstRow;
                start = anchor = extrapolate (out.rows[row - direction], twoRows ? &out.rows[row - 2 * direction] : nullptr);
            }

            if (previous != nullptr)
            {
                ChainParams fromStep = previous->rows[row];
                fromStep[0].lnF += lnShift;
                anchor = row != firstRow ? midway (fromStep, anchor) : fromStep;
                start = fromStep;
            }

            // Helper sections stay where the caller put them.
            for (int s = 0; s < maxSections; ++s)
                if (fitter.setup().helper[s])
                {
                    start[s].lnF = anchor[s].lnF = firstStart[s].lnF;
                    start[s].lnQ = anchor[s].lnQ = firstStart[s].lnQ;
                }

            fitter.clampToBounds (start);
            targetFor (fitter, prototype (rowGainDb (row)), target);
            const auto result = fitter.fit (target, start, anchor);
            out.rows[row] = result.params;
            out.maxErrorDb[row] = result.maxErrorDb;
        }
    };

    sweep (zeroRow + 1, rowsPerBlock - 1, 1, startBoost);
    sweep (zeroRow - 1, 0, -1, startCut);

    // At 0 dB every section is flat; frequency and Q sit between the neighbouring rows.
    const int count = fitter.setup().count;
    for (int s = 0; s < count; ++s)
    {
        auto& p = out.rows[zeroRow][s];
        p.lnF = 0.5 * (out.rows[zeroRow - 1][s].lnF + out.rows[zeroRow + 1][s].lnF);
        p.lnQ = 0.5 * (out.rows[zeroRow - 1][s].lnQ + out.rows[zeroRow + 1][s].lnQ);
        p.gainDb = 0.0;
    }
    out.maxErrorDb[zeroRow] = 0.0;
}

void writeBlock (const BlockSolution& solution, int storedSections, int floatsPerRow, const ChainSetup& setup,
                 float* block)
{
    const float minHz = (float) setup.minHz, maxHz = (float) setup.maxHz;
    const float minQ = (float) setup.minQ, maxQ = (float) setup.maxQ;

    for (int row = 0; row < rowsPerBlock; ++row)
    {
        float* out = block + (size_t) row * (size_t) floatsPerRow;

        for (int s = 0; 3 * s + 2 < floatsPerRow; ++s)
        {
            if (s < storedSections)
            {
                const auto& p = solution.rows[row][s];
                out[3 * s] = std::clamp ((float) std::exp (p.lnF), minHz, maxHz);
                out[3 * s + 1] = std::clamp ((float) std::exp (p.lnQ), minQ, maxQ);
                out[3 * s + 2] = row == zeroRow ? 0.0f : (float) p.gainDb;
            }
            else
            {
                out[3 * s] = EqTableLayout::absentFrequencyHz;
                out[3 * s + 1] = EqTableLayout::absentQ;
                out[3 * s + 2] = EqTableLayout::absentGainDb;
            }
        }
    }
}
} // namespace EqFit

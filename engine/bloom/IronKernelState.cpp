#include "engine/bloom/IronKernelState.h"

#include "engine/bloom/LogCosh.h"

void IronKernelState::prepare()
{
    // The saturator's log-cosh table is built here, off the audio thread, the first time.
    (void) LogCoshTable::get();
    (void) LogCoshLaneTable::get();

    // The 4x inner filter's delays: its half length 7 rounded up to a multiple of 4, and what
    // the residual needs on top of the filter pair to match it at twice the rate.
    constexpr int32_t taps15 = 15;
    constexpr int32_t innerDelay4x = ((taps15 - 1) / 2 + 3) / 4 * 4;

    for (int k = 0; k < 2; ++k)
    {
        designKaiserFir (fir31[k], 31, 10.0);
        designKaiserFir (fir27[k], 27, 9.75);
        delayDrive22[k].prepare (22);
        delayDry22[k].prepare (22);
        delayResidual14[k].prepare (14);
        delayResidual2[k].prepare (2);
        designKaiserFir (fir15[k], taps15, 8.25);
        delayDrive8[k].prepare (innerDelay4x);
        delayDry8[k].prepare (innerDelay4x);
        delayResidual2b[k].prepare (2 * innerDelay4x - taps15 + 1);
    }
}

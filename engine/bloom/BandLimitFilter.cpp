#include "engine/bloom/BandLimitFilter.h"

namespace
{
// Ripple within 0.01 dB up to 0.4535 of the base rate; at least 90 dB down from 0.4999 (A),
// 0.4988 (B) and 0.4880 (C) of the base rate up to the oversampled Nyquist frequency.
constexpr double tableA[6][5] = {
    { 0.003314850957, 0.006223798635, 0.003314850957, -0.8583110388, 0.2189913597 },
    { 1.0, 1.208015797, 1.0, -0.7088980225, 0.3851786715 },
    { 1.0, 0.6039762082, 1.0, -0.5194592714, 0.5982720681 },
    { 1.0, 0.2535699655, 1.0, -0.3723335769, 0.7700877018 },
    { 1.0, 0.07851320665, 1.0, -0.2851706682, 0.8860292295 },
    { 1.0, 0.007209860168, 1.0, -0.2491209535, 0.9655754849 },
};

constexpr double tableB[7][5] = {
    { 0.0002275800789, 8.895622516e-05, 0.0002275800789, -0.7182364297, 0.0 },
    { 1.0, 1.0, 0.0, -1.439855833, 0.5662134478 },
    { 1.0, -0.7530563007, 1.0, -1.447833528, 0.6813752892 },
    { 1.0, -1.159576232, 1.0, -1.45679651, 0.7989969084 },
    { 1.0, -1.319845093, 1.0, -1.465424869, 0.8869155346 },
    { 1.0, -1.38801723, 1.0, -1.475103577, 0.9445433566 },
    { 1.0, -1.414008051, 1.0, -1.489350426, 0.9834408957 },
};

constexpr double tableC[7][5] = {
    { 6.0691554e-05, 1.482803246e-05, 6.0691554e-05, -1.71438046, 0.7386685233 },
    { 1.0, -1.438317988, 1.0, -1.744457167, 0.7907385881 },
    { 1.0, -1.720759714, 1.0, -1.784418446, 0.859798401 },
    { 1.0, -1.803482415, 1.0, -1.817677308, 0.9169489284 },
    { 1.0, -1.835457353, 1.0, -1.840255024, 0.9550350109 },
    { 1.0, -1.849093684, 1.0, -1.854962652, 0.9784363666 },
    { 1.0, -1.854310292, 1.0, -1.866099729, 0.9936484668 },
};
} // namespace

void BandLimitFilter::setTable (const double (*table)[5], size_t sectionCount) noexcept
{
    sections = table;
    count = sectionCount < maxSections ? sectionCount : maxSections;
    clear();
}

void BandLimitFilter::clear() noexcept
{
    for (auto& s : state)
        s[0] = s[1] = 0.0;
}

BandLimitTable bandLimitTableA() noexcept { return { tableA, 6 }; }
BandLimitTable bandLimitTableB() noexcept { return { tableB, 7 }; }
BandLimitTable bandLimitTableC() noexcept { return { tableC, 7 }; }

BandLimitTable bandLimitTableForFactor (int32_t factor) noexcept
{
    if (factor == 2)
        return bandLimitTableB();

    if (factor == 3)
        return bandLimitTableC();

    return bandLimitTableA();
}

double groupDelayAtDc (const BandLimitFilter& filter) noexcept
{
    double delay = 0.0;

    for (size_t i = 0; i < filter.count; ++i)
    {
        const double* c = filter.sections[i];
        delay += (c[1] + 2.0 * c[2]) / (c[0] + c[1] + c[2]) - (c[3] + 2.0 * c[4]) / (1.0 + c[3] + c[4]);
    }

    return delay;
}

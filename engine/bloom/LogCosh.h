#pragma once

#include <cstdint>

// log cosh (r) for r >= 0 to double precision (within a few units in the last place), as the
// Iron saturator's antiderivative needs it: on [0, 20) from degree-8 Taylor expansions about
// the centres of 1/32-wide intervals (the next term stays below 1e-18), beyond that as
// r - ln 2 (the rest, log1p (exp (-2 r)), is below 5e-18). This is the same value as
// log1p (exp (-2 r)) + r - ln 2 with one short polynomial on the critical path instead of an
// exponential followed by a logarithm.
class LogCoshTable
{
public:
    static constexpr int perUnit = 32;
    static constexpr int intervals = 20 * perUnit;
    static constexpr int degree = 8;
    static constexpr double limit = (double) intervals / perUnit;

    // The process-wide table, built on first use (thread-safe).
    static const LogCoshTable& get();

    double operator() (double r) const noexcept
    {
        constexpr double ln2 = 0.69314718055994530942;

        if (! (r < limit))
            return r - ln2;

        const auto index = (int) (r * perUnit);
        const auto* c = coefficients[index];
        const auto d = r - ((double) index + 0.5) / perUnit;

        // Estrin's scheme keeps the dependency chain short.
        const auto d2 = d * d;
        const auto d4 = d2 * d2;
        const auto p01 = c[0] + c[1] * d;
        const auto p23 = c[2] + c[3] * d;
        const auto p45 = c[4] + c[5] * d;
        const auto p67 = c[6] + c[7] * d;
        const auto p03 = p01 + p23 * d2;
        const auto p47 = p45 + p67 * d2;
        return p03 + (p47 + c[8] * d4) * d4;
    }

private:
    LogCoshTable() noexcept;

    double coefficients[intervals][degree + 1];
};

// The Taylor coefficients of log cosh about x, up to `degree` (at most 8).
void logCoshTaylor (double x, int degree, double* coefficients) noexcept;

// The same log cosh for two values at once (two-lane SIMD): degree-8 expansions about every
// multiple of 1/32 up to 20, so that the row is the nearest integer to 32 r and the variable
// 32 r minus that integer; rows hold the coefficients for that scaled variable, 16 doubles
// apart so that a row's offset is the integer shifted left by 7, and the rows up to 1023 exist
// (those past 20 hold zeros) so that masking the integer to 10 bits always lands inside the
// table: its users take r - ln 2 from 20 on. Entries 9 to 15 of a row hold tanh, the
// derivative of log cosh, about the same point as a degree-6 polynomial in the same variable
// (within about 1e-14 of it), for the saturator's steps between near-equal inputs. Both hold
// to `reach` from the row's centre, so that rows found ahead of an input from a close guess
// serve it as well as the nearest ones.
class LogCoshLaneTable
{
public:
    static constexpr double reach = 0.5625;
    static constexpr int perUnit = 32;
    static constexpr int lastRow = 20 * perUnit;
    static constexpr int rows = 1024;
    static constexpr int degree = 8;
    static constexpr int stride = 16;
    static constexpr int tanhDegree = 6;
    static constexpr int tanhOffset = degree + 1;

    static const LogCoshLaneTable& get();

    const double* row (uint32_t k) const noexcept { return coefficients[k]; }

private:
    LogCoshLaneTable() noexcept;

    alignas (64) double coefficients[rows][stride] {};
};

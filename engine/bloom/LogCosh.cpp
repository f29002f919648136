#include "engine/bloom/LogCosh.h"

#include <cmath>

const LogCoshTable& LogCoshTable::get()
{
    static const LogCoshTable table;
    return table;
}

void logCoshTaylor (double x, int degree, double* c) noexcept
{
    constexpr double ln2 = 0.69314718055994530942;
    constexpr int maxDegree = 8;

    // The derivatives of log cosh: f' = tanh = T and, from the second on,
    // f^(n) = sech^2 x Q_n (T) with Q_2 = 1 and Q_(n+1) = -2 T Q_n + (1 - T^2) Q_n'(T),
    // kept as integer coefficient lists in T.
    double q[maxDegree + 1][maxDegree + 1] {};
    q[2][0] = 1.0;

    for (int n = 2; n < maxDegree; ++n)
    {
        for (int k = 0; k <= maxDegree - 1; ++k)
        {
            const auto a = q[n][k];
            if (a == 0.0)
                continue;

            q[n + 1][k + 1] += -2.0 * a;       // -2 T Q
            if (k >= 1)
            {
                q[n + 1][k - 1] += k * a;      //  Q'
                q[n + 1][k + 1] += -k * a;     // -T^2 Q'
            }
        }
    }

    const auto e = std::exp (-2.0 * x);
    const auto t = std::tanh (x);
    const auto sech2 = 4.0 * e / ((1.0 + e) * (1.0 + e));

    c[0] = std::log1p (e) + x - ln2;
    c[1] = t;

    double factorial = 1.0;
    for (int n = 2; n <= degree && n <= maxDegree; ++n)
    {
        factorial *= n;
        double value = 0.0;
        for (int k = maxDegree; k >= 0; --k)
            value = value * t + q[n][k];
        c[n] = sech2 * value / factorial;
    }
}

LogCoshTable::LogCoshTable() noexcept
{
    for (int i = 0; i < intervals; ++i)
        logCoshTaylor (((double) i + 0.5) / perUnit, degree, coefficients[i]);
}

const LogCoshLaneTable& LogCoshLaneTable::get()
{
    static const LogCoshLaneTable table;
    return table;
}

LogCoshLaneTable::LogCoshLaneTable() noexcept
{
    // Expansions about k / 32 in the variable 32 (r - k / 32): the coefficients scaled by
    // powers of two, which is exact.
    for (int k = 0; k <= lastRow; ++k)
    {
        auto* c = coefficients[k];
        logCoshTaylor ((double) k / perUnit, degree, c);

        double scale = 1.0;
        for (int n = 1; n <= degree; ++n)
        {
            scale /= perUnit;
            c[n] *= scale;
        }

        // d/dr = 32 d/dx in the scaled variable x.
        for (int m = 0; m <= tanhDegree; ++m)
            c[tanhOffset + m] = (double) (m + 1) * c[m + 1] * perUnit;
    }
    static_assert (tanhOffset + tanhDegree < stride, "tanh fits in a row");
}

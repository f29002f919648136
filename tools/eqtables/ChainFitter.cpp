/*
 * Fits a chain of designed biquad sections to a target dB curve on a log-spaced 20 Hz to 20 kHz
 * grid, with each section described by ln frequency, ln Q and gain in dB. `fit` runs a damped
 * Gauss-Newton (Levenberg-Marquardt) search whose cost is the weighted squared dB error plus, for
 * each parameter, a squared pull toward an anchor, then repeats it with reweighted points to move
 * toward an equal-ripple fit. `evaluate` leaves the per-point errors, the weighted residuals and
 * the Jacobian in members, and `levenbergMarquardt` and `fit` read them straight after, so the
 * order of these calls matters. Helper sections keep frequency and Q fixed, and their gain is
 * pulled toward 0 dB.
 */
#include "tools/eqtables/ChainFitter.h"

#include "tools/eqtables/BiquadResponse.h"

#include <algorithm>
#include <cmath>

namespace EqFit
{
namespace
{
// Turns the natural log of a power ratio into dB: 10 log10 x = (10 / ln 10) ln x.
constexpr double dbPerNeper = 4.3429448190325182765; // 10 / ln 10

// Central-difference steps for the coefficient derivatives.
constexpr double derivativeStep[3] = { 1e-5, 1e-5, 1e-5 };

// Solves a x = b for a symmetric positive-definite n by n row-major matrix: it factors the lower
// triangle in place into L, then does forward and back substitution, leaving x in b. On false, a
// is partly overwritten and the caller has to rebuild it.
bool choleskySolve (double* a, double* b, int n)
{
    for (int j = 0; j < n; ++j)
    {
        double d = a[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= a[j * n + k] * a[j * n + k];
        // Written as a negation so that a NaN pivot also fails, as well as a zero or negative one.
        if (! (d > 0.0))
            return false;
        d = std::sqrt (d);
        a[j * n + j] = d;

        for (int i = j + 1; i < n; ++i)
        {
            double v = a[i * n + j];
            for (int k = 0; k < j; ++k)
                v -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = v / d;
        }
    }

    for (int i = 0; i < n; ++i)
    {
        double v = b[i];
        for (int k = 0; k < i; ++k)
            v -= a[i * n + k] * b[k];
        b[i] = v / a[i * n + i];
    }

    // Back substitution with L transposed, read as a[k * n + i] so no second matrix is needed.
    for (int i = n - 1; i >= 0; --i)
    {
        double v = b[i];
        for (int k = i + 1; k < n; ++k)
            v -= a[k * n + i] * b[k];
        b[i] = v / a[i * n + i];
    }

    return true;
}

// Index 0 is lnF and 1 is lnQ; every other index falls through to gainDb.
double& component (SectionParams& p, int j) { return j == 0 ? p.lnF : (j == 1 ? p.lnQ : p.gainDb); }
double component (const SectionParams& p, int j) { return j == 0 ? p.lnF : (j == 1 ? p.lnQ : p.gainDb); }
} // namespace

bool ChainFitter::isFixed (int section, int parameter) const noexcept
{
    return chain.helper[section] && parameter < 2;
}

void ChainFitter::pullOf (int section, int parameter, const ChainParams& anchor, double& weight, double& target) const noexcept
{
    // A helper's gain is pulled toward 0 dB with its own weight, not toward the anchor.
    if (chain.helper[section] && parameter == 2)
    {
        weight = chain.helperGainPull;
        target = 0.0;
        return;
    }

    // A fixed parameter gets zero weight, so it adds nothing to the cost.
    weight = isFixed (section, parameter) ? 0.0 : chain.pull[parameter == 0 ? 0 : (parameter == 1 ? 1 : 2)];
    target = component (anchor[section], parameter);
}

Grid::Grid (int pointsPerOctave, double sampleRate)
{
    const double octaves = std::log2 (20000.0 / 20.0);
    // With 24 points per octave: log2(1000) is about 9.966 octaves, 9.966 * 24 = 239.2, which
    // rounds up to 240, so there are 241 points.
    const int n = (int) std::ceil (octaves * pointsPerOctave) + 1;

    for (int i = 0; i < n; ++i)
    {
        // The last point is set to exactly 20 kHz so that exp2 rounding cannot leave it short of
        // the band edge.
        const double f = i == n - 1 ? 20000.0 : 20.0 * std::exp2 (octaves * i / (n - 1));
        hz.push_back (f);
        phi.push_back (phiAt (f, sampleRate));
    }
}

ChainFitter::ChainFitter (const ChainSetup& setup, int pointsPerOctave)
    : chain (setup), points (pointsPerOctave, setup.sampleRate), numParams (3 * setup.count)
{
    const size_t n = points.hz.size();
    residual.resize (n);
    errors.resize (n);
    jacobian.resize (n * (size_t) numParams);
}

void ChainFitter::clampToBounds (ChainParams& params) const noexcept
{
    for (int s = 0; s < chain.count; ++s)
    {
        // Bounds are applied in the log domain, to the first `count` sections only.
        params[s].lnF = std::clamp (params[s].lnF, std::log (chain.minHz), std::log (chain.maxHz));
        params[s].lnQ = std::clamp (params[s].lnQ, std::log (chain.minQ), std::log (chain.maxQ));
        params[s].gainDb = std::clamp (params[s].gainDb, chain.minGainDb, chain.maxGainDb);
    }
}

// Gives the phi-polynomial forms of one section's |B|^2 and |A|^2 and, on request, their
// central-difference derivatives with respect to each of the three parameters. Each derivative
// costs two more designBiquad calls.
void ChainFitter::sectionForms (int s, const SectionParams& p, bool withDerivatives, Forms& f) const
{
    auto forms = [&] (const SectionParams& q, double* n, double* d)
    {
        const auto pf = powerForms (designBiquad (chain.types[s], std::exp (q.lnF), std::exp (q.lnQ), q.gainDb,
                                                  chain.sampleRate));
        for (int m = 0; m < 3; ++m)
        {
            n[m] = pf.n[m];
            d[m] = pf.d[m];
        }
    };

    forms (p, f.n, f.d);

    if (! withDerivatives)
        return;

    for (int j = 0; j < 3; ++j)
    {
        // Zero derivatives keep fixed parameters out of the Jacobian.
        if (isFixed (s, j))
        {
            for (int m = 0; m < 3; ++m)
                f.dn[j][m] = f.dd[j][m] = 0.0;
            continue;
        }

        SectionParams up = p, down = p;
        component (up, j) += derivativeStep[j];
        component (down, j) -= derivativeStep[j];
        double nu[3], du[3], nd[3], dd[3];
        forms (up, nu, du);
        forms (down, nd, dd);

        for (int m = 0; m < 3; ++m)
        {
            f.dn[j][m] = (nu[m] - nd[m]) / (2.0 * derivativeStep[j]);
            f.dd[j][m] = (du[m] - dd[m]) / (2.0 * derivativeStep[j]);
        }
    }
}

// Gives the chain's dB response on the grid as the product of each section's power ratio; no
// member state is touched.
void ChainFitter::response (const ChainParams& params, std::vector<double>& out) const
{
    Forms forms[maxSections];
    for (int s = 0; s < chain.count; ++s)
        sectionForms (s, params[s], false, forms[s]);

    out.resize (points.hz.size());

    for (size_t i = 0; i < points.hz.size(); ++i)
    {
        double ratio = 1.0;
        for (int s = 0; s < chain.count; ++s)
        {
            const auto& f = forms[s];
            const double p = points.phi[i];
            ratio *= (f.n[0] + (f.n[1] + f.n[2] * p) * p) / (f.d[0] + (f.d[1] + f.d[2] * p) * p);
        }
        out[i] = dbPerNeper * std::log (ratio);
    }
}

// Returns the weighted squared error plus the squared pulls. It overwrites `errors` (unweighted
// dB), `residual` (weighted) and, if asked, `jacobian`.
double ChainFitter::evaluate (const ChainParams& params, const std::vector<double>& target,
                              const std::vector<double>& weights, const ChainParams& anchor, bool withJacobian)
{
    Forms forms[maxSections];
    for (int s = 0; s < chain.count; ++s)
        sectionForms (s, params[s], withJacobian, forms[s]);

    double cost = 0.0;
    const size_t n = points.hz.size();

    for (size_t i = 0; i < n; ++i)
    {
        const double p = points.phi[i];
        double ratio = 1.0;
        double* row = withJacobian ? &jacobian[i * (size_t) numParams] : nullptr;

        for (int s = 0; s < chain.count; ++s)
        {
            const auto& f = forms[s];
            const double num = f.n[0] + (f.n[1] + f.n[2] * p) * p;
            const double den = f.d[0] + (f.d[1] + f.d[2] * p) * p;
            ratio *= num / den;

            if (row != nullptr)
            {
                for (int j = 0; j < 3; ++j)
                {
                    const double dnum = f.dn[j][0] + (f.dn[j][1] + f.dn[j][2] * p) * p;
                    const double dden = f.dd[j][0] + (f.dd[j][1] + f.dd[j][2] * p) * p;
                    // Because the dB value is dbPerNeper times the sum of ln num minus ln den over
                    // all sections, each section's derivative needs only its own forms.
                    row[3 * s + j] = weights[i] * dbPerNeper * (dnum / num - dden / den);
                }
            }
        }

        errors[i] = dbPerNeper * std::log (ratio) - target[i];
        residual[i] = weights[i] * errors[i];
        cost += residual[i] * residual[i];
    }

    // The pull terms go into the cost only; levenbergMarquardt adds them to the normal equations
    // separately.
    for (int s = 0; s < chain.count; ++s)
        for (int j = 0; j < 3; ++j)
        {
            double w, toward;
            pullOf (s, j, anchor, w, toward);
            const double d = w * (component (params[s], j) - toward);
            cost += d * d;
        }

    return cost;
}

// Builds the normal equations J^T J and J^T r, adds the pulls and damps the diagonal by (1 +
// lambda). A trial is kept only if the cost drops; lambda then shrinks by 3, and it grows by 4 on
// a rejected trial or by 10 on a failed factorisation. The search gives up once lambda passes
// 1e10.
double ChainFitter::levenbergMarquardt (ChainParams& params, const std::vector<double>& target,
                                        const std::vector<double>& weights, const ChainParams& anchor,
                                        int maxIterations)
{
    const int np = numParams;
    const size_t n = points.hz.size();
    double lambda = 1e-3;
    double cost = evaluate (params, target, weights, anchor, true);

    std::vector<double> savedJacobian, savedResidual;
    // These fixed arrays hold numParams values, so chain.count must keep 3 * count within
    // maxParams.
    double hessian[maxParams * maxParams], gradient[maxParams], system[maxParams * maxParams], step[maxParams];

    for (int it = 0; it < maxIterations; ++it)
    {
        for (int a = 0; a < np; ++a)
        {
            double g = 0.0;
            for (size_t i = 0; i < n; ++i)
                g += jacobian[i * np + a] * residual[i];
            gradient[a] = g;

            for (int b = 0; b <= a; ++b)
            {
                double h = 0.0;
                for (size_t i = 0; i < n; ++i)
                    h += jacobian[i * np + a] * jacobian[i * np + b];
                // Only the lower triangle is summed; it is mirrored to keep the matrix symmetric.
                hessian[a * np + b] = hessian[b * np + a] = h;
            }
        }

        for (int s = 0; s < chain.count; ++s)
            for (int j = 0; j < 3; ++j)
            {
                const int a = 3 * s + j;

                if (isFixed (s, j))
                {
                    // Not a free parameter: no step.
                    for (int b = 0; b < np; ++b)
                        hessian[a * np + b] = hessian[b * np + a] = 0.0;
                    // A unit diagonal and zero gradient give this parameter a step of exactly zero
                    // and keep the matrix positive definite.
                    hessian[a * np + a] = 1.0;
                    gradient[a] = 0.0;
                    continue;
                }

                double w, toward;
                pullOf (s, j, anchor, w, toward);
                // The pull term (w (p - t))^2 adds w^2 to the diagonal and w^2 (p - t) to the
                // gradient, matching the J^T r scale of the data terms.
                hessian[a * np + a] += w * w;
                gradient[a] += w * w * (component (params[s], j) - toward);
            }

        // Each trial evaluate overwrites jacobian and residual; if no trial is accepted, these
        // copies restore the values for the current params.
        savedJacobian = jacobian;
        savedResidual = residual;
        bool accepted = false;
        double newCost = cost;
        ChainParams trial;

        while (! accepted)
        {
            for (int a = 0; a < np; ++a)
            {
                for (int b = 0; b < np; ++b)
                    system[a * np + b] = hessian[a * np + b];
                // The 1e-12 keeps the diagonal positive when a parameter's Jacobian column and
                // pull are both zero.
                system[a * np + a] += lambda * hessian[a * np + a] + 1e-12;
                step[a] = -gradient[a];
            }

            if (! choleskySolve (system, step, np))
            {
                lambda *= 10.0;
                if (lambda > 1e10)
                    break;
                continue;
            }

            trial = params;
            for (int s = 0; s < chain.count; ++s)
                for (int j = 0; j < 3; ++j)
                    component (trial[s], j) += step[3 * s + j];
            clampToBounds (trial);

            newCost = evaluate (trial, target, weights, anchor, true);

            if (newCost < cost)
            {
                accepted = true;
                lambda = std::max (lambda / 3.0, 1e-9);
            }
            else
            {
                lambda *= 4.0;
                if (lambda > 1e10)
                    break;
            }
        }

        if (! accepted)
        {
            jacobian = savedJacobian;
            residual = savedResidual;
            break;
        }

        const double gain = cost - newCost;
        params = trial;
        cost = newCost;

        // Stops once an accepted step lowers the cost by less than about a billionth of it.
        if (gain < 1e-9 * cost + 1e-16)
            break;
    }

    // Leave the unweighted errors of the final parameters behind.
    evaluate (params, target, weights, anchor, false);
    // The returned cost includes the pull terms.
    return cost;
}

// The start is clamped first. One unweighted run of 60 iterations follows, then minimaxRounds
// reweighted runs of 30 iterations each.
FitResult ChainFitter::fit (const std::vector<double>& target, const ChainParams& start, const ChainParams& anchor)
{
    const size_t n = points.hz.size();
    std::vector<double> weights (n, 1.0);

    FitResult result;
    result.params = start;
    clampToBounds (result.params);

    levenbergMarquardt (result.params, target, weights, anchor, 60);

    auto maxError = [&]
    {
        double m = 0.0;
        for (double e : errors)
            m = std::max (m, std::abs (e));
        return m;
    };

    // Reweighted rounds toward an equal-ripple fit: the weights move halfway toward the cube of
    // each point's share of the largest error (a damped iteration on a high-order norm).
    for (int round = 0; round < chain.minimaxRounds; ++round)
    {
        const double m = std::max (maxError(), 1e-12);
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // The share has a floor of 0.1, so well-fitted points keep some weight. For example,
            // an error of half the maximum gives a share cube of 0.125, and a weight of 1 becomes
            // 0.5625 before normalising.
            const double share = std::max (std::abs (errors[i]) / m, 0.1);
            weights[i] = 0.5 * weights[i] + 0.5 * share * share * share;
            sum += weights[i];
        }
        // Normalising to a mean weight of 1 keeps the data terms on the same scale as the pulls.
        for (auto& w : weights)
            w *= (double) n / sum;

        levenbergMarquardt (result.params, target, weights, anchor, 30);
    }

    // Read from the unweighted errors that the last evaluate left behind.
    result.maxErrorDb = maxError();
    return result;
}
} // namespace EqFit

#pragma once

// Fits a chain of second-order sections (the equaliser's cookbook shapes, designed exactly as the
// plug-in designs them) to a target magnitude response in dB, at one sample rate.
//
// Parameters per section: ln frequency, ln Q and gain in dB. The fit is a projected
// Levenberg-Marquardt least-squares fit over a log-spaced grid from 20 Hz to 20 kHz, optionally
// followed by reweighted rounds that pull the largest deviations down (toward a minimax fit). A
// pull toward an anchor (predicted from the neighbouring rows and steps) keeps every section in
// its role where the response does not pin it down, so that neighbouring rows and steps stay
// continuous. Helper sections keep the frequency and Q they start with and only fit their gain,
// which is pulled toward 0 dB.

#include "engine/eq/BandShapeTables.h"

#include <array>
#include <vector>

namespace EqFit
{
inline constexpr int maxSections = 5;
inline constexpr int maxParams = 3 * maxSections;

struct SectionParams
{
    double lnF = 0.0;
    double lnQ = 0.0;
    double gainDb = 0.0;
};

using ChainParams = std::array<SectionParams, maxSections>;

struct ChainSetup
{
    int count = 5;        // sections taking part in the fit
    SectionType types[maxSections] {};
    double sampleRate = 48000.0;
    double minHz = 20.0, maxHz = 20900.0;
    double minQ = 0.06, maxQ = 30.0;
    double minGainDb = -40.0, maxGainDb = 40.0;
    bool helper[maxSections] {};

    // Pull toward the anchor, in dB of equivalent error per unit of ln f, ln Q and dB, and the
    // pull of helper gains toward 0 dB.
    double pull[3] { 0.2, 0.2, 0.05 };
    double helperGainPull = 0.02;

    // Reweighted rounds after the least-squares fit, always the same number so that the result
    // moves smoothly from row to row.
    int minimaxRounds = 0;
};

// Log-spaced evaluation points from 20 Hz to 20 kHz, with sin^2 of half their angular frequency
// at one sample rate.
struct Grid
{
    std::vector<double> hz, phi;

    Grid (int pointsPerOctave, double sampleRate);
};

struct FitResult
{
    ChainParams params {};
    double maxErrorDb = 0.0; // on the grid used for the fit
};

class ChainFitter
{
public:
    ChainFitter (const ChainSetup& setup, int pointsPerOctave);

    // target[i] belongs to grid().hz[i]. Starts from `start`, pulled toward `anchor`.
    FitResult fit (const std::vector<double>& target, const ChainParams& start, const ChainParams& anchor);

    const Grid& grid() const noexcept { return points; }
    const ChainSetup& setup() const noexcept { return chain; }

    // The chain's response in dB at the grid points.
    void response (const ChainParams& params, std::vector<double>& out) const;

    // Clamp parameters into the setup's bounds.
    void clampToBounds (ChainParams& params) const noexcept;

private:
    struct Forms
    {
        double n[3], d[3];    // |N|^2 = n0 + n1 phi + n2 phi^2, |D|^2 likewise
        double dn[3][3], dd[3][3]; // derivatives by parameter (ln f, ln Q, gain)
    };

    bool isFixed (int section, int parameter) const noexcept;
    void pullOf (int section, int parameter, const ChainParams& anchor, double& weight, double& target) const noexcept;
    void sectionForms (int s, const SectionParams& p, bool withDerivatives, Forms& f) const;
    double evaluate (const ChainParams& params, const std::vector<double>& target, const std::vector<double>& weights,
                     const ChainParams& anchor, bool withJacobian);
    double levenbergMarquardt (ChainParams& params, const std::vector<double>& target,
                               const std::vector<double>& weights, const ChainParams& anchor, int maxIterations);

    ChainSetup chain;
    Grid points;
    int numParams;

    std::vector<double> residual;  // weighted errors
    std::vector<double> errors;    // unweighted errors
    std::vector<double> jacobian;  // numPoints x numParams, weighted
};
} // namespace EqFit

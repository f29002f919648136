// Generates the equaliser's band-shape tables: for every sample-rate class, band, shelf variant,
// mid-band frequency step and gain row, a chain of second-order sections of the band's section
// types is fitted to the band's analog prototype (BandPrototype.h) so that the digital response
// follows it from 20 Hz to 20 kHz. It writes two files:
//  - the six tables as raw 32-bit floats in host byte order, one after another in the order of
//    EqTableLayout;
//  - a C++ source that links that file into the plug-in (GNU assembler .incbin, one symbol per
//    table) and carries a fingerprint of its content, so that a compiler cache never serves an
//    object built from other table data.
//
// Usage: meridan_eqtables_gen <table file> <source file> [--quiet]
//
// The program is deterministic: the same source and toolchain always write the same bytes.

#include "engine/eq/BandShapeTables.h"
#include "engine/eq/EqBiquadDesign.h"
#include "engine/RateClass.h"
#include "tools/eqtables/BandPrototype.h"
#include "tools/eqtables/BiquadResponse.h"
#include "tools/eqtables/BlockSolver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace EqFit;
namespace L = EqTableLayout;

constexpr int fitPointsPerOctave = 10;
constexpr int checkPointsPerOctave = 48;

// How closely the tables must follow their prototypes from 20 Hz to 20 kHz: the full tables, and
// the reduced ones of the 48 kHz class with three sections per band.
constexpr double fullToleranceDb = 0.1;
constexpr double reducedToleranceDb = 0.25;

struct TableStats
{
    const char* name;
    double maxErrorDb = 0.0;
    int worstBlock = -1, worstRow = -1;
};

double midStepHz (int k)
{
    return L::midLowestHz * std::pow (L::midHighestHz / L::midLowestHz, k / 60.0);
}

ChainSetup makeSetup (const int32_t* types, int count, double fs, bool reduced)
{
    ChainSetup setup;
    setup.count = count;
    for (int s = 0; s < maxSections; ++s)
        setup.types[s] = (SectionType) types[s];
    setup.sampleRate = fs;
    setup.minHz = L::lowestFrequencyHz;
    setup.maxHz = fs <= 48000.0 ? (double) L::highestFrequencyUpTo48k : std::floor (0.49 * fs);
    setup.minQ = 0.06;
    setup.maxQ = 30.0;
    setup.minGainDb = reduced ? -15.3 : -40.0;
    setup.maxGainDb = reduced ? 14.6 : 40.0;
    return setup;
}

SectionParams section (double hz, double q, double gainDb)
{
    return { std::log (hz), std::log (q), gainDb };
}

// Mid band: section 0 is the bell itself, free in frequency, Q and gain. The others are helpers
// with a fixed frequency and Q, spread over the upper part of the audio band where the digital
// bell departs from the analog one (cramped toward the Nyquist frequency); only their gains are
// fitted. With nothing else free the fit has one solution, which moves smoothly with the step
// frequency and the gain, so sections keep their roles across rows and steps.
ChainParams midStart (const ChainSetup& setup, double hz, double gainDb)
{
    ChainParams p {};
    const bool lowRate = setup.sampleRate <= 48000.0;
    p[0] = section (hz, gainDb > 0.0 ? BandPrototype::midBoostQ : BandPrototype::midCutQ, gainDb);

    if (setup.count == 3)
    {
        p[1] = section (20900.0, 0.26, 0.0);
        p[2] = section (10000.0, 0.4, 0.0);
        return p;
    }

    if (lowRate)
    {
        p[1] = section (20900.0, 0.18, 0.0);
        p[2] = section (13000.0, 0.35, 0.0);
        p[3] = section (8000.0, 0.6, 0.0);
        p[4] = section (5000.0, 0.9, 0.0);
    }
    else
    {
        p[1] = section (28000.0, 0.4, 0.0);
        p[2] = section (13000.0, 0.5, 0.0);
        p[3] = section (8500.0, 0.7, 0.0);
        p[4] = section (6600.0, 1.0, 0.0);
    }
    return p;
}

// Top of the region where shelf helpers start out.
double topHz (const ChainSetup& setup) { return std::min (setup.maxHz, 20900.0); }

// Shelves: section 0 starts as the prototype's shelf, section 1 as its counter-bump; the others
// start idle at 0 dB, at the band edge (LF) or spread over the top of the audio band. Every
// section is free; each row starts from the rows before it.
ChainParams shelfStart (const ChainSetup& setup, bool high, int variant, double gainDb)
{
    const auto proto = high ? BandPrototype::highBand (variant, gainDb) : BandPrototype::lowBand (variant, gainDb);
    const auto& bump = proto.sections[0];
    const auto& shelf = proto.sections[1];
    const double top = topHz (setup);
    const double shelfGain = proto.count == 3 ? shelf.gainDb + proto.sections[2].gainDb : shelf.gainDb;

    ChainParams p {};
    p[0] = section (std::min (shelf.frequencyHz, top), proto.count == 3 ? 1.0 : shelf.q, shelfGain);
    p[1] = section (bump.frequencyHz, bump.q, bump.gainDb);
    if (high)
    {
        p[2] = section (0.92 * top, 1.0, 0.0);
        p[3] = section (0.6 * top, 0.7, 0.0);
        p[4] = section (0.3 * top, 0.7, 0.0);
    }
    else
    {
        p[2] = section (22.0, 0.5, 0.0);
        p[3] = section (0.45 * top, 0.7, 0.0);
        p[4] = section (0.92 * top, 0.7, 0.0);
    }
    return p;
}

// Maximum deviation of the stored (single-precision) rows from their prototypes on a fine grid.
double checkRow (const float* row, int storedSections, const int32_t* types, double fs,
                 const BandPrototype::Response& proto)
{
    BiquadCoefficients k[maxSections];
    for (int s = 0; s < storedSections; ++s)
        k[s] = designBiquad ((SectionType) types[s], row[3 * s], row[3 * s + 1], row[3 * s + 2], fs);

    PowerForms forms[maxSections];
    for (int s = 0; s < storedSections; ++s)
        forms[s] = powerForms (k[s]);

    const double octaves = std::log2 (1000.0);
    const int n = (int) std::ceil (octaves * checkPointsPerOctave) + 1;
    double worst = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double f = 20.0 * std::exp2 (octaves * i / (n - 1));
        const double phi = phiAt (f, fs);
        double ratio = 1.0;
        for (int s = 0; s < storedSections; ++s)
            ratio *= powerRatio (forms[s], phi);
        worst = std::max (worst, std::abs (10.0 * std::log10 (ratio) - BandPrototype::responseDb (proto, f)));
    }
    return worst;
}

void checkBlock (const float* block, int floatsPerRow, int storedSections, const int32_t* types, double fs,
                 const PrototypeForGain& prototype, int blockIndex, TableStats& stats)
{
    for (int row = 0; row < rowsPerBlock; ++row)
    {
        const double e = checkRow (block + (size_t) row * floatsPerRow, storedSections, types, fs, prototype (rowGainDb (row)));
        if (e > stats.maxErrorDb)
        {
            stats.maxErrorDb = e;
            stats.worstBlock = blockIndex;
            stats.worstRow = row;
        }
    }
}
bool writeFile (const char* path, const void* bytes, size_t size, const std::string& text = {})
{
    std::FILE* file = std::fopen (path, "wb");
    if (file == nullptr)
        return false;

    bool ok = true;
    if (size > 0)
        ok = std::fwrite (bytes, 1, size, file) == size;
    if (! text.empty())
        ok = ok && std::fwrite (text.data(), 1, text.size(), file) == text.size();
    return std::fclose (file) == 0 && ok;
}

std::string makeLinkSource (const std::string& tablePath, const std::vector<float>& data)
{
    // 64-bit FNV-1a over the bytes of the tables.
    uint64_t hash = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*> (data.data());
    for (size_t i = 0; i < data.size() * sizeof (float); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;

    // The path lands in a C++ string holding an assembler string; build directories with quotes
    // or backslashes in their path are refused by main().
    const std::string& quotedPath = tablePath;

    char fingerprint[17];
    std::snprintf (fingerprint, sizeof fingerprint, "%016llx", (unsigned long long) hash);

    struct Table
    {
        const char* name;
        size_t offset, size;
    };
    const Table tables[] = {
        { "mfTables", L::mfTablesOffset, L::mfTablesSize },
        { "lfTables", L::lfTablesOffset, L::lfTablesSize },
        { "hfTables", L::hfTablesOffset, L::hfTablesSize },
        { "mfReducedTable", L::mfReducedTableOffset, L::mfReducedTableSize },
        { "lfReducedTable", L::lfReducedTableOffset, L::lfReducedTableSize },
        { "hfReducedTable", L::hfReducedTableOffset, L::hfReducedTableSize },
    };

    std::string s;
    s += "// Generated by meridan_eqtables_gen (tools/eqtables): links the equaliser's band-shape tables.\n";
    s += "// Do not edit.\n\n";
    s += "#if ! defined (__ELF__)\n";
    s += " #error \"the band-shape tables are linked with the GNU assembler's .incbin for ELF targets\"\n";
    s += "#endif\n\n";
    s += "// Changes whenever the table data changes, so a compiler cache never reuses an old object.\n";
    s += "[[maybe_unused]] static const char eqTablesFingerprint[] = \"" + std::string (fingerprint) + "\";\n\n";
    s += "__asm__ (\n";
    s += "    \"\\t.section .rodata.meridan_eq_tables,\\\"a\\\",@progbits\\n\"\n";
    s += "    \"\\t.balign 16\\n\"\n";

    for (const auto& t : tables)
    {
        const std::string symbol = std::string ("meridan_eq_") + t.name;
        const std::string bytesCount = std::to_string (t.size * sizeof (float));
        s += "    \"\\t.globl " + symbol + "\\n\"\n";
        s += "    \"\\t.hidden " + symbol + "\\n\"\n";
        s += "    \"\\t.type " + symbol + ", @object\\n\"\n";
        s += "    \"\\t.size " + symbol + ", " + bytesCount + "\\n\"\n";
        s += "    \"" + symbol + ":\\n\"\n";
        s += "    \"\\t.incbin \\\"" + quotedPath + "\\\", " + std::to_string (t.offset * sizeof (float)) + ", "
             + bytesCount + "\\n\"\n";
    }

    s += "    \"\\t.previous\\n\");\n";
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <table file> <source file> [--quiet]\n", argv[0]);
        return 2;
    }

    if (std::strpbrk (argv[1], "\\\"") != nullptr)
    {
        std::fprintf (stderr, "the table file's path must not contain quotes or backslashes: %s\n", argv[1]);
        return 2;
    }

    const bool quiet = argc > 3 && std::strcmp (argv[3], "--quiet") == 0;
    const auto started = std::chrono::steady_clock::now();

    std::vector<float> data (L::totalFloats);
    TableStats stats[6] = { { "mfTables" }, { "lfTables" }, { "hfTables" },
                            { "mfReducedTable" }, { "lfReducedTable" }, { "hfReducedTable" } };

    auto previous = std::make_unique<BlockSolution>();
    auto current = std::make_unique<BlockSolution>();

    for (int rateClass = 0; rateClass < 6; ++rateClass)
    {
        const double fs = sampleRateClasses[rateClass];
        const int c = rateClassTableIndex[rateClass];
        const bool reduced = c < 0;
        const int sections = reduced ? L::reducedSections : L::fullSections;
        const int floatsPerRow = reduced ? L::reducedFloatsPerRow : L::fullFloatsPerRow;

        // Mid band: steps swept upward, each starting from the step below.
        {
            auto setup = makeSetup (mfSectionTypes, sections, fs, reduced);
            for (int s = 1; s < sections; ++s)
                setup.helper[s] = true;
            ChainFitter fitter (setup, fitPointsPerOctave);
            auto& st = stats[reduced ? 3 : 0];

            for (int k = 0; k < L::midSteps; ++k)
            {
                const double hz = midStepHz (k);
                const PrototypeForGain proto = [hz] (double g) { return BandPrototype::midBand (hz, g); };
                solveBlock (fitter, proto, midStart (setup, hz, 0.1), midStart (setup, hz, -0.1),
                            k > 0 ? previous.get() : nullptr, std::log (hz / midStepHz (k - 1)), *current);

                const int block = reduced ? k : c * L::midSteps + k;
                float* out = data.data() + (reduced ? L::mfReducedTableOffset : L::mfTablesOffset)
                             + (size_t) block * rowsPerBlock * floatsPerRow;
                writeBlock (*current, sections, floatsPerRow, setup, out);
                checkBlock (out, floatsPerRow, sections, mfSectionTypes, fs, proto, block, st);
                std::swap (previous, current);
            }
        }

        // Shelving bands.
        for (int high = 0; high < 2; ++high)
        {
            for (int v = 0; v < L::shelfVariants; ++v)
            {
                const int32_t* types = high ? hfSectionTypes : lfSectionTypes;
                // At 48 kHz the 16 kHz shelf is made of two sections; the third stays absent.
                const int used = reduced && high && v == 1 ? 2 : sections;
                auto setup = makeSetup (types, used, fs, reduced);
                int pointsPerOctave = fitPointsPerOctave;
                if (used == 2)
                {
                    // Two sections carry the whole 16 kHz shelf: spread the error evenly, on a grid
                    // fine enough for the third of an octave below 20 kHz.
                    setup.minimaxRounds = 8;
                    pointsPerOctave = 24;
                }
                ChainFitter fitter (setup, pointsPerOctave);
                const PrototypeForGain proto = [high, v] (double g)
                { return high ? BandPrototype::highBand (v, g) : BandPrototype::lowBand (v, g); };

                solveBlock (fitter, proto, shelfStart (setup, high, v, 0.1), shelfStart (setup, high, v, -0.1), nullptr,
                            0.0, *current);

                const int block = reduced ? v : 2 * c + v;
                const size_t offset = reduced ? (high ? L::hfReducedTableOffset : L::lfReducedTableOffset)
                                              : (high ? L::hfTablesOffset : L::lfTablesOffset);
                float* out = data.data() + offset + (size_t) block * rowsPerBlock * floatsPerRow;
                writeBlock (*current, used, floatsPerRow, setup, out);
                checkBlock (out, floatsPerRow, used, types, fs, proto, block, stats[(reduced ? 3 : 0) + 1 + high]);
            }
        }

        if (! quiet)
            std::printf ("rate class %d (%.0f Hz) done after %.1f s\n", rateClass, fs,
                         std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::printf ("band-shape tables: %zu floats in %.1f s; largest deviation from the prototypes (20 Hz..20 kHz):\n",
                 data.size(), seconds);
    bool withinTolerance = true;
    for (int t = 0; t < 6; ++t)
    {
        const auto& s = stats[t];
        const double tolerance = t < 3 ? fullToleranceDb : reducedToleranceDb;
        std::printf ("  %-15s %.4f dB (block %d, row %d)\n", s.name, s.maxErrorDb, s.worstBlock, s.worstRow);
        if (! (s.maxErrorDb <= tolerance))
        {
            std::fprintf (stderr, "%s deviates from its prototypes by more than %.2f dB\n", s.name, tolerance);
            withinTolerance = false;
        }
    }
    if (! withinTolerance)
        return 1;

    if (! writeFile (argv[1], data.data(), data.size() * sizeof (float))
        || ! writeFile (argv[2], nullptr, 0, makeLinkSource (argv[1], data)))
    {
        std::fprintf (stderr, "cannot write the table files\n");
        return 1;
    }

    return 0;
}

#include "engine/ConstantTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The Satin stage's 57 constants: the limits that keep the stage finite and its dry path flat
// at amount 0, and the encoded table against the values in the encoder script.
namespace
{
std::array<double, numStageConstants> loadStage()
{
    std::array<double, numStageConstants> c {};
    loadStageConstants (c.data());
    return c;
}

// The STAGE list of tools/constants/encode_constants.py, in order.
std::vector<double> scriptStageValues()
{
    std::ifstream file (std::string (MERIDAN_SOURCE_DIR) + "/tools/constants/encode_constants.py");
    std::stringstream text;
    text << file.rdbuf();
    const auto source = text.str();

    const auto begin = source.find ("\nSTAGE = [");
    const auto end = source.find ("\n]", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return {};

    std::vector<double> values;
    std::istringstream lines (source.substr (begin + 10, end - begin - 10));
    const std::regex entry (R"(^\s*([-+0-9.eE]+)\s*,)");

    for (std::string line; std::getline (lines, line);)
    {
        std::smatch m;
        if (std::regex_search (line, m, entry))
            values.push_back (std::strtod (m[1].str().c_str(), nullptr));
    }

    return values;
}
} // namespace

TEST (StageConstants, EncodedTableDecodesToTheScriptValues)
{
    const auto script = scriptStageValues();
    const auto c = loadStage();
    ASSERT_EQ (script.size(), (size_t) numStageConstants);

    for (size_t i = 0; i < script.size(); ++i)
        EXPECT_EQ (c[i], script[i]) << "c" << i;
}

TEST (StageConstants, KeepTheStageFinite)
{
    const auto c = loadStage();

    EXPECT_GT (c[0], 0.0) << "level reference: its logarithm is taken";
    EXPECT_GT (c[1], 0.0) << "weight steepness";
    EXPECT_GT (c[22], 0.0) << "Air odd floor: silence would give 0 x exp(+inf)";
    EXPECT_GT (c[49], 0.0) << "Body odd floor";
    EXPECT_GT (c[21], 0.0);
    EXPECT_GT (c[48], 0.0);

    // Every Q, Air's input high-pass Q over the whole amount range (a^3 runs from 0 to 1).
    for (int i : { 8, 15, 18, 32, 34, 39, 45 })
        EXPECT_GT (c[(size_t) i], 0.0) << "Q c" << i;
    for (double a = 0.0; a <= 1.0; a += 0.125)
        EXPECT_GT (c[5] + a * a * a * c[6], 0.0) << "Air input high-pass Q at amount " << a;

    // Input high-passes stay subsonic; every other cutoff lies in the audio band.
    for (int i : { 4, 31 })
    {
        EXPECT_GE (c[(size_t) i], 1.0) << "c" << i;
        EXPECT_LE (c[(size_t) i], 30.0) << "c" << i;
    }
    for (int i : { 7, 14, 16, 17, 19, 20, 33, 38, 43, 44, 46, 47 })
    {
        EXPECT_GE (c[(size_t) i], 20.0) << "c" << i;
        EXPECT_LE (c[(size_t) i], 20000.0) << "c" << i;
    }
}

TEST (StageConstants, DryPathIsFlatAtAmountZero)
{
    const auto c = loadStage();
    EXPECT_EQ (c[2], 0.0) << "Air dry gain";
    EXPECT_EQ (c[9], 0.0) << "Air shelf gain";
    EXPECT_EQ (c[12], 0.0) << "Air shelf-path weight";
    EXPECT_EQ (c[30], 0.0) << "Body dry gain";
    EXPECT_EQ (c[40], 0.0) << "Body second low-pass weight";
}

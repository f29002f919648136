/*
 * Checks that a newly constructed processor exposes exactly 35 parameters.
 */
#include "engine/MeridanChannelProcessor.h"
#include "engine/ParameterIds.h"
#include "engine/ParameterLayout.h"

#include <gtest/gtest.h>

TEST (Smoke, ProcessorConstructs)
{
    MeridanChannelProcessor p;
    EXPECT_EQ (p.getParameters().size(), 35);
}

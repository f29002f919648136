/*
 * Checks the shared meter record and its two lock-free helpers. A fresh record from makeMeterState
 * reports one channel at 44.1 kHz, with every level, packed pair, scope slot and scope index at
 * zero. MeterPairs packs two floats into one 64-bit atomic word, keeping the first in the low 32
 * bits and both bit for bit. MeterRing::append writes at the index and advances it modulo
 * ringSize. readLatest returns the newest values with the oldest first.
 */
#include "engine/MeterState.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (MeterState, NewRecordStartsAtRest)
{
    auto m = makeMeterState();
    EXPECT_EQ (m->numChannels.load(), 1);
    EXPECT_EQ (m->sampleRate.load(), 44100.0);

    for (auto* f : { &m->grDb, &m->grLeftDb, &m->grRightDb, &m->grOffsetDb, &m->inputPeak, &m->outputPeak,
                     &m->inputPeakLeft, &m->inputPeakRight, &m->outputPeakLeft, &m->outputPeakRight,
                     &m->inputRms, &m->outputRms, &m->inputRmsLeft, &m->inputRmsRight,
                     &m->outputRmsLeft, &m->outputRmsRight })
        EXPECT_EQ (f->load(), 0.0f);

    for (auto* pair : { &m->grHistoryPair, &m->inputPeakPair, &m->inputRmsPair, &m->outputPeakPair,
                        &m->outputRmsPair, &m->grPair })
        EXPECT_EQ (pair->load(), 0u);

    for (int i = 0; i < MeterState::ringSize; ++i)
    {
        ASSERT_EQ (m->outputScope[(size_t) i].load(), 0.0f);
        ASSERT_EQ (m->bloomScope[(size_t) i].load(), 0.0f);
    }

    EXPECT_EQ (m->outputScopeIndex.load(), 0);
    EXPECT_EQ (m->bloomScopeIndex.load(), 0);
}

TEST (MeterState, PairsKeepFirstValueInLowHalf)
{
    // The cases include -0.0 and a tiny value, so that a packing which altered the bits would show
    // up.
    const std::pair<float, float> cases[] = { { 0.25f, -3.5f }, { 0.0f, 1.0f }, { -0.0f, 40.0f }, { 1.0e-30f, 7.0f } };

    for (const auto& [a, b] : cases)
    {
        std::atomic<uint64_t> word { 0 };
        MeterPairs::store (word, a, b);
        const auto v = MeterPairs::load (word);
        // memcmp rather than == so that -0.0 coming back as 0.0 counts as a failure.
        EXPECT_EQ (std::memcmp (&v.first, &a, sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (&v.second, &b, sizeof (float)), 0);
        EXPECT_EQ (MeterPairs::low (word.load()), a);
        // The low word must match a pack of the same first value with any second value, so the
        // first float sits alone in the low 32 bits.
        EXPECT_EQ ((uint32_t) (word.load() & 0xffffffffu), (uint32_t) (MeterPairs::pack (a, 0.0f) & 0xffffffffu));
    }
}

TEST (MeterState, RingWrapsAndReadsLatestOldestFirst)
{
    auto m = makeMeterState();

    for (int i = 0; i < MeterState::ringSize; ++i)
        MeterRing::append (m->outputScope, m->outputScopeIndex, (float) i);

    // Writing exactly ringSize values wraps the index to 0, so the next append lands in slot 0.
    EXPECT_EQ (m->outputScopeIndex.load(), 0) << "4096 appends bring the index back to its start";

    MeterRing::append (m->outputScope, m->outputScopeIndex, 5000.0f);
    EXPECT_EQ (m->outputScopeIndex.load(), 1);
    EXPECT_EQ (m->outputScope[0].load(), 5000.0f);

    // Slots hold 5000 at 0 and i at i for 1..4095, with the index at 1. The 2048 newest are slots
    // 2049..4095 followed by slot 0: 2049 first, 4095 second to last and 5000 last.
    std::vector<float> latest (2048);
    MeterRing::readLatest (m->outputScope, m->outputScopeIndex, latest.data(), 2048);
    EXPECT_EQ (latest.back(), 5000.0f);
    EXPECT_EQ (latest[2046], 4095.0f);
    EXPECT_EQ (latest[0], 2049.0f);
}

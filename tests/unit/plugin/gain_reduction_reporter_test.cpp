/*
 * Checks the gain-reduction reporter handed out by the processor's edit-controller extension:
 * which interface IDs it answers, the reference counts on what it returns, the value it reads from
 * the shared meter record, and that a reporter still works after the processor that made it is
 * gone.
 */
#include "plugin/GainReductionReporter.h"
#include "plugin/MeridanChannelProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
Presonus::IGainReductionInfo* queryReporter (ConsoleVST3Extensions& ext)
{
    // Seeded with a non-null value, so a query that never writes the out pointer shows up instead
    // of passing for null.
    void* obj = reinterpret_cast<void*> (0x1);
    const auto result = ext.queryIEditController (Presonus::IGainReductionInfo_iid, &obj);
    EXPECT_EQ (result, Steinberg::kResultOk);
    return static_cast<Presonus::IGainReductionInfo*> (obj);
}
} // namespace

TEST (GainReductionReporter, ExtensionAnswersOnlyTheGainReductionQuery)
{
    auto meters = makeMeterState();
    ConsoleVST3Extensions ext (meters);

    auto* reporter = queryReporter (ext);
    ASSERT_NE (reporter, nullptr);
    // A new reporter comes back with a count of 1, owned by the caller: addRef takes it to 2 and
    // release brings it back to 1.
    EXPECT_EQ (reporter->addRef(), 2u);
    EXPECT_EQ (reporter->release(), 1u);

    // Every query makes a new reporter.
    auto* second = queryReporter (ext);
    EXPECT_NE (second, reporter);
    second->release();

    const Steinberg::TUID other = INLINE_UID (0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321);
    // An unknown ID and the base interface ID are both refused, and each refusal writes null over
    // the seeded pointer.
    for (const auto* iid : { &other, &Steinberg::FUnknown_iid })
    {
        void* obj = reinterpret_cast<void*> (0x1);
        EXPECT_EQ (ext.queryIEditController (*iid, &obj), Steinberg::kNoInterface);
        EXPECT_EQ (obj, nullptr);
    }

    void* obj = reinterpret_cast<void*> (0x1);
    EXPECT_EQ (ext.queryIEditController (nullptr, &obj), Steinberg::kNoInterface);
    EXPECT_EQ (obj, nullptr);

    EXPECT_EQ (reporter->release(), 0u) << "the last release deletes the reporter";
}

TEST (GainReductionReporter, QueryInterfaceAndValue)
{
    auto meters = makeMeterState();
    ConsoleVST3Extensions ext (meters);
    auto* reporter = queryReporter (ext);

    void* same = nullptr;
    // Asking the reporter for the base ID or its own ID returns the reporter and adds a reference
    // each time, so 1 becomes 3 and the two releases below bring it back to 1.
    EXPECT_EQ (reporter->queryInterface (Steinberg::FUnknown_iid, &same), Steinberg::kResultOk);
    EXPECT_EQ (same, reporter);
    EXPECT_EQ (reporter->queryInterface (Presonus::IGainReductionInfo_iid, &same), Steinberg::kResultOk);
    EXPECT_EQ (same, reporter);
    EXPECT_EQ (reporter->release(), 2u);
    EXPECT_EQ (reporter->release(), 1u);

    const Steinberg::TUID other = INLINE_UID (1, 2, 3, 4);
    void* none = reinterpret_cast<void*> (0x1);
    EXPECT_EQ (reporter->queryInterface (other, &none), Steinberg::kNoInterface);
    EXPECT_EQ (none, nullptr);

    // The value is the negated sum of grDb and grOffsetDb: 0 gives -0.0, grDb 6 gives -6, and an
    // added offset of 1.5 gives -7.5.
    const double atRest = reporter->getGainReductionValueInDb();
    EXPECT_EQ (atRest, 0.0);
    EXPECT_TRUE (std::signbit (atRest)) << "negation of zero";

    meters->grDb.store (6.0f);
    EXPECT_DOUBLE_EQ (reporter->getGainReductionValueInDb(), -6.0);
    meters->grOffsetDb.store (1.5f);
    EXPECT_DOUBLE_EQ (reporter->getGainReductionValueInDb(), -7.5);

    EXPECT_EQ (reporter->release(), 0u);
}

TEST (GainReductionReporter, OutlivesTheProcessor)
{
    Presonus::IGainReductionInfo* reporter = nullptr;
    {
        // The reporter still reads 4.25 after the processor is destroyed, so it keeps the meter
        // record alive on its own.
        MeridanChannelProcessor p;
        p.meterState->grDb.store (4.25f);
        void* obj = nullptr;
        ASSERT_EQ (p.queryIEditController (Presonus::IGainReductionInfo_iid, &obj), Steinberg::kResultOk);
        reporter = static_cast<Presonus::IGainReductionInfo*> (obj);
    }

    EXPECT_DOUBLE_EQ (reporter->getGainReductionValueInDb(), -4.25);
    EXPECT_EQ (reporter->release(), 0u);
}

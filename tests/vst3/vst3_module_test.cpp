// The VST3 module driven through the SDK's interfaces only, the way a host without JUCE sees it:
// the factory, the class ids, the parameter flags, the gain-reduction query on the edit
// controller, the "Comp GR" values that arrive as output parameter changes, and calls longer than
// the host announced.
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/vst3/Vst3Harness.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "pluginterfaces/vst/vsttypes.h"
#include "juce_audio_processors/format_types/pslextensions/ipslgainreduction.h"

using namespace Steinberg;
using namespace Vst3Harness;

namespace
{
// Holds one parameter's points in the order they were added; the plug-in reads them through
// getPoint and writes them through addPoint.
class ValueQueue final : public Vst::IParamValueQueue
{
public:
    explicit ValueQueue (Vst::ParamID paramId) : id (paramId) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    // Any index outside 0..count-1 is refused with kInvalidArgument, so a plug-in that reads past
    // the end gets an error instead of reading past the vector.
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;

        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }

    // The new point's index is the count before the append, so the first point gets 0 and the
    // second 1; points are not sorted by offset and equal offsets are not merged.
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        index = getPointCount();
        points.emplace_back (sampleOffset, value);
        return kResultOk;
    }

    STATIC_OBJECT (Vst::IParamValueQueue)

    Vst::ParamID id;
    // Each pair is (sample offset within the block, normalised value).
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

// One queue per parameter id, in the order the ids first appear; the same class serves as the
// input list the test fills with set and as the output list the plug-in fills through
// addParameterData.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    // The reserved capacity is also the limit addParameterData checks, so the vector never grows
    // and the queue pointers it hands out stay valid; clear keeps this capacity.
    ParameterChanges() { queues.reserve (64); }

    void clear() { queues.clear(); }

    // Adds one point at sample offset 0, reusing the id's queue if it has one, so two sets of one
    // id in a block give two points and lastValueOf returns the later.
    void set (Vst::ParamID id, Vst::ParamValue value)
    {
        int32 index = 0;
        addParameterData (id, index)->addPoint (0, value, index);
    }

    // Returns the last point of the first queue with this id; an id with no queue, or one with no
    // points, gives nullopt, which the gain-reduction test reads as "not sent in this block".
    std::optional<Vst::ParamValue> lastValueOf (Vst::ParamID id) const
    {
        for (const auto& q : queues)
            if (q.id == id && ! q.points.empty())
                return q.points.back().second;

        return std::nullopt;
    }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    // An out-of-range index gives nullptr rather than a queue.
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
    }

    // A known id returns its existing queue and index, so repeated calls for one id never create
    // duplicate queues.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i].id == id)
            {
                index = (int32) i;
                return &queues[i];
            }

        // With 64 reserved, the 65th distinct id in one block is refused with nullptr.
        if (queues.size() == queues.capacity())
            return nullptr; // never reallocate: the plug-in may hold queue pointers during a call

        index = (int32) queues.size();
        queues.emplace_back (id);
        return &queues.back();
    }

    STATIC_OBJECT (Vst::IParameterChanges)

private:
    std::vector<ValueQueue> queues;
};


// Scans by title, comparing the ASCII form of each title, and returns the first match with its
// info; on no match it returns -1 and info holds whatever the last successful read left in it.
int findParameter (Vst::IEditController& controller, const char* title, Vst::ParameterInfo& info)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
        if (controller.getParameterInfo (i, info) == kResultOk && ascii (info.title) == title)
            return i;

    return -1;
}
} // namespace

// The factory must list exactly two classes, the processor at index 0 and the controller at index
// 1, with the same name, vendor, version and SDK version string.
TEST_F (Vst3Module, FactoryListsTheProcessorAndTheController)
{
    PFactoryInfo factoryInfo {};
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Tolva Audio");

    ASSERT_EQ (factory->countClasses(), 2);

    // The class categories and versions come from getClassInfo2, which needs the second factory
    // interface; a null result stops the test before any class is read.
    auto factory2 = queryFrom<IPluginFactory2> (factory);
    ASSERT_NE (factory2, nullptr);

    struct Expected
    {
        const FUID& cid;
        const char* category;
    };

    // The array order is the factory's class order, so expected[i] is checked against class index
    // i.
    const Expected expected[] = { { processorCid, kVstAudioEffectClass }, { controllerCid, kVstComponentControllerClass } };

    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);

        // The TUID is turned into an FUID so that the 16 id bytes are compared, not addresses.
        EXPECT_TRUE (FUID::fromTUID (info.cid) == expected[i].cid);
        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_STREQ (info.name, "Meridan Channel");
        EXPECT_STREQ (info.subCategories, "Fx");
        EXPECT_STREQ (info.vendor, "Tolva Audio");
        EXPECT_STREQ (info.version, "1.1.0");
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
    }

    // These checks tie the SDK constants to their literal text, so the loop above checks the exact
    // category strings a host matches on.
    EXPECT_STREQ (expected[0].category, "Audio Module Class");
    EXPECT_STREQ (expected[1].category, "Component Controller Class");
}

TEST_F (Vst3Module, ParameterFlagsAsAHostReadsThem)
{
    Instance plugin (*factory, host, handler);
    ASSERT_TRUE (plugin.valid());

    // The loops below rely on this count: index 34 is the last parameter.
    ASSERT_EQ (plugin.controller->getParameterCount(), 35);

    // Only these titles may lack kCanAutomate; every other writable parameter must have it.
    const std::vector<std::string> notAutomatable { "Look-Ahead", "Oversampling", "Oversampling (Offline)",
                                                    "Bloom Engine", "Oversampling Phase" };
    int bypassCount = 0;

    for (int32 i = 0; i < 35; ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (plugin.controller->getParameterInfo (i, info), kResultOk);
        const auto title = ascii (info.title);
        SCOPED_TRACE (title);

        // The meter's flags must equal kIsReadOnly exactly, so it can be neither automated nor
        // taken for a bypass.
        if (i == 34)
        {
            EXPECT_EQ (title, "Comp GR");
            EXPECT_EQ (info.flags, (int32) Vst::ParameterInfo::kIsReadOnly);
            EXPECT_EQ (ascii (info.units), "dB");
            continue;
        }

        const bool automatable = std::find (notAutomatable.begin(), notAutomatable.end(), title) == notAutomatable.end();
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kCanAutomate) != 0, automatable);
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsReadOnly, 0);

        // A second parameter with the bypass flag would raise bypassCount above 1; the one allowed
        // must be "Bypass" at index 31.
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
        {
            ++bypassCount;
            EXPECT_EQ (title, "Bypass");
            EXPECT_EQ (i, 31);
        }
    }

    EXPECT_EQ (bypassCount, 1);
}

TEST_F (Vst3Module, EditControllerAnswersTheGainReductionQuery)
{
    Instance plugin (*factory, host, handler);
    ASSERT_TRUE (plugin.valid());

    void* obj = nullptr;
    ASSERT_EQ (plugin.controller->queryInterface (Presonus::IGainReductionInfo::iid, &obj), kResultOk);
    ASSERT_NE (obj, nullptr);
    auto* reporter = static_cast<Presonus::IGainReductionInfo*> (obj);

    // Gain reduction is reported as zero or negative dB, even before any audio has been processed.
    EXPECT_LE (reporter->getGainReductionValueInDb(), 0.0);
    // The query's own reference makes the count 1, so addRef gives 2 and release brings it back to
    // 1.
    EXPECT_EQ (reporter->addRef(), 2u);
    EXPECT_EQ (reporter->release(), 1u);

    // The reporter answers for itself too.
    void* again = nullptr;
    // Asking the reporter for its own id returns the same object and adds a reference, which this
    // release takes back to 1.
    EXPECT_EQ (reporter->queryInterface (Presonus::IGainReductionInfo_iid, &again), kResultOk);
    EXPECT_EQ (again, obj);
    EXPECT_EQ (reporter->release(), 1u);

    // Every query hands out a reporter of its own.
    void* second = nullptr;
    // A second query gives a distinct object whose count starts at 1, so one release drops it to
    // 0.
    ASSERT_EQ (plugin.controller->queryInterface (Presonus::IGainReductionInfo::iid, &second), kResultOk);
    EXPECT_NE (second, obj);
    EXPECT_EQ (static_cast<Presonus::IGainReductionInfo*> (second)->release(), 0u);

    // The first reporter's last reference goes here; neither reporter may be used after this.
    EXPECT_EQ (reporter->release(), 0u);

    // An interface the controller does not implement: refused with a null object. The plug-in's
    // extension answers kNoInterface, but JUCE 7.0.5's controller then returns its own answer for
    // ids it does not know, which is kResultFalse.
    void* unrelated = reinterpret_cast<void*> (1);
    // unrelated starts non-null so that the check below shows the controller clearing it on
    // refusal.
    const auto refusal = plugin.controller->queryInterface (Vst::IAudioProcessor::iid, &unrelated);
    EXPECT_TRUE (refusal == kNoInterface || refusal == kResultFalse) << refusal;
    EXPECT_EQ (unrelated, nullptr);
}

namespace
{
// A stereo instance prepared for blocks of `blockSize` samples, active and processing.
std::unique_ptr<Instance> preparedStereoInstance (IPluginFactory& factory, TestHost& host, TestComponentHandler& handler,
                                                  int32 blockSize, double sampleRate)
{
    // Returns nullptr at the first failing step, so callers only check for null; setupProcessing
    // comes before setActive because VST3 takes the processing setup while the component is
    // inactive.
    auto plugin = std::make_unique<Instance> (factory, host, handler);

    if (! plugin->valid())
        return nullptr;

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };

    if (plugin->processor->setBusArrangements (&stereo, 1, &stereo, 1) != kResultTrue
        || plugin->component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
        || plugin->component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk
        || plugin->processor->setupProcessing (setup) != kResultOk
        || plugin->component->setActive (true) != kResultOk)
        return nullptr;

    // The result of setProcessing is not checked; the tests see a failure only through process.
    plugin->processor->setProcessing (true);
    return plugin;
}

// Separate stereo input and output buffers of `length` samples filled with `fill`, described as a
// host describes its buses.
struct StereoBuses
{
    // Both the inputs and the outputs start as `fill`; the pointer arrays point into the vectors,
    // which is why copying is deleted: a copy would still point at the original's buffers.
    StereoBuses (size_t length, float fill)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            in[ch].assign (length, fill);
            out[ch].assign (length, fill);
            inPtrs[ch] = in[ch].data();
            outPtrs[ch] = out[ch].data();
        }

        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inPtrs;
        outBus.channelBuffers32 = outPtrs;
    }

    StereoBuses (const StereoBuses&) = delete;
    StereoBuses& operator= (const StereoBuses&) = delete;

    std::vector<float> in[2], out[2];
    float* inPtrs[2] {};
    float* outPtrs[2] {};
    Vst::AudioBusBuffers inBus {}, outBus {};
};

// One process call over one input and one output bus, in 32-bit samples.
Vst::ProcessData processDataFor (Vst::AudioBusBuffers& in, Vst::AudioBusBuffers& out, int32 numSamples,
                                 Vst::ProcessContext& context)
{
    // Zero-initialised, so there are no parameter changes or events unless the caller sets them;
    // only the addresses of in, out and context are stored, so they must outlive the returned
    // data.
    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.processContext = &context;
    return data;
}

// Runs a stereo signal through the instance in calls of the given lengths (cycled), with separate
// input and output buffers that each carry a guard zone past the call's end. Counts the
// allocations made on the calling thread from call `countFrom` on.
struct HostRun
{
    // output collects the first n samples of each call per channel; guardZoneWrites sums, over
    // every call, the samples past `longest` that no longer hold guardValue, so one stray write is
    // counted again on each later call.
    std::vector<float> output[2];
    int failedCalls = 0;
    int guardZoneWrites = 0;
    int allocationsInSteadyState = 0;
};

HostRun runThroughHost (Vst::IAudioProcessor& processor, const std::vector<float>& signal,
                        const std::vector<int32>& callLengths, int countFrom)
{
    // For call lengths {512}, each buffer holds 512 + 4096 = 4608 samples, and samples 512..4607
    // must keep guardValue throughout.
    constexpr int32 guard = 4096;
    constexpr float guardValue = 12345.0f;
    // The buffers are sized from the longest call, so every call fits and the guard zone starts at
    // the same place for all of them.
    const auto longest = *std::max_element (callLengths.begin(), callLengths.end());

    HostRun run;
    StereoBuses buses ((size_t) (longest + guard), guardValue);
    auto& in = buses.in;
    auto& out = buses.out;

    // Reserving before counting starts keeps the appends during counted calls from showing up as
    // allocations.
    for (auto& output : run.output)
        output.reserve (signal.size());

    Vst::ProcessContext context {};
    context.sampleRate = 48000.0;

    // The scope is created at call countFrom and lives until the run ends, so the earlier calls
    // act as warm-up and are not counted.
    std::optional<AllocationCounter::Scope> counting;
    size_t position = 0;

    for (int call = 0; position < signal.size(); ++call)
    {
        if (call == countFrom)
            counting.emplace();

        // Call lengths repeat in a cycle: with {8B, 2B, B, 3B}, call 5 uses index 1, which is 2B;
        // the last call is cut to whatever signal remains.
        const auto n = (int32) std::min<size_t> ((size_t) callLengths[(size_t) call % callLengths.size()], signal.size() - position);

        for (int32 i = 0; i < n; ++i)
        {
            in[0][(size_t) i] = signal[position + (size_t) i];
            // The right channel is -0.5 times the left, so a swap or mix-up of channels changes
            // the output.
            in[1][(size_t) i] = -0.5f * signal[position + (size_t) i];
        }

        auto data = processDataFor (buses.inBus, buses.outBus, n, context);

        if (processor.process (data) != kResultOk)
            ++run.failedCalls;

        // The transport position advances by the samples just processed, as a host's would.
        context.projectTimeSamples += n;

        for (int ch = 0; ch < 2; ++ch)
        {
            run.output[ch].insert (run.output[ch].end(), out[ch].begin(), out[ch].begin() + n);
            // Both the input and the output guard zones are checked, so a write past numSamples
            // into either buffer is caught.
            run.guardZoneWrites += (int) std::count_if (in[ch].begin() + longest, in[ch].end(), [] (float x) { return x != guardValue; });
            run.guardZoneWrites += (int) std::count_if (out[ch].begin() + longest, out[ch].end(), [] (float x) { return x != guardValue; });
        }

        position += (size_t) n;
    }

    // Both allocations and releases count, so a freeing path also breaks the zero expectations.
    if (counting.has_value())
        run.allocationsInSteadyState = counting->count() + counting->releases();

    return run;
}
} // namespace

TEST_F (Vst3Module, CompGrIsSentFirstThenOnlyWhenItMovesMoreThanFiveThousandthsOfADecibel)
{
    constexpr int32 blockSize = 512;
    constexpr double sampleRate = 48000.0;
    // The compressor is switched on at block 5 and off at block 200 of 260, giving silent blocks
    // before, a long compressing stretch, and blocks after it is switched off.
    constexpr int compressorOnBlock = 5;
    constexpr int compressorOffBlock = 200;
    constexpr int numBlocks = 260;

    auto plugin = preparedStereoInstance (*factory, host, handler, blockSize, sampleRate);
    ASSERT_NE (plugin, nullptr);

    Vst::ParameterInfo meterInfo {}, compOnInfo {}, threshInfo {};
    ASSERT_EQ (findParameter (*plugin->controller, "Comp GR", meterInfo), 34);
    ASSERT_GE (findParameter (*plugin->controller, "Comp On", compOnInfo), 0);
    ASSERT_GE (findParameter (*plugin->controller, "Comp Threshold", threshInfo), 0);

    void* obj = nullptr;
    // The reporter is taken before processing; the audio thread reads it after each block, as a
    // host's meter would.
    ASSERT_EQ (plugin->controller->queryInterface (Presonus::IGainReductionInfo::iid, &obj), kResultOk);
    auto* reporter = static_cast<Presonus::IGainReductionInfo*> (obj);


    struct BlockRecord
    {
        std::optional<double> sent; // normalised "Comp GR" value sent in this block
        float grDb = 0.0f;          // what the reporter read after the block
    };

    // Each block writes only its own record; join makes all of them visible to the main thread
    // before they are read.
    std::vector<BlockRecord> records ((size_t) numBlocks);
    std::atomic<int> processFailures { 0 };

    // The blocks run on a thread of their own, as a host's audio thread.
    std::thread audio ([&]
    {
        // The buffers start at zero; the output is not examined in this test.
        StereoBuses buses ((size_t) blockSize, 0.0f);
        auto& in = buses.in;

        ParameterChanges inputChanges, outputChanges;
        Vst::ProcessContext context {};
        context.sampleRate = sampleRate;

        for (int b = 0; b < numBlocks; ++b)
        {
            // Both lists are cleared each block, so lastValueOf sees only what the plug-in sent in
            // this block.
            inputChanges.clear();
            outputChanges.clear();

            if (b == compressorOnBlock)
            {
                inputChanges.set (compOnInfo.id, 1.0);
                inputChanges.set (threshInfo.id, 0.0); // -50 dB
            }

            if (b == compressorOffBlock)
                inputChanges.set (compOnInfo.id, 0.0);

            // Silence before the compressor is on, then a 1 kHz sine at 0.5 on the left and 0.4 on
            // the right.
            const bool loud = b >= compressorOnBlock;
            for (int i = 0; i < blockSize; ++i)
            {
                // t counts samples from the start of the run, so the sine's phase continues across
                // blocks: sample 0 of block 1 is at t = 512/48000.
                const double t = (double) (b * blockSize + i) / sampleRate;
                const float s = loud ? 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * 1000.0 * t) : 0.0f;
                in[0][(size_t) i] = s;
                in[1][(size_t) i] = 0.8f * s;
            }

            auto data = processDataFor (buses.inBus, buses.outBus, blockSize, context);
            data.inputParameterChanges = &inputChanges;
            data.outputParameterChanges = &outputChanges;

            if (plugin->processor->process (data) != kResultOk)
                ++processFailures;

            context.projectTimeSamples += blockSize;
            records[(size_t) b].sent = outputChanges.lastValueOf (meterInfo.id);
            // The reporter gives a non-positive dB value; negating it stores the reduction as a
            // positive amount, so a report of -6 dB is recorded as 6.
            records[(size_t) b].grDb = (float) -reporter->getGainReductionValueInDb();
        }
    });

    audio.join();
    EXPECT_EQ (processFailures.load(), 0);

    ASSERT_TRUE (records[0].sent.has_value()) << "the first block always sends";
    EXPECT_NEAR (*records[0].sent, 0.0, 1.0e-9);

    // lastSent follows what the plug-in last sent, starting from the value read after block 0.
    float lastSent = records[0].grDb;
    int sendsWhileCompressing = 0, quietBlocksWhileCompressing = 0;
    float largestGr = 0.0f;

    for (int b = 1; b < numBlocks; ++b)
    {
        SCOPED_TRACE ("block " + std::to_string (b));
        const auto& r = records[(size_t) b];
        // With 2.000 dB last sent, a reading of 2.004 has not moved and must not be sent; 2.006
        // has moved and must be sent.
        const bool moved = std::abs (r.grDb - lastSent) > 0.005f;

        EXPECT_EQ (r.sent.has_value(), moved) << "GR " << r.grDb << " dB, last sent " << lastSent << " dB";

        if (r.sent.has_value())
        {
            // Sent as the meter's normalised value (0..40 dB in steps of 0.01 dB).
            EXPECT_NEAR (*r.sent * 40.0, std::min (40.0f, std::max (0.0f, r.grDb)), 0.0051);
            // lastSent changes only on a send, so slow drift builds up: at 0.003 dB per block, the
            // second block reaches 0.006 and is sent.
            lastSent = r.grDb;
        }

        // The switch-on and switch-off blocks fall into neither branch, so the change that happens
        // within them is left unchecked.
        if (b > compressorOnBlock && b < compressorOffBlock)
        {
            largestGr = std::max (largestGr, r.grDb);
            (r.sent.has_value() ? sendsWhileCompressing : quietBlocksWhileCompressing) += 1;
        }
        else if (b < compressorOnBlock || b > compressorOffBlock)
        {
            // The comparison is exact: any gain reduction at all while the compressor is off
            // fails.
            EXPECT_EQ (r.grDb, 0.0f) << "no gain reduction while the compressor is off";
        }
    }

    // These values go into the test report, so a run that passes can still be inspected.
    RecordProperty ("largestGrDb", std::to_string (largestGr));
    RecordProperty ("sendsWhileCompressing", sendsWhileCompressing);
    RecordProperty ("quietBlocksWhileCompressing", quietBlocksWhileCompressing);

    // The run is only meaningful when the compressor actually reduced gain and then settled.
    EXPECT_GT (largestGr, 3.0f);
    EXPECT_GE (sendsWhileCompressing, 3);
    EXPECT_GE (quietBlocksWhileCompressing, 1);

    // Processing stops before the final reading, so that reading cannot change under the test.
    plugin->processor->setProcessing (false);
    plugin->component->setActive (false);

    // The reporter holds its own share of the meters: it outlives the instance.
    const double lastValue = reporter->getGainReductionValueInDb();
    // Destroying the instance must leave the reporter working and still returning the same value.
    plugin.reset();
    EXPECT_EQ (reporter->getGainReductionValueInDb(), lastValue);
    // This releases the last reference to the reporter.
    EXPECT_EQ (reporter->release(), 0u);
}

// A host that sends more samples than setupProcessing announced (which the VST3 rules forbid)
// gets them processed in pieces of the announced size: no memory is touched past the buffers,
// the output is what calls of the announced size give, and the wrapper allocates nothing.
TEST_F (Vst3Module, CallsLongerThanThePreparedBlockRunInPreparedPieces)
{
    // The signal is 64 blocks of 256 samples, 16384 samples in all.
    constexpr int32 blockSize = 256;
    constexpr int numSamples = 64 * blockSize;

    // A 997 Hz sine plus a 0.9 spike every 1000 samples; since 1000 is not a multiple of 256, the
    // spikes land at different offsets within the blocks.
    std::vector<float> signal ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        signal[(size_t) i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * 997.0 * i / 48000.0)
                             + (i % 1000 == 0 ? 0.9f : 0.0f);

    // Calls of the prepared size: the reference, and the steady state of the normal path.
    auto reference = preparedStereoInstance (*factory, host, handler, blockSize, 48000.0);
    ASSERT_NE (reference, nullptr);
    HostRun expected;
    // Each run is on a fresh thread, so the per-thread allocation count sees only that run;
    // counting starts at call 4.
    std::thread ([&] { expected = runThroughHost (*reference->processor, signal, { blockSize }, 4); }).join();
    EXPECT_EQ (expected.failedCalls, 0);
    EXPECT_EQ (expected.allocationsInSteadyState, 0) << "allocations at the prepared size";

    // Each list repeats in a cycle; 2B + 37 = 549 and 3B - 5 = 763 are not multiples of 256, so
    // they leave a shorter last piece.
    const std::vector<int32> lengths[] = { { 2 * blockSize }, { 8 * blockSize }, { 8 * blockSize, 2 * blockSize, blockSize, 3 * blockSize },
                                           { 2 * blockSize + 37 }, { 3 * blockSize - 5 } };

    for (const auto& callLengths : lengths)
    {
        SCOPED_TRACE ("first call length " + std::to_string (callLengths[0]));
        auto plugin = preparedStereoInstance (*factory, host, handler, blockSize, 48000.0);
        ASSERT_NE (plugin, nullptr);

        HostRun actual;
        // Counting starts after one full cycle of lengths, so for the four-length list it starts
        // at call 4.
        std::thread ([&] { actual = runThroughHost (*plugin->processor, signal, callLengths, (int) callLengths.size()); }).join();

        EXPECT_EQ (actual.failedCalls, 0);
        EXPECT_EQ (actual.guardZoneWrites, 0);
        EXPECT_EQ (actual.allocationsInSteadyState, 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Both runs cover the whole signal, so the sizes must match before the samples are
            // compared.
            ASSERT_EQ (actual.output[ch].size(), expected.output[ch].size());
            EXPECT_TRUE (std::all_of (actual.output[ch].begin(), actual.output[ch].end(), [] (float x) { return std::isfinite (x); }));
            // The comparison is exact: the output must be bit-identical to the run with calls of
            // the prepared size.
            EXPECT_TRUE (actual.output[ch] == expected.output[ch]) << "channel " << ch;
        }

        // Each instance stops processing and is deactivated before it is destroyed at the end of
        // its loop turn.
        plugin->processor->setProcessing (false);
        plugin->component->setActive (false);
    }

    reference->processor->setProcessing (false);
    reference->component->setActive (false);
}

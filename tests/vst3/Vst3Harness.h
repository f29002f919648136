/*
 * A test suite built on `Vst3Module` loads the module once in `SetUpTestSuite`, and each test's
 * `SetUp` fails at once if loading, entry or the factory failed. A test then builds `Instance`
 * objects from the shared factory, its fixture's `TestHost` and its `TestComponentHandler`. Each
 * `Instance` is destroyed before `TearDownTestSuite` releases the factory and closes the module.
 * The host objects ignore reference counts, so they must outlive every instance that holds them.
 */
#pragma once

// The harness of the direct VST3 tests: the module opened with dlopen and entered as a host enters
// it, a minimal host context, and instances set up from the factory the way a host sets them up.
// The SDK's interface ids are defined once, in Vst3InterfaceIds.cpp.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace Vst3Harness
{
using namespace Steinberg;

// Packs four characters into one word with the first in the top byte, for example "ABCD" to
// 0x41424344; the `uint8` casts stop characters with the high bit set from sign-extending. The
// array size of 5 admits only four-character literals.
constexpr uint32 fourCC (const char (&c)[5])
{
    return ((uint32) (uint8) c[0] << 24) | ((uint32) (uint8) c[1] << 16) | ((uint32) (uint8) c[2] << 8) | (uint32) (uint8) c[3];
}

// The two class ids differ only in their second word; `Instance` checks that the component reports
// `controllerCid` as its controller.
inline const FUID processorCid (0xABCDEF01, 0x9182FAEB, fourCC ("Tolv"), fourCC ("Mdn1"));
inline const FUID controllerCid (0xABCDEF01, 0x1234ABCD, fourCC ("Tolv"), fourCC ("Mdn1"));

// Narrows at most 128 UTF-16 units by plain casts, so it reads only ASCII text faithfully; `text`
// must not be null.
inline std::string ascii (const Vst::TChar* text)
{
    std::string s;

    for (int i = 0; i < 128 && text[i] != 0; ++i)
        s += (char) text[i];

    return s;
}

// Objects the test owns for the whole run: reference counting is a formality.
#define STATIC_REFCOUNT                                            \
    uint32 PLUGIN_API addRef() override { return 1; }              \
    uint32 PLUGIN_API release() override { return 1; }

// Such an object answering for FUnknown and its one interface.
#define STATIC_OBJECT(Interface)                                                                         \
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override                              \
    {                                                                                                    \
        const bool known = FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Interface::iid); \
        *obj = known ? this : nullptr;                                                                   \
        return known ? kResultOk : kNoInterface;                                                         \
    }                                                                                                    \
    STATIC_REFCOUNT

class TestHost final : public Vst::IHostApplication
{
public:
    // Copies the name with its terminator into the 128-unit buffer; the name is shorter than the
    // buffer, so the copy ends at the `break`.
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "Meridan module test";
        for (int i = 0; i < 128; ++i)
            if ((name[i] = (Vst::TChar) text[i]) == 0)
                break;

        return kResultOk;
    }

    // Refuses every request, clearing the output first.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    STATIC_OBJECT (Vst::IHostApplication)
};

// Accepts every edit and restart request without recording anything.
class TestComponentHandler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    STATIC_OBJECT (Vst::IComponentHandler)
};

template <typename Interface>
IPtr<Interface> queryFrom (FUnknown* object)
{
    Interface* result = nullptr;

    // On success `queryInterface` has already added a reference, which `owned` adopts without
    // adding another; a null object or a failed query gives a null pointer.
    if (object != nullptr && object->queryInterface (Interface::iid, (void**) &result) == kResultOk && result != nullptr)
        return owned (result);

    return nullptr;
}

// One plug-in instance set up as a host does it: component and controller created from the
// factory, initialised with the host context, and connected to each other both ways.
struct Instance
{
    // A failed `createInstance` returns early and leaves the remaining members null, which `valid`
    // reports; the `EXPECT` checks record failures but let setup continue.
    Instance (IPluginFactory& factory, TestHost& host, TestComponentHandler& handler)
    {
        Vst::IComponent* rawComponent = nullptr;
        if (factory.createInstance (processorCid.toTUID(), Vst::IComponent::iid, (void**) &rawComponent) != kResultOk)
            return;

        component = owned (rawComponent);
        EXPECT_EQ (component->initialize (&host), kResultOk);

        // Zeroed so a failed call leaves an all-zero id rather than garbage.
        TUID controllerClass {};
        EXPECT_EQ (component->getControllerClassId (controllerClass), kResultOk);
        EXPECT_TRUE (FUID::fromTUID (controllerClass) == controllerCid);

        Vst::IEditController* rawController = nullptr;
        // The controller is created from the id the component reported, not from `controllerCid`.
        if (factory.createInstance (controllerClass, Vst::IEditController::iid, (void**) &rawController) != kResultOk)
            return;

        controller = owned (rawController);
        EXPECT_EQ (controller->initialize (&host), kResultOk);
        EXPECT_EQ (controller->setComponentHandler (&handler), kResultOk);

        processor = queryFrom<Vst::IAudioProcessor> (component);
        componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            EXPECT_EQ (componentPoint->connect (controllerPoint), kResultOk);
            EXPECT_EQ (controllerPoint->connect (componentPoint), kResultOk);
        }
    }

    // Undoes the setup in reverse: disconnect both ways, drop the queried interfaces, then
    // terminate the controller before the component; the two owning pointers release after this
    // body.
    ~Instance()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        componentPoint = nullptr;
        controllerPoint = nullptr;
        processor = nullptr;

        if (controller != nullptr)
            controller->terminate();

        if (component != nullptr)
            component->terminate();
    }

    bool valid() const { return processor != nullptr && controller != nullptr && componentPoint != nullptr && controllerPoint != nullptr; }

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IConnectionPoint> componentPoint;
    IPtr<Vst::IConnectionPoint> controllerPoint;
};

class Vst3Module : public ::testing::Test
{
public:
    // `RTLD_NOW` makes an unresolved symbol fail the `dlopen` itself; any failure here only leaves
    // state that `SetUp` reports in each test.
    static void SetUpTestSuite()
    {
        handle = dlopen (MERIDAN_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        if (auto entry = (bool (*) (void*)) dlsym (handle, "ModuleEntry"))
            entered = entry (handle);

        // The factory comes with a reference that `TearDownTestSuite` releases.
        if (auto getFactory = (IPluginFactory * (PLUGIN_API*) ()) dlsym (handle, "GetPluginFactory"))
            factory = getFactory();
    }

    static void TearDownTestSuite()
    {
        // The factory is released before `ModuleExit` and `dlclose`, while the module's code is
        // still loaded.
        if (factory != nullptr)
            factory->release();

        factory = nullptr;

        if (handle != nullptr)
        {
            // `ModuleExit` runs only when `ModuleEntry` succeeded.
            if (entered)
                if (auto exit = (bool (*)()) dlsym (handle, "ModuleExit"))
                    exit();

            dlclose (handle);
        }

        // Reset so a later suite using this fixture loads afresh.
        handle = nullptr;
        entered = false;
    }

protected:
    void SetUp() override
    {
        ASSERT_NE (handle, nullptr) << "dlopen failed: " << MERIDAN_VST3_MODULE;
        ASSERT_TRUE (entered) << "ModuleEntry failed";
        ASSERT_NE (factory, nullptr) << "GetPluginFactory returned nothing";
    }

    // Shared by every test in the suite, and valid only between `SetUpTestSuite` and
    // `TearDownTestSuite`.
    static inline void* handle = nullptr;
    static inline bool entered = false;
    static inline IPluginFactory* factory = nullptr;

    TestHost host;
    TestComponentHandler handler;
};
} // namespace Vst3Harness

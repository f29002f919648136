// Editor views of two instances attached to frames that share one host run loop, as a host built
// on the framework hands them out: the plug-in's event handler (its descriptors and any timer) must
// stay on that loop while any view is attached, and leave it when the last one detaches. Each view
// gets a real X parent window, so the test needs a display: CTest runs it under xvfb-run
// (Vst3ViewOnDisplay) and it skips without one.
#include "tests/vst3/Vst3Harness.h"

#include "pluginterfaces/gui/iplugview.h"

#include "tests/support/WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Vst3Harness;

namespace
{
// What a host run loop holds for its clients at one moment.
struct RunLoopRegistrations
{
    std::multiset<std::pair<Linux::FileDescriptor, Linux::IEventHandler*>> handlers;
    std::multiset<std::pair<Linux::ITimerHandler*, Linux::TimerInterval>> timers;

    // Whether everything registered in `other` is registered here too.
    bool holdsAllOf (const RunLoopRegistrations& other) const
    {
        return std::includes (handlers.begin(), handlers.end(), other.handlers.begin(), other.handlers.end())
            && std::includes (timers.begin(), timers.end(), other.timers.begin(), other.timers.end());
    }
};

// A host run loop that records the event handlers and timers registered with it, and services
// them as a host's loop does: a handler is called when its descriptor is readable, a timer when
// its interval has passed.
class RecordingRunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        held.handlers.emplace (fd, handler);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        for (auto it = held.handlers.begin(); it != held.handlers.end();)
            it = it->second == handler ? held.handlers.erase (it) : std::next (it);

        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;

        held.timers.emplace (handler, milliseconds);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        const auto it = std::find_if (held.timers.begin(), held.timers.end(), [&] (const auto& t) { return t.first == handler; });

        if (it == held.timers.end())
            return kInvalidArgument;

        held.timers.erase (it);
        return kResultTrue;
    }

    STATIC_OBJECT (Linux::IRunLoop)

    const RunLoopRegistrations& registrations() const { return held; }

    // Services the registered handlers and timers for about `milliseconds`. Handlers may register
    // and unregister while they run, so each round works on a copy and calls only those still held.
    void run (int milliseconds)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);

        while (Clock::now() < end)
        {
            const auto handlers = held.handlers;
            std::vector<pollfd> fds;

            for (const auto& entry : handlers)
                fds.push_back ({ entry.first, POLLIN, 0 });

            if (fds.empty())
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            else if (poll (fds.data(), (nfds_t) fds.size(), 5) > 0)
            {
                size_t i = 0;

                for (const auto& entry : handlers)
                    if ((fds[i++].revents & POLLIN) != 0 && held.handlers.count (entry) > 0)
                        entry.second->onFDIsSet (entry.first);
            }

            const auto now = Clock::now();

            for (const auto& timer : RunLoopRegistrations (held).timers)
            {
                auto& due = timerDue.try_emplace (timer.first, now + std::chrono::milliseconds (timer.second)).first->second;

                if (now >= due && held.timers.count (timer) > 0)
                {
                    due = now + std::chrono::milliseconds (timer.second);
                    timer.first->onTimer();
                }
            }
        }
    }

private:
    RunLoopRegistrations held;
    std::map<Linux::ITimerHandler*, std::chrono::steady_clock::time_point> timerDue;
};

// A host's frame around one view; its run loop is the one the host shares between all views.
class SharedLoopFrame final : public IPlugFrame
{
public:
    explicit SharedLoopFrame (RecordingRunLoop& sharedLoop) : loop (sharedLoop) {}

    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultTrue; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPlugFrame::iid))
        {
            *obj = this;
            return kResultOk;
        }

        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            *obj = &loop;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    STATIC_REFCOUNT

private:
    RecordingRunLoop& loop;
};

// A mapped top-level X window of the editor's size, the parent a host gives a view.
class HostWindow
{
public:
    HostWindow (Display* d, int x, int y) : display (d)
    {
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), x, y, 1524, 680, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, 0);
    }

    ~HostWindow()
    {
        XDestroyWindow (display, window);
        XSync (display, 0);
    }

    void* parent() const { return reinterpret_cast<void*> ((std::uintptr_t) window); }

private:
    Display* display;
    Window window = 0;
};

class Vst3View : public Vst3Module
{
protected:
    void SetUp() override
    {
        const char* name = std::getenv ("DISPLAY");

        if (name == nullptr || *name == '\0')
            GTEST_SKIP() << "no display";

        // A bare X server resets when its last client leaves (the plug-in's own connection goes
        // with an earlier test's last instance) and refuses connections for a moment meanwhile.
        for (int attempt = 0; attempt < 50 && display == nullptr; ++attempt)
            if ((display = internWindowManagerAtoms()) == nullptr)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));

        ASSERT_NE (display, nullptr) << "no connection to the display " << name;

        Vst3Module::SetUp();
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};
} // namespace

TEST_F (Vst3View, TheHandlerStaysOnASharedRunLoopUntilTheLastViewDetaches)
{
    Instance first (*factory, host, handler);
    Instance second (*factory, host, handler);
    ASSERT_TRUE (first.valid() && second.valid());

    RecordingRunLoop loop;
    SharedLoopFrame firstFrame (loop), secondFrame (loop);
    HostWindow firstWindow (display, 0, 0), secondWindow (display, 100, 300);

    IPtr<IPlugView> firstView = owned (first.controller->createView (Vst::ViewType::kEditor));
    IPtr<IPlugView> secondView = owned (second.controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (firstView, nullptr);
    ASSERT_NE (secondView, nullptr);
    ASSERT_EQ (firstView->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);

    ASSERT_EQ (firstView->setFrame (&firstFrame), kResultTrue);
    ASSERT_EQ (firstView->attached (firstWindow.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
    loop.run (200);
    ASSERT_FALSE (loop.registrations().handlers.empty()) << "the plug-in registered nothing with the host's run loop";

    ASSERT_EQ (secondView->setFrame (&secondFrame), kResultTrue);
    ASSERT_EQ (secondView->attached (secondWindow.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
    loop.run (200);
    const auto withBoth = loop.registrations();

    // The first view goes, as a host closes an editor: detached, then released.
    EXPECT_EQ (firstView->removed(), kResultTrue);
    firstView->setFrame (nullptr);
    firstView = nullptr;
    loop.run (200);

    EXPECT_TRUE (loop.registrations().holdsAllOf (withBoth))
        << "detaching one view took the plug-in off the run loop the other view still uses";
    EXPECT_FALSE (loop.registrations().handlers.empty());

    // The last view goes: nothing of the plug-in stays on the host's loop.
    EXPECT_EQ (secondView->removed(), kResultTrue);
    secondView->setFrame (nullptr);
    secondView = nullptr;
    loop.run (100);

    EXPECT_TRUE (loop.registrations().handlers.empty());
    EXPECT_TRUE (loop.registrations().timers.empty());
}

// The shared gesture recorder sees what a host sees of parameter writes.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/GestureRecorder.h"

#include <gtest/gtest.h>

TEST (GestureRecorder, CountsNotificationsAndGesturePairsPerParameter)
{
    MeridanChannelProcessor p;
    GestureRecorder recorder (p);
    auto* gain = p.apvts.getParameter ("inputGain");
    auto* width = p.apvts.getParameter ("stWidth");

    // Both writes fall between begin and end, so they count as notifications inside the gesture,
    // and the recorder reports a gesture open until endChangeGesture.
    gain->beginChangeGesture();
    gain->setValueNotifyingHost (0.2f);
    gain->setValueNotifyingHost (0.3f);
    EXPECT_TRUE (recorder.anyGestureOpen());
    gain->endChangeGesture();
    // Width is written with no gesture around it, so it counts as outside one; the total of 3 is
    // the two gain writes plus this one.
    width->setValueNotifyingHost (0.9f);

    EXPECT_EQ (recorder["inputGain"].notifications, 2);
    EXPECT_EQ (recorder["inputGain"].begins, 1);
    EXPECT_EQ (recorder["inputGain"].ends, 1);
    EXPECT_EQ (recorder["inputGain"].notificationsOutsideGesture, 0);
    EXPECT_EQ (recorder["stWidth"].notificationsOutsideGesture, 1);
    EXPECT_EQ (recorder["stWidth"].begins, 0);
    EXPECT_EQ (recorder.totalNotifications(), 3);
    EXPECT_FALSE (recorder.anyGestureOpen());
}
